// The weights of one axis of a scale in integers, and the down pass that sums rows
// of bytes with them: shared by CopyBits' scaled copy and the decoders' averaged
// reduction of a frame's planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Destination index i takes the `span` source indices from start[i], weighed
// w[i * span + t] (0 past its own taps), its weights summing to q. Reducing, or
// with `area` at any ratio, a weight is the part of the destination's interval
// that a source sample covers (the area average), in units of 1/dst of a sample;
// enlarging otherwise, the two nearest sample centres (bilinear), in units of
// 1/(2 dst). Both lengths are first divided by their common divisor, which keeps q
// small for the usual ratios.
struct axis_weights {
  int src_len = -1, dst_len = -1;
  bool by_area = false;
  int q = 1, span = 1;
  int whole = 0;  // by area at a whole ratio: the source samples of each destination one (weights 1), else 0
  std::vector<int> start;
  std::vector<int32_t> w;
  std::vector<int32_t> pairs;  // the weights two by two in 16-bit halves, as pmaddwd takes them
  // Whole blocks of eight destination indices in 32-bit lanes: block b's taps lie
  // within `lane_words` (8, 16 or 24; 0 where wider) source indices from
  // lane_base[b], and lane_index / lane_w give, tap by tap, each lane's index from
  // there and its weight: a permute of a few loaded vectors instead of a gather.
  int lane_words = 0;
  std::vector<int> lane_base;
  std::vector<int32_t> lane_index, lane_w;  // [block][tap][lane]
  void build(int s, int d, bool area = false);
};

// col[j] = sum of w[t] * rows[t][j] over n bytes, in 16 bits (the caller keeps 255
// times the weights' sum within them).
void axis_column_sums(uint16_t* col, const uint8_t* const* rows, const int32_t* w, int taps, size_t n);
