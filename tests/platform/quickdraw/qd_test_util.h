// Helpers for the QuickDraw tests: graphics worlds that clean up after themselves,
// and pixel reads that decode memory by the documented layouts (not through the
// stand-in's own accessors).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/quickdraw/quickdraw.h"

namespace qdtest {

// Owns an offscreen graphics world for a test and disposes it at the end of the scope. Writing
// goes through QuickDraw: fill calls set_pixel, which makes the world current with UsePort and
// sets one pixel. Reading goes straight to the pixel map's memory, so a test compares two
// independent paths. Coordinates count from the top-left of the bounds in both directions,
// whatever origin the world was given.
struct World {
  GWorldPtr w = nullptr;
  World(int width, int height, int depth, CTabHandle ctab = nullptr, int left = 0, int top = 0) {
    Rect r{int16_t(top), int16_t(left), int16_t(top + height), int16_t(left + width)};
    EXPECT_EQ(NewGWorld(&w, int16_t(depth), &r, ctab, nullptr, 0), noErr);
  }
  ~World() { DisposeGWorld(w); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  PixMap* pm() const { return *GetGWorldPixMap(w); }
  const void* bits() const { return GetPortBitMapForCopyBits(w); }
  Rect bounds() const { return w->portRect; }
};

// Makes a port current for a scope and gives the previous one back.
struct UsePort {
  CGrafPtr port;
  GDHandle device;
  explicit UsePort(CGrafPtr p) {
    // Port and device are saved together because SetGWorld replaces both.
    GetGWorld(&port, &device);
    SetGWorld(p, nullptr);
  }
  ~UsePort() { SetGWorld(port, device); }
};

inline uint32_t rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

// 0x00RRGGBB of pixel (x, y) counted from the top-left of the bounds.
inline uint32_t pixel(const World& w, int x, int y) {
  const PixMap* pm = w.pm();
  // The top bit of rowBytes marks a pixel map and is no part of the row's length.
  const uint8_t* row = reinterpret_cast<const uint8_t*>(pm->baseAddr) + y * (pm->rowBytes & 0x7FFF);
  switch (pm->pixelSize) {
    case 32: return rgb(row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]);
    case 16: {
      int v = (row[x * 2] << 8) | row[x * 2 + 1];
      // Repeats the top three bits at the bottom so that full scale stays full: 31 gives 248 | 7 =
      // 255, and 16 gives 128 | 4 = 132.
      auto e = [](int c) { return (c << 3) | (c >> 2); };
      return rgb(e((v >> 10) & 31), e((v >> 5) & 31), e(v & 31));
    }
    default: {
      int d = pm->pixelSize;
      int bit = x * d;
      // The leftmost pixel sits in the high bits of its byte. At depth 4, x = 3 starts at bit 12:
      // byte 1, shifted by 8 - 4 - 4 = 0, the low half.
      int index = (row[bit / 8] >> (8 - d - bit % 8)) & ((1 << d) - 1);
      const ColorTable* ct = *pm->pmTable;
      // ctSize is the number of entries less one, hence <=. Entries are matched by their value
      // field, not by position.
      for (int i = 0; i <= ct->ctSize; ++i)
        if (ct->ctTable[i].value == index)
          return rgb(ct->ctTable[i].rgb.red >> 8, ct->ctTable[i].rgb.green >> 8,
                     ct->ctTable[i].rgb.blue >> 8);
      ADD_FAILURE() << "pixel value " << index << " not in the table";
      return 0;
    }
  }
}

// The raw index of an indexed pixel.
inline int index_at(const World& w, int x, int y) {
  const PixMap* pm = w.pm();
  const uint8_t* row = reinterpret_cast<const uint8_t*>(pm->baseAddr) + y * (pm->rowBytes & 0x7FFF);
  int d = pm->pixelSize, bit = x * d;
  return (row[bit / 8] >> (8 - d - bit % 8)) & ((1 << d) - 1);
}

inline void set_pixel(const World& w, int x, int y, uint32_t c) {
  UsePort use(w.w);
  // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 0xFF becomes
  // 0xFFFF; pixel's shift by 8 gets it back.
  RGBColor rc{uint16_t(((c >> 16) & 0xFF) * 257), uint16_t(((c >> 8) & 0xFF) * 257),
              uint16_t((c & 0xFF) * 257)};
  // SetCPixel takes port coordinates, so the origin of the bounds is added.
  SetCPixel(int16_t(w.bounds().left + x), int16_t(w.bounds().top + y), &rc);
}

inline std::vector<uint32_t> all_pixels(const World& w) {
  std::vector<uint32_t> v;
  Rect b = w.bounds();
  for (int y = 0; y < b.bottom - b.top; ++y)
    for (int x = 0; x < b.right - b.left; ++x) v.push_back(pixel(w, x, y));
  return v;
}

inline void fill(const World& w, uint32_t c) {
  Rect b = w.bounds();
  for (int y = 0; y < b.bottom - b.top; ++y)
    for (int x = 0; x < b.right - b.left; ++x) set_pixel(w, x, y, c);
}

inline RGBColor rgb16(uint32_t c) {
  return RGBColor{uint16_t(((c >> 16) & 0xFF) * 257), uint16_t(((c >> 8) & 0xFF) * 257),
                  uint16_t((c & 0xFF) * 257)};
}

}  // namespace qdtest
