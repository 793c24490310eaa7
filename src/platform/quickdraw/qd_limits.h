// The largest pixel maps the platform makes.
#pragma once

#include <cstdint>

// The widest row a pixel map holds, in bytes; a wider graphics world is refused.
constexpr int32_t kQDMaxRowBytes = 0x7FFC;
// So the largest picture the platform takes, each side: a 32-bit row of it fits
// (a frame of that size is 268 MB).
constexpr int32_t kQDMaxPictureSide = kQDMaxRowBytes / 4;

// A picture size read from a file that the platform cannot take: a side wider than
// the widest 32-bit graphics world. Readers refuse such a source before any buffer
// of its size is made.
inline bool qd_picture_too_large(int64_t width, int64_t height) {
  return width > kQDMaxPictureSide || height > kQDMaxPictureSide;
}
