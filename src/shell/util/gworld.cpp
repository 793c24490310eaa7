// Flipping and byte-swapping a buffer.
#include "shell/util/gworld.h"

#include <algorithm>

int16_t gworld_flip_swap(GWorldPtr source, GWorldPtr destination) {
  if (!source || !destination) return -1;
  PixMapHandle spm = GetGWorldPixMap(source), dpm = GetGWorldPixMap(destination);
  const uint8_t* s = spm ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(spm)) : nullptr;
  uint8_t* d = dpm ? reinterpret_cast<uint8_t*>(GetPixBaseAddr(dpm)) : nullptr;
  if (!s || !d || GetPixDepth(spm) != 32 || GetPixDepth(dpm) != 32) return -1;
  Rect sr = source->portRect, dr = destination->portRect;
  // Each buffer is walked at its own row bytes and only over the part both hold, so a
  // smaller destination is never written past its end.
  int width = std::min(sr.right - sr.left, dr.right - dr.left);
  int height = sr.bottom - sr.top;
  int dheight = dr.bottom - dr.top;
  int32_t srb = GetPixRowBytes(spm), drb = GetPixRowBytes(dpm);
  if (s == d) {
    // In place: exchange rows pairwise (the middle row of an odd height is only swapped).
    for (int y = 0; y < (height + 1) / 2; ++y) {
      uint8_t* top = d + size_t(y) * size_t(drb);
      uint8_t* bottom = d + size_t(height - 1 - y) * size_t(drb);
      for (int x = 0; x < width; ++x) {
        uint8_t* a = top + x * 4;
        uint8_t* b = bottom + x * 4;
        uint8_t ta[4] = {a[3], a[2], a[1], a[0]}, tb[4] = {b[3], b[2], b[1], b[0]};
        std::copy(tb, tb + 4, a);
        if (a != b) std::copy(ta, ta + 4, b);
      }
    }
    return 0;
  }
  for (int y = 0; y < height; ++y) {
    int dy = height - 1 - y;
    if (dy >= dheight) continue;
    const uint8_t* sp = s + size_t(y) * size_t(srb);
    uint8_t* dp = d + size_t(dy) * size_t(drb);
    for (int x = 0; x < width; ++x) {
      const uint8_t* a = sp + x * 4;
      uint8_t* b = dp + x * 4;
      uint8_t p0 = a[0], p1 = a[1], p2 = a[2], p3 = a[3];
      b[0] = p3;
      b[1] = p2;
      b[2] = p1;
      b[3] = p0;
    }
  }
  return 0;
}
