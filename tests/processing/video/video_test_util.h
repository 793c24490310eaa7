// Frames for the video tests: 32-bit buffers made through gworld_create, pixels
// read and written by their bytes (alpha, red, green, blue).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "processing/video/gworld.h"

namespace vtest {

struct rgb8 {
  uint8_t r, g, b;
  bool operator==(const rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
};
// The casts to int matter: a uint8_t would be printed as a character.
inline std::ostream& operator<<(std::ostream& os, const rgb8& c) {
  return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// A buffer that disposes itself.
class Frame {
 public:
  Frame(int width, int height, int16_t depth = 32, CTabHandle ctab = nullptr) {
    Rect r{0, 0, int16_t(height), int16_t(width)};
    // The status is kept, not asserted, so a test can also examine a creation that failed.
    status_ = gworld_create(&world_, &r, depth, ctab);
  }
  ~Frame() { gworld_dispose(&world_); }
  // A copy would dispose the same buffer a second time.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  GWorldPtr get() const { return world_; }
  GWorldPtr* var() { return &world_; }
  int16_t status() const { return status_; }

  // Rows are stepped by row_bytes, which may be more than the width needs. In a 32-bit frame (5,
  // 2) lies at base + 2 * row_bytes + 20. Depths below 8 would give a step of 0, and x and y are
  // not checked against the frame.
  uint8_t* at(int x, int y) const {
    gworld_pixels p;
    gworld_get_pixels(world_, &p);
    return p.base + size_t(y) * p.row_bytes + size_t(x) * (p.depth / 8);
  }
  // Reads bytes 1 to 3 of the pixel, so it suits 32-bit frames only.
  rgb8 pixel(int x, int y) const {
    uint8_t* p = at(x, y);
    return {p[1], p[2], p[3]};
  }
  uint8_t alpha(int x, int y) const { return at(x, y)[0]; }
  void set(int x, int y, rgb8 c, uint8_t alpha = 0) {
    uint8_t* p = at(x, y);
    p[0] = alpha;
    p[1] = c.r;
    p[2] = c.g;
    p[3] = c.b;
  }
  void fill(int width, int height, const std::function<rgb8(int, int)>& f, uint8_t alpha = 0) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) set(x, y, f(x, y), alpha);
  }
  void set_rect(int width, int height) {
    Rect r{0, 0, int16_t(height), int16_t(width)};
    gworld_set_rect(world_, &r);
  }

 private:
  GWorldPtr world_ = nullptr;
  int16_t status_ = 0;
};

}  // namespace vtest
