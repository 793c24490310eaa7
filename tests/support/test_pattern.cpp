/*
 * Computes each pixel from its position and frame number alone, so draw and rgb give the same
 * picture in two layouts.
 */
#include "test_pattern.h"

#include <cmath>

namespace test_pattern {

void pixel(int x, int y, int n, uint8_t rgb[3]) {
  // Bars are 22 pixels wide, repeat every 88 and move 4 left per frame: frame 0 has one at x 0 to
  // 21, frame 1 at 0 to 17 and 84 to 105.
  bool bar = ((x + n * 4) / 22) % 4 == 0;
  rgb[0] = uint8_t(bar ? 230 : (x * 255 / kWidth));
  rgb[1] = uint8_t(bar ? 40 : (y * 255 / kHeight));
  rgb[2] = uint8_t(((x ^ y) & 8 ? 60 : 20) + n * 3);
}

void draw(GWorldPtr g, int n) {
  PixMapHandle pm = GetGWorldPixMap(g);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  int32_t rb = GetPixRowBytes(pm);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = base + y * rb + x * 4;
      p[0] = 0;
      pixel(x, y, n, p + 1);
    }
}

std::vector<uint8_t> rgb(int n) {
  std::vector<uint8_t> v(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixel(x, y, n, &v[(size_t(y) * kWidth + x) * 3]);
  return v;
}

double psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  // Equal pictures would divide by zero below.
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

}  // namespace test_pattern
