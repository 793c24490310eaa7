// 16-byte lanes for the pixel loops of the video chain, in the compiler's vector
// types (plain SIMD where the processor has it, scalar code elsewhere). A frame's
// pixels are 4 bytes; 16-bit lanes hold two pixels, 32-bit lanes one channel of
// four pixels or the four channels of one.
#pragma once

#include <cstdint>
#include <cstring>

using vid_u8x16 = uint8_t __attribute__((vector_size(16)));
using vid_u16x8 = uint16_t __attribute__((vector_size(16)));
using vid_u32x4 = uint32_t __attribute__((vector_size(16)));
using vid_i32x4 = int32_t __attribute__((vector_size(16)));

// Unaligned loads and stores.
template <typename V>
inline V vid_load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
inline void vid_store(void* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// 16 bytes as 16-bit lanes: the first eight and the last eight.
inline vid_u16x8 vid_widen_low(vid_u8x16 v) {
  const vid_u8x16 z = {};
  return vid_u16x8(__builtin_shufflevector(v, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}

inline vid_u16x8 vid_widen_high(vid_u8x16 v) {
  const vid_u8x16 z = {};
  return vid_u16x8(__builtin_shufflevector(v, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

// Two sets of 16-bit lanes of at most 255 back to 16 bytes.
inline vid_u8x16 vid_narrow(vid_u16x8 low, vid_u16x8 high) {
  return __builtin_shufflevector(vid_u8x16(low), vid_u8x16(high), 0, 2, 4, 6, 8, 10, 12, 14, 16, 18,
                                 20, 22, 24, 26, 28, 30);
}

// Two pixels' lanes with the alpha byte's lane cleared: the chain's frames carry 0
// there.
inline vid_u16x8 vid_no_alpha() { return vid_u16x8{0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF}; }
