// A generated moving picture for codec tests: smooth gradients, a sliding bar and
// a little texture, so that lossy codecs have both flat areas and edges to get
// right; and the PSNR of a decoded picture against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/quickdraw/quickdraw.h"

namespace test_pattern {

constexpr int kWidth = 176, kHeight = 144;

void pixel(int x, int y, int n, uint8_t rgb[3]);
// Frame `n` into a 32-bit buffer of kWidth x kHeight (alpha 0, as the program's
// own loops leave it).
void draw(GWorldPtr g, int n);
// Frame `n` as rgb24 rows.
std::vector<uint8_t> rgb(int n);
// 99 when the two are equal.
double psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t n);

}  // namespace test_pattern
