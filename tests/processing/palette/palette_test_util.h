// Frames for the quantizer tests: 32-bit buffers filled from a function of the
// pixel position, and 8-bit destinations with a given table.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/quickdraw/quickdraw.h"
#include "processing/video/gworld.h"

namespace ptest {

struct rgb {
  uint8_t r, g, b;
};

class Frame {
 public:
  Frame(int width, int height, int depth = 32, CTabHandle table = nullptr) {
    Rect r{0, 0, int16_t(height), int16_t(width)};
    gworld_create(&w_, &r, int16_t(depth), table);
  }
  ~Frame() { gworld_dispose(&w_); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  GWorldPtr get() const { return w_; }
  uint8_t* row(int y) const {
    PixMapHandle pm = GetGWorldPixMap(w_);
    return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + int64_t(y) * (GetPixRowBytes(pm) & 0x7FFF);
  }
  int width() const { Rect r = gworld_get_rect(w_); return r.right - r.left; }
  int height() const { Rect r = gworld_get_rect(w_); return r.bottom - r.top; }
  void fill(const std::function<rgb(int x, int y)>& f) {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) set(x, y, f(x, y));
  }
  void set(int x, int y, rgb c) {
    uint8_t* p = row(y) + 4 * x;
    p[0] = 0, p[1] = c.r, p[2] = c.g, p[3] = c.b;
  }
  rgb at(int x, int y) const {
    const uint8_t* p = row(y) + 4 * x;
    return {p[1], p[2], p[3]};
  }
  uint8_t index(int x, int y) const { return row(y)[x]; }

 private:
  GWorldPtr w_ = nullptr;
};

// A table handle of the given colours (disposed by the caller).
CTabHandle make_table(std::initializer_list<rgb> colors);
CTabHandle make_table(const std::vector<rgb>& colors);
void dispose_table(CTabHandle t);

}  // namespace ptest
