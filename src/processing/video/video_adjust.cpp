// Colour adjustment, noise reduction and depth reduction.
#include "processing/video/video_adjust.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_lanes.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "processing/palette/quant.h"
#include "shell/stubs.h"
#include "shell/trace.h"

uint8_t g_adjust_lut[256];

namespace {

const setting_record& S() { return g_proc_setting; }

uint8_t clamp_entry(float v) {
  if (v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(int(v));
}

// Percent to factor: positive percentages act twice as strongly as negative ones.
float percent_factor(int16_t p) {
  return p > 0 ? float(1.0 + p * 0.01) : float(1.0 + p * 0.01 * 0.5);
}

// Walks the active area of a 32-bit frame; false for a missing or shallow frame.
template <typename F>
bool for_each_pixel(GWorldPtr frame, F f) {
  gworld_pixels p;
  if (!gworld_get_pixels(frame, &p) || p.depth != 32) return false;
  int w = std::min<int>(gworld_get_width(frame), frame->portRect.right - frame->portRect.left);
  int h = std::min<int>(gworld_get_height(frame), frame->portRect.bottom - frame->portRect.top);
  for (int y = 0; y < h; ++y) {
    uint8_t* px = p.base + size_t(y) * size_t(p.row_bytes);
    for (int x = 0; x < w; ++x, px += 4) f(px);
  }
  return true;
}

// The noise filter works every byte of a pixel (the first is not used), so that
// its lanes run straight on; sums are never negative, so the divisions by 8 and 4
// are shifts. One pixel: `l`, `c`, `r` are the column sums left of, at and right of it.
void nr_pixel(const uint8_t* p, uint8_t* o, const uint16_t* l, const uint16_t* c,
              const uint16_t* r, int32_t T) {
  int a[4], D = 0;
  for (int ch = 1; ch < 4; ++ch) {
    a[ch] = (l[ch] + c[ch] + r[ch] - p[ch]) >> 3;
    D += (a[ch] - p[ch]) * (a[ch] - p[ch]);
  }
  if (D < T) {
    o[0] = 0;
    for (int ch = 1; ch < 4; ++ch) o[ch] = uint8_t((3 * a[ch] + p[ch]) >> 2);
  } else {
    std::memcpy(o, p, 4);
  }
}

// Row r1 between r0 and r2 into `out`, four pixels at a time in 16-byte lanes;
// `col` has room for width x 4 sums.
void nr_row_narrow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, uint8_t* out, int width,
                   int32_t T, uint16_t* col) {
  const size_t n = size_t(width) * 4;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const vid_u8x16 a = vid_load<vid_u8x16>(r0 + i), b = vid_load<vid_u8x16>(r1 + i),
                    c = vid_load<vid_u8x16>(r2 + i);
    vid_store(col + i, vid_widen_low(a) + vid_widen_low(b) + vid_widen_low(c));
    vid_store(col + i + 8, vid_widen_high(a) + vid_widen_high(b) + vid_widen_high(c));
  }
  for (; i < n; ++i) col[i] = uint16_t(r0[i] + r1[i] + r2[i]);
  // Edges repeat their own column.
  nr_pixel(r1, out, col, col, col + (width > 1 ? 4 : 0), T);
  int x = 1;
  const vid_i32x4 limit = {T, T, T, T};
  const vid_u16x8 no_alpha = vid_no_alpha();
  for (; x + 4 < width; x += 4) {
    const size_t at = size_t(x) * 4;
    const vid_u8x16 pixels = vid_load<vid_u8x16>(r1 + at);
    const vid_u16x8 p[2] = {vid_widen_low(pixels), vid_widen_high(pixels)};
    vid_u16x8 a[2];
    vid_u32x4 sums[2];
    for (int h = 0; h < 2; ++h) {
      const size_t k = at + size_t(h) * 8;
      a[h] = (vid_load<vid_u16x8>(col + k - 4) + vid_load<vid_u16x8>(col + k) +
              vid_load<vid_u16x8>(col + k + 4) - p[h]) >> 3;
      // Squares of at most 255 fit 16 bits unsigned; each pixel's three are added
      // in 32: red alone in one lane, green and blue in the next.
      const vid_u16x8 e = a[h] - p[h];
      const vid_u32x4 q = vid_u32x4((e * e) & no_alpha);
      sums[h] = (q & 0xFFFF) + (q >> 16);
    }
    const vid_i32x4 D = vid_i32x4(__builtin_shufflevector(sums[0], sums[1], 0, 2, 4, 6) +
                          __builtin_shufflevector(sums[0], sums[1], 1, 3, 5, 7));
    const vid_i32x4 smooth = D < limit;  // all ones or none, one lane per pixel
    const vid_u16x8 mask[2] = {vid_u16x8(__builtin_shufflevector(smooth, smooth, 0, 0, 1, 1)),
                           vid_u16x8(__builtin_shufflevector(smooth, smooth, 2, 2, 3, 3))};
    vid_u16x8 v[2];
    for (int h = 0; h < 2; ++h) {
      const vid_u16x8 mixed = ((a[h] * 3 + p[h]) >> 2) & no_alpha;
      v[h] = (mixed & mask[h]) | (p[h] & ~mask[h]);
    }
    vid_store(out + at, vid_narrow(v[0], v[1]));
  }
  for (; x < width - 1; ++x)
    nr_pixel(r1 + size_t(x) * 4, out + size_t(x) * 4, col + (x - 1) * 4, col + x * 4,
             col + (x + 1) * 4, T);
  if (width > 1)
    nr_pixel(r1 + n - 4, out + n - 4, col + n - 8, col + n - 4, col + n - 4, T);
}

using nr_row_fn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int, int32_t, uint16_t*);

#if defined(__x86_64__) || defined(__i386__)
// The same row in 32-byte vectors: a 16-bit lane for each byte, four pixels a
// vector, two vectors a step (they narrow back together). Written with the
// processor's own operations: the widening load, the paired multiply-add and the
// byte blend each take one instruction, where the compiler's generic vectors took
// several.
__attribute__((target("avx2"))) inline __m256i nr_widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline __m256i nr_load_sums(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four pixels from `at` (a byte offset) in 16-bit lanes, the alpha lanes cleared
// where smoothed.
__attribute__((target("avx2"))) inline __m256i nr_four(const uint8_t* r1, const uint16_t* col, size_t at,
                                                       __m256i limit, __m256i no_alpha) {
  const __m256i p = nr_widen(r1 + at);
  const __m256i sums = _mm256_add_epi16(_mm256_add_epi16(nr_load_sums(col + at - 4), nr_load_sums(col + at)),
                                        nr_load_sums(col + at + 4));
  const __m256i a = _mm256_srli_epi16(_mm256_sub_epi16(sums, p), 3);
  // The differences are within +-255: signed 16-bit products, added in pairs into
  // 32 bits (alpha and red, green and blue); each pair then takes its neighbour's,
  // so both halves of a pixel hold its distance and the mask covers its four bytes.
  const __m256i e = _mm256_and_si256(_mm256_sub_epi16(a, p), no_alpha);
  const __m256i halves = _mm256_madd_epi16(e, e);
  const __m256i D = _mm256_add_epi32(halves, _mm256_shuffle_epi32(halves, 0xB1));
  const __m256i smooth = _mm256_cmpgt_epi32(limit, D);
  const __m256i mixed =
      _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(a, a), a), p), 2),
                       no_alpha);
  return _mm256_blendv_epi8(p, mixed, smooth);
}

__attribute__((target("avx2"))) void nr_row_wide(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                                                 uint8_t* out, int width, int32_t T, uint16_t* col) {
  const size_t n = size_t(width) * 4;
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + i),
                        _mm256_add_epi16(_mm256_add_epi16(nr_widen(r0 + i), nr_widen(r1 + i)), nr_widen(r2 + i)));
  for (; i < n; ++i) col[i] = uint16_t(r0[i] + r1[i] + r2[i]);
  // Edges repeat their own column.
  nr_pixel(r1, out, col, col, col + (width > 1 ? 4 : 0), T);
  // The chain's frames carry 0 in the alpha byte.
  const __m256i no_alpha = _mm256_set1_epi64x(int64_t(0xFFFFFFFFFFFF0000ull));
  const __m256i limit = _mm256_set1_epi32(T);
  int x = 1;
  for (; x + 8 < width; x += 8) {
    const size_t at = size_t(x) * 4;
    const __m256i low = nr_four(r1, col, at, limit, no_alpha), high = nr_four(r1, col, at + 16, limit, no_alpha);
    // The pack interleaves the vectors' halves; the permute puts them back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
  }
  if (x + 4 < width) {
    const size_t at = size_t(x) * 4;
    const __m256i four = nr_four(r1, col, at, limit, no_alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(four, four), 0xD8)));
    x += 4;
  }
  for (; x < width - 1; ++x)
    nr_pixel(r1 + size_t(x) * 4, out + size_t(x) * 4, col + (x - 1) * 4, col + x * 4,
             col + (x + 1) * 4, T);
  if (width > 1)
    nr_pixel(r1 + n - 4, out + n - 4, col + n - 8, col + n - 4, col + n - 4, T);
}
#endif

int g_nr_lanes_wanted = 0;

// The widest lanes the processor has, unless pinned.
nr_row_fn nr_row() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (g_nr_lanes_wanted != 16 && wide) return nr_row_wide;
#endif
  return nr_row_narrow;
}

}  // namespace

void video_adjust_lut_build() {
  for (int i = 0; i < 256; ++i) g_adjust_lut[i] = uint8_t(i);
  int16_t g = S().adj_gamma();
  if (setting_enabled(4, 1) && g != 0) {
    float f = percent_factor(g);
    for (int i = 1; i < 256; ++i)
      g_adjust_lut[i] = uint8_t(int(255.0 * std::pow(double(float(i) * (1.0f / 255.0f)),
                                                      1.0 / double(f))));
    g_adjust_lut[0] = 0;
  }
  int16_t b = S().adj_brightness();
  if (setting_enabled(4, 2) && b != 0) {
    float d = float(b * 0.01 * 64);
    for (uint8_t& e : g_adjust_lut) e = clamp_entry(float(e) + d);
  }
  int16_t c = S().adj_contrast();
  if (setting_enabled(4, 3) && c != 0) {
    float k = percent_factor(c);
    for (uint8_t& e : g_adjust_lut) e = clamp_entry((float(e) - 127.0f) * k + 127.0f);
  }
}

int16_t video_filter_adjust_rgb(GWorldPtr frame) {
  if (!frame) return -1;
  if (!setting_enabled(4, 1) && !setting_enabled(4, 2) && !setting_enabled(4, 3) &&
      !setting_enabled(4, 4))
    return 0;
  return for_each_pixel(frame, [](uint8_t* px) {
           px[0] = 0;
           px[1] = g_adjust_lut[px[1]];
           px[2] = g_adjust_lut[px[2]];
           px[3] = g_adjust_lut[px[3]];
         })
             ? 0
             : -1;
}

void rgb_to_hsl(const uint8_t pixel[4], float* h, float* s, float* l) {
  const float k = 0.00392156862745098f;
  float r = pixel[1] * k, g = pixel[2] * k, b = pixel[3] * k;
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  *l = (mx + mn) * 0.5f;
  if (*l <= 0.0f) return;
  float d = mx - mn;
  *s = d;
  if (d <= 0.0f) return;
  *s = *l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
  float rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
  float hue;
  if (r == mx)
    hue = g == mn ? 5.0f + bc : 1.0f - gc;
  else if (g == mx)
    hue = b == mn ? 1.0f + rc : 3.0f - bc;
  else
    hue = r == mn ? 3.0f + gc : 5.0f - rc;
  *h = hue / 6.0f;
}

int16_t video_filter_adjust_hsl(GWorldPtr frame) {
  if (!frame) return -1;
  bool black = setting_enabled(4, 4), white = setting_enabled(4, 5), hue = setting_enabled(4, 6),
       sat = setting_enabled(4, 7);
  if (!black && !white && !hue && !sat) return 0;
  float B = black ? float(S().adj_black_restore() * 0.0025) : 0.0f;
  float W = white ? float((100 - S().adj_white_restore()) * 0.0025 + 0.75) : 1.0f;
  float H = hue ? float(S().adj_hue()) / 1200.0f : 0.0f;
  float Sh = 0.0f;
  if (sat) Sh = S().adj_saturation() <= -100 ? -100.0f : float(S().adj_saturation() * 0.005);
  float K = B, m1 = 0, o1 = 0, J = W, m2 = 0, o2 = 0;
  if (B != 0.0f) {
    float e1 = float(S().adj_extra(0) * 0.0025);
    K = (1.0f - B) * e1 + B;
    if (K != B) m1 = K / (K - B), o1 = -m1 * B;
  }
  if (W < 1.0f) {
    float e2 = float(S().adj_extra(1) * 0.0025);
    J = W - e2 * W;
    if (J != W) m2 = (1.0f - J) / (W - J), o2 = J - m2 * J;
  }
  // The three values run on from pixel to pixel: a grey pixel keeps the hue of the
  // pixel before it.
  float h = 0, s = 0, l = 0;
  bool ok = for_each_pixel(frame, [&](uint8_t* px) {
    rgb_to_hsl(px, &h, &s, &l);
    if (H != 0.0f) {
      h += H;
      if (h > 1.0f) h -= 1.0f;
      else if (h < 0.0f) h += 1.0f;
    }
    if (Sh != 0.0f) s = std::clamp(s + Sh, 0.0f, 1.0f);
    if (B != 0.0f) {
      if (l < B) l = 0.0f;
      else if (l < K) l = m1 * l + o1;
    }
    if (W < 1.0f) {
      if (l > W) l = 1.0f;
      else if (l > J) l = m2 * l + o2;
    }
    bytes_put_u32be(px, hsl_to_rgb(h, s, l));
  });
  return ok ? 0 : -1;
}

void vid_nr_set_lanes(int bytes) { g_nr_lanes_wanted = bytes; }

int32_t vid_nr_threshold(float p) {
  float t;
  if (p <= 0.0f) t = 0.0f;
  else if (p <= 10.0f) t = p * 0.4f;
  else if (p <= 90.0f) t = (p - 10.0f) * 0.7f + 4.0f;
  else if (p <= 100.0f) t = (p - 90.0f) * 4.0f + 60.0f;
  else t = 100.0f;
  return int32_t(double(t) * double(t) * 196608.0 * 0.0001);
}

int16_t vid_fil_nr_adapt(GWorldPtr source, GWorldPtr destination, int16_t /*position*/) {
  if (!source || !destination) return -1;
  if (!setting_enabled(3, 9)) return 0;
  int width = gworld_get_width(destination), height = gworld_get_height(destination);
  float percent;
  switch (S().nr_kind()) {
    case 1: case 3: percent = 5.0f; break;
    case 2: percent = 0.0f; break;
    default: percent = float(int32_t(S().nr_threshold_low())); break;
  }
  int32_t T = vid_nr_threshold(percent);
  trace_msg("vid_fil_nr_adapt");
  gworld_pixels s, d;
  if (!gworld_get_pixels(source, &s) || !gworld_get_pixels(destination, &d) || s.depth != 32 ||
      d.depth != 32)
    return -1;
  // Both frames must hold the area walked, or the loop would leave them.
  auto fits = [&](GWorldPtr b) {
    return b->portRect.right - b->portRect.left >= width &&
           b->portRect.bottom - b->portRect.top >= height;
  };
  if (width <= 0 || height <= 0) return 0;
  if (!fits(source) || !fits(destination)) return -1;
  // A frame filtered in place is read as it was before the filter.
  std::vector<uint8_t> unfiltered;
  if (s.base == d.base) {
    unfiltered.assign(s.base, s.base + size_t(height) * s.row_bytes);
    s.base = unfiltered.data();
  }
  // Each pixel against the mean of its eight neighbours (edges repeat): the sums of
  // three rows per column are made once and shared by the three pixels that use them.
  // Each thread keeps its row of sums from band to band and frame to frame.
  const nr_row_fn row = nr_row();
  parallel_rows(height, width, [&](int first, int end) {
    thread_local std::vector<uint16_t> columns;
    if (columns.size() < size_t(width) * 4) columns.resize(size_t(width) * 4);
    for (int y = first; y < end; ++y) {
      const uint8_t* r0 = s.base + size_t(y > 0 ? y - 1 : y) * s.row_bytes;
      const uint8_t* r1 = s.base + size_t(y) * s.row_bytes;
      const uint8_t* r2 = s.base + size_t(y < height - 1 ? y + 1 : y) * s.row_bytes;
      row(r0, r1, r2, d.base + size_t(y) * d.row_bytes, width, T, columns.data());
    }
  });
  return 0;
}

OSErr video_filter_dither(GWorldPtr source, GWorldPtr destination) {
  if (!source || !destination) return -1;
  trace_msg("video_filter_dither");
  uint8_t mode = S().dither_mode();
  if (mode != 1 && S().video_depth() <= 8 && S().palette_mode() == 4 && setting_enabled(3, 12)) {
    Rect r = gworld_get_rect(destination);
    PixMapHandle pm = GetGWorldPixMap(destination);
    return quant_dither(source, destination, &r, pm && *pm ? (*pm)->pmTable : nullptr);
  }
  return mode == 3 ? video_copybits_plain(source, destination)
                   : video_copybits_same_rect(source, destination);
}
