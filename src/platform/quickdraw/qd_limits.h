// The largest pixel maps the platform makes.
#pragma once

#include <cstdint>

// The widest row a pixel map holds, in bytes; a wider graphics world is refused.
constexpr int32_t kQDMaxRowBytes = 0x7FFC;
// So the largest picture the platform takes, each side: a 32-bit row of it fits
// (a frame of that size is 268 MB).
constexpr int32_t kQDMaxPictureSide = kQDMaxRowBytes / 4;
