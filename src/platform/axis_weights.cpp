/*
 * Computes which source samples feed each destination index of a scaled axis, and with what
 * integer weights, then sums rows of bytes with such weights. The build gathers a variable-length
 * tap list per index, pads all lists to one common span, and derives from that table the
 * eight-lane blocks and the 16-bit pairs. Both derived layouts repeat the same weights, so a
 * change to the padded table must come before they are filled. The column sums use SSE2 where it
 * is compiled in and a plain loop elsewhere.
 */
#include "platform/axis_weights.h"

#include <algorithm>
#include <numeric>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void axis_weights::build(int s, int d, bool area) {
  // Same lengths and mode as the last build keep the tables, so calling this per frame costs
  // little.
  if (s == src_len && d == dst_len && area == by_area) return;
  src_len = s, dst_len = d, by_area = area;
  const int64_t g = std::gcd(s, d), S = s / g, D = d / g;
  // Each index's taps as (source index, weight), nonzero weights only, indices rising.
  std::vector<std::pair<int, int32_t>> taps;
  // Index i owns taps[first[i]] up to, not including, taps[first[i + 1]].
  std::vector<int> first(size_t(d) + 1, 0);
  for (int64_t i = 0; i < d; ++i) {
    if (d <= s || area) {
      // From 3 samples to 2, S = 3 and D = 2: index 0 covers [0, 3) and takes samples 0 and 1 by 2
      // and 1; index 1 covers [3, 6) and takes samples 1 and 2 by 1 and 2. Each pair sums to q =
      // 3.
      const int64_t a = i * S, b = a + S;  // source sample k covers [k D, (k + 1) D)
      for (int64_t k = a / D; k * D < b; ++k)
        taps.emplace_back(int(k), int32_t(std::min(b, (k + 1) * D) - std::max(a, k * D)));
    } else {
      const int64_t p = (2 * i + 1) * S - D;  // the sample centre, in units of 1/(2 D)
      // Floor division: C++ truncates toward zero, which would make f negative left of the first
      // centre. From 2 samples to 4, index 0 has p = -1, giving k = -1 and f = 3; both neighbours
      // clamp to sample 0, which takes the full weight 4.
      const int64_t k = p >= 0 ? p / (2 * D) : -((-p + 2 * D - 1) / (2 * D));
      const int64_t f = p - k * 2 * D;
      const int k0 = int(std::clamp<int64_t>(k, 0, s - 1)), k1 = int(std::clamp<int64_t>(k + 1, 0, s - 1));
      if (k0 == k1 || f == 0) {
        taps.emplace_back(k0, int32_t(2 * D));
      } else {
        taps.emplace_back(k0, int32_t(2 * D - f));
        taps.emplace_back(k1, int32_t(f));
      }
    }
    first[size_t(i) + 1] = int(taps.size());
  }
  q = int(d <= s || area ? S : 2 * D);
  whole = (d <= s || area) && D == 1 ? int(S) : 0;
  span = 1;
  for (int i = 0; i < d; ++i)
    span = std::max(span, taps[size_t(first[size_t(i) + 1] - 1)].first - taps[size_t(first[size_t(i)])].first + 1);
  start.assign(size_t(d), 0);
  w.assign(size_t(d) * size_t(span), 0);
  for (int i = 0; i < d; ++i) {
    // Moved left where the span would pass the last sample; the extra taps weigh 0.
    const int at = std::min(taps[size_t(first[size_t(i)])].first, s - span);
    start[size_t(i)] = at;
    for (int t = first[size_t(i)]; t < first[size_t(i) + 1]; ++t)
      w[size_t(i) * size_t(span) + size_t(taps[size_t(t)].first - at)] = taps[size_t(t)].second;
  }
  const int blocks = d / 8;
  int reach = 0;
  for (int b = 0; b < blocks; ++b) reach = std::max(reach, start[size_t(8 * b + 7)] + span - start[size_t(8 * b)]);
  // Rounded up to whole vectors of eight: a reach of 10 gives 16. Zero, for a wide reach or fewer
  // than eight indices, leaves the lane tables unfilled.
  lane_words = reach <= 24 ? (reach + 7) / 8 * 8 : 0;
  lane_base.assign(size_t(blocks), 0);
  lane_index.assign(size_t(blocks) * size_t(span) * 8, 0);
  lane_w.assign(lane_index.size(), 0);
  for (int b = 0; b < blocks && lane_words; ++b) {
    lane_base[size_t(b)] = start[size_t(8 * b)];
    for (int t = 0; t < span; ++t)
      for (int j = 0; j < 8; ++j) {
        const size_t i = size_t(8 * b + j), at = (size_t(b) * size_t(span) + size_t(t)) * 8 + size_t(j);
        lane_index[at] = start[i] + t - lane_base[size_t(b)];
        lane_w[at] = w[i * size_t(span) + size_t(t)];
      }
  }
  // An odd span leaves the last pair's upper half 0. Weights 2 and 1 pack as 0x00010002, the
  // earlier tap in the low half.
  const int npairs = (span + 1) / 2;
  pairs.assign(size_t(d) * size_t(npairs), 0);
  for (int i = 0; i < d; ++i)
    for (int t = 0; t < span; ++t)
      pairs[size_t(i) * size_t(npairs) + size_t(t / 2)] |=
          int32_t(uint32_t(uint16_t(w[size_t(i) * size_t(span) + size_t(t)])) << (16 * (t % 2)));
}


#if defined(__SSE2__)
namespace {

// col[j] = sum of w[t] * rows[t][j] over n bytes; T taps, or `taps` where T is 0.
template <int T>
void column_sums(uint16_t* col, const uint8_t* const* rows, const int32_t* w, int taps, size_t n) {
  if (T) taps = T;
  const __m128i zero = _mm_setzero_si128();
  __m128i k[T ? T : 1];
  // A fixed tap count lets the weights be spread over vectors once, outside the byte loop.
  if (T)
    for (int t = 0; t < T; ++t) k[t] = _mm_set1_epi16(int16_t(w[t]));
  size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    // The 16-bit lanes wrap modulo 65536, as the cast in the scalar tail does, so both paths
    // agree.
    __m128i lo = zero, hi = zero;
    for (int t = 0; t < taps; ++t) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + j));
      const __m128i kt = T ? k[t] : _mm_set1_epi16(int16_t(w[t]));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), kt));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), kt));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(col + j), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(col + j + 8), hi);
  }
  for (; j < n; ++j) {
    uint32_t a = 0;
    for (int t = 0; t < taps; ++t) a += uint32_t(w[t]) * rows[t][j];
    col[j] = uint16_t(a);
  }
}

}  // namespace

void axis_column_sums(uint16_t* col, const uint8_t* const* rows, const int32_t* w, int taps, size_t n) {
  switch (taps) {
    case 1: return column_sums<1>(col, rows, w, taps, n);
    case 2: return column_sums<2>(col, rows, w, taps, n);
    case 3: return column_sums<3>(col, rows, w, taps, n);
    case 4: return column_sums<4>(col, rows, w, taps, n);
    default: return column_sums<0>(col, rows, w, taps, n);
  }
}

#else

void axis_column_sums(uint16_t* col, const uint8_t* const* rows, const int32_t* w, int taps, size_t n) {
  for (size_t j = 0; j < n; ++j) {
    uint32_t a = 0;
    for (int t = 0; t < taps; ++t) a += uint32_t(w[t]) * rows[t][j];
    col[j] = uint16_t(a);
  }
}

#endif
