// CopyBits and the masked copies: format conversion, scaling, dithering, modes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/axis_weights.h"
#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/toolbox/macerrors.h"

namespace {

struct rgbf {
  double r, g, b;
};

// Source colours (0x00RRGGBB) resampled to dw x dh: the weighted sums are exact
// integers, divided once at the end.
std::vector<rgbf> resample(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh) {
  axis_weights tx, ty;
  tx.build(sw, dw);
  ty.build(sh, dh);
  std::vector<int32_t> mid(size_t(dw) * size_t(sh) * 3, 0);  // at most 255 q across
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < dw; ++x) {
      int32_t* m = &mid[(size_t(y) * size_t(dw) + size_t(x)) * 3];
      for (int t = 0; t < tx.span; ++t) {
        const int32_t k = tx.w[size_t(x) * size_t(tx.span) + size_t(t)];
        const uint32_t c = src[size_t(y) * size_t(sw) + size_t(tx.start[size_t(x)] + t)];
        m[0] += k * int32_t((c >> 16) & 0xFF), m[1] += k * int32_t((c >> 8) & 0xFF), m[2] += k * int32_t(c & 0xFF);
      }
    }
  const double q = double(tx.q) * double(ty.q);
  std::vector<rgbf> out(size_t(dw) * size_t(dh));
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      int64_t acc[3] = {0, 0, 0};
      for (int t = 0; t < ty.span; ++t) {
        const int64_t k = ty.w[size_t(y) * size_t(ty.span) + size_t(t)];
        const int32_t* m = &mid[(size_t(ty.start[size_t(y)] + t) * size_t(dw) + size_t(x)) * 3];
        for (int c = 0; c < 3; ++c) acc[c] += k * m[c];
      }
      out[size_t(y) * size_t(dw) + size_t(x)] = rgbf{double(acc[0]) / q, double(acc[1]) / q, double(acc[2]) / q};
    }
  return out;
}

inline int to8(double v) { return std::clamp(int(std::lround(v)), 0, 255); }
inline uint32_t pack(const rgbf& c) {
  return (uint32_t(to8(c.r)) << 16) | (uint32_t(to8(c.g)) << 8) | uint32_t(to8(c.b));
}

// The source rectangle clipped to its bounds, and the destination rectangle moved
// to match.
bool clip_source(const qd_pixels& src, const Rect& s, const Rect& d, Rect* cs, Rect* cd) {
  Rect inside;
  if (!SectRect(&s, &src.bounds, &inside)) return false;
  double kx = double(d.right - d.left) / (s.right - s.left);
  double ky = double(d.bottom - d.top) / (s.bottom - s.top);
  *cs = inside;
  cd->left = int16_t(d.left + std::lround((inside.left - s.left) * kx));
  cd->right = int16_t(d.left + std::lround((inside.right - s.left) * kx));
  cd->top = int16_t(d.top + std::lround((inside.top - s.top) * ky));
  cd->bottom = int16_t(d.top + std::lround((inside.bottom - s.top) * ky));
  return cd->right > cd->left && cd->bottom > cd->top;
}

bool is_current_port_pixels(const qd_pixels& dst) {
  qd_pixels port;
  return qd_port_pixels(qd_current_port(), &port) && port.base == dst.base;
}

// Where a copy into dst may write: the destination rectangle, the port's clip when
// dst is the current port, and the mask region.
std::vector<Rect> copy_clip(const qd_pixels& dst, const Rect& dr, RgnHandle mask_rgn) {
  RgnHandle area = NewRgn();
  RgnHandle tmp = NewRgn();
  if (!area || !tmp) {
    DisposeRgn(area);
    DisposeRgn(tmp);
    return {};
  }
  RectRgn(area, &dr);
  if (is_current_port_pixels(dst)) {
    qd_region_set_rects(tmp, qd_port_clip_rects(qd_current_port()));
  } else {
    RectRgn(tmp, &dst.bounds);
  }
  SectRgn(area, tmp, area);
  if (mask_rgn) SectRgn(area, mask_rgn, area);
  auto rects = qd_region_rects(area);
  DisposeRgn(area);
  DisposeRgn(tmp);
  return rects;
}

// The rectangle around a copy's clip rectangles (never empty when called).
Rect clip_bounds(const std::vector<Rect>& clip) {
  Rect box = clip.front();
  for (const Rect& r : clip) UnionRect(&box, &r, &box);
  return box;
}

// Tells the window system which part of dst a copy clipped to `clip` draws.
void copy_drawn(const qd_pixels& dst, const std::vector<Rect>& clip) { qd_pixels_drawn(dst, clip_bounds(clip)); }

}  // namespace

std::vector<uint32_t> qd_read_rgb(const qd_pixels& p, const Rect& r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<uint32_t> out(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[size_t(y) * size_t(w) + size_t(x)] =
          qd_raw_to_rgb(p, qd_get_raw(p, r.left + x, r.top + y));
  return out;
}

namespace {

// One row between two separate buffers. The C library's copy of rows this long is a
// string move, which runs several times slower when the destination lies a few bytes
// past the source modulo 4096, as two graphics worlds of one size often do; plain
// vector moves do not care.
inline void copy_row(uint8_t* d, const uint8_t* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
  }
#endif
  std::memcpy(d + i, s + i, n - i);
}

bool fast_copy(const qd_pixels& src, const qd_pixels& dst, const Rect& cs, const Rect& cd,
               const std::vector<Rect>& clip) {
  if (src.layout != dst.layout || src.depth != dst.depth || src.depth < 8) return false;
  if (src.layout == qd_layout_indexed &&
      std::memcmp(src.palette, dst.palette, sizeof(uint32_t) * size_t(src.palette_size)) != 0)
    return false;
  int bpp = src.depth / 8;
  int dx = cs.left - cd.left, dy = cs.top - cd.top;
  bool same = src.base == dst.base;
  for (const Rect& r : clip) {
    int rows = r.bottom - r.top;
    bool up = same && dy < 0;  // copying downwards within one buffer: last row first
    for (int k = 0; k < rows; ++k) {
      int y = up ? r.bottom - 1 - k : r.top + k;
      uint8_t* d = dst.base + size_t(y - dst.bounds.top) * size_t(dst.row_bytes) +
                   size_t(r.left - dst.bounds.left) * size_t(bpp);
      const uint8_t* s = src.base + size_t(y + dy - src.bounds.top) * size_t(src.row_bytes) +
                         size_t(r.left + dx - src.bounds.left) * size_t(bpp);
      const size_t n = size_t(r.right - r.left) * size_t(bpp);
      if (same)
        std::memmove(d, s, n);
      else
        copy_row(d, s, n);
    }
  }
  return true;
}

// Direct-colour pixels as general_copy reads and writes them: 0x00RRGGBB in, and out
// with the alpha byte cleared (A R G B), the pad byte set (B G R X) or the top bit
// cleared (5-5-5).
template <qd_layout L> uint32_t load_rgb(const uint8_t* p);
template <> inline uint32_t load_rgb<qd_layout_argb32>(const uint8_t* p) {
  return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
template <> inline uint32_t load_rgb<qd_layout_bgrx32>(const uint8_t* p) {
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}
template <> inline uint32_t load_rgb<qd_layout_rgb555be>(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) << 8 | p[1];
  uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  return ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

template <qd_layout L> void store_rgb(uint8_t* p, uint32_t c);
template <> inline void store_rgb<qd_layout_argb32>(uint8_t* p, uint32_t c) {
  p[0] = 0, p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = uint8_t(c);
}
template <> inline void store_rgb<qd_layout_bgrx32>(uint8_t* p, uint32_t c) {
  p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = 0xFF;
}
template <> inline void store_rgb<qd_layout_rgb555be>(uint8_t* p, uint32_t c) {
  uint32_t v = ((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F);
  p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
}

constexpr int layout_bytes(qd_layout l) { return l == qd_layout_rgb555be ? 2 : 4; }

// One row of pixels from layout S to layout D, as load_rgb and store_rgb give it. The
// two 32-bit swizzles (graphics worlds into windows and back) are whole-word byte
// swaps with the pad byte set or the alpha byte cleared: the same bytes, several
// times faster.
template <qd_layout S, qd_layout D>
inline void convert_row(uint8_t* d, const uint8_t* s, int w) {
  constexpr int sb = layout_bytes(S), db = layout_bytes(D);
  for (int x = 0; x < w; ++x) store_rgb<D>(d + size_t(x) * db, load_rgb<S>(s + size_t(x) * sb));
}
// Each 32-bit pixel's bytes reversed (A R G B becomes B G R A, B G R X becomes
// X R G B) or left in place, then `set` or'ed in and `keep` and'ed over it, as a
// little-endian word.
template <bool reverse>
inline void swap_pixels(uint8_t* d, const uint8_t* s, int w, uint32_t set, uint32_t keep) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i or_mask = _mm_set1_epi32(int(set)), and_mask = _mm_set1_epi32(int(keep));
  for (; x + 4 <= w; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t(x) * 4));
    if (reverse) {
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);  // 16-bit halves swapped
      v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // then the bytes in each
    }
    v = _mm_and_si128(_mm_or_si128(v, or_mask), and_mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t(x) * 4), v);
  }
#endif
  for (; x < w; ++x) {
    const uint8_t* p = s + size_t(x) * 4;
    bytes_put_u32le(d + size_t(x) * 4, ((reverse ? bytes_get_u32be(p) : bytes_get_u32le(p)) | set) & keep);
  }
}
template <>
inline void convert_row<qd_layout_argb32, qd_layout_bgrx32>(uint8_t* d, const uint8_t* s, int w) {
  swap_pixels<true>(d, s, w, 0xFF000000u, 0xFFFFFFFFu);  // the pad byte set
}
template <>
inline void convert_row<qd_layout_bgrx32, qd_layout_argb32>(uint8_t* d, const uint8_t* s, int w) {
  swap_pixels<true>(d, s, w, 0, 0xFFFFFF00u);  // the alpha byte cleared
}
template <>
inline void convert_row<qd_layout_argb32, qd_layout_argb32>(uint8_t* d, const uint8_t* s, int w) {
  swap_pixels<false>(d, s, w, 0, 0xFFFFFF00u);
}
template <>
inline void convert_row<qd_layout_bgrx32, qd_layout_bgrx32>(uint8_t* d, const uint8_t* s, int w) {
  swap_pixels<false>(d, s, w, 0xFF000000u, 0xFFFFFFFFu);
}

template <qd_layout S, qd_layout D>
void convert_rects(const qd_pixels& src, const qd_pixels& dst, int dx, int dy,
                   const std::vector<Rect>& clip) {
  constexpr int sb = layout_bytes(S), db = layout_bytes(D);
  for (const Rect& r : clip) {
    int w = r.right - r.left;
    // Rows are independent: a large frame's rows are shared out between the cores
    // (a frame another thread just made is mostly not in this core's cache).
    parallel_rows(r.bottom - r.top, w, [&](int first, int end) {
      for (int y = r.top + first; y < r.top + end; ++y) {
        uint8_t* d = dst.base + size_t(y - dst.bounds.top) * size_t(dst.row_bytes) +
                     size_t(r.left - dst.bounds.left) * db;
        const uint8_t* s = src.base + size_t(y + dy - src.bounds.top) * size_t(src.row_bytes) +
                           size_t(r.left + dx - src.bounds.left) * sb;
        convert_row<S, D>(d, s, w);
      }
    });
  }
}

// Same-size copies between two direct-colour layouts (the A R G B graphics worlds
// drawn into B G R X windows above all). Dithering into 5-5-5 needs the general path.
bool convert_copy(const qd_pixels& src, const qd_pixels& dst, const Rect& cs, const Rect& cd,
                  const std::vector<Rect>& clip, int mode) {
  if (src.layout == dst.layout || src.layout == qd_layout_indexed ||
      dst.layout == qd_layout_indexed || src.base == dst.base)
    return false;
  if (mode == ditherCopy && dst.layout == qd_layout_rgb555be) return false;
  int dx = cs.left - cd.left, dy = cs.top - cd.top;
  using F = void (*)(const qd_pixels&, const qd_pixels&, int, int, const std::vector<Rect>&);
  F f = nullptr;
  constexpr qd_layout A = qd_layout_argb32, B = qd_layout_bgrx32, C = qd_layout_rgb555be;
  switch (src.layout * 4 + dst.layout) {
    case A * 4 + B: f = convert_rects<A, B>; break;
    case A * 4 + C: f = convert_rects<A, C>; break;
    case B * 4 + A: f = convert_rects<B, A>; break;
    case B * 4 + C: f = convert_rects<B, C>; break;
    case C * 4 + A: f = convert_rects<C, A>; break;
    case C * 4 + B: f = convert_rects<C, B>; break;
    default: return false;
  }
  f(src, dst, dx, dy, clip);
  return true;
}

#if defined(__SSE2__)
// A scaled copy between direct-colour layouts in integers, giving what general_copy's
// resample rounds to, without its per-pixel reads and writes and its whole-frame
// buffers. Each destination row is made on its own: its source rows summed down into
// 16-bit column sums (every byte lane, the alpha or pad byte as well), those summed
// across two taps at a time, and each sum divided once.

// Whether every sum fits: the column sums in 16 bits, the weights across in signed 16
// bits, the whole sums (with the bias below) in signed 32 bits.
bool scale_fits(const axis_weights& tx, const axis_weights& ty) {
  return ty.q * 255 <= 65535 && tx.q <= 32767 &&
         int64_t(tx.q) * ty.q * 255 + int64_t(tx.q) * 32768 < (int64_t(1) << 31);
}

// The across pass of one row: pixel x of `out` (4 bytes, in the order of the column
// sums' bytes) from the column sums of pixels start[x] - first onwards, rounded half
// up from the exact quotient. The column sums go in signed, less 32768, and the bias
// comes back as 32768 times the weights' sum. Quotients come from a float reciprocal
// where q is at most 1024 (the error stays under the 1 / 2q between a quotient and
// the nearest other half), from a double one beyond. P pairs of taps, or `npairs`
// where P is 0.
template <bool wide, int P>
void across(uint32_t* out, const uint16_t* col, int first, const axis_weights& tx, int x0, int x1,
            int64_t q) {
  const int npairs = P ? P : (tx.span + 1) / 2;
  const __m128i flip = _mm_set1_epi16(int16_t(0x8000)), bias = _mm_set1_epi32(32768 * tx.q);
  const __m128 inv = _mm_set1_ps(float(1.0 / double(q))), half = _mm_set1_ps(0.5f + 1.0f / 4096);
  const __m128d invd = _mm_set1_pd(1.0 / double(q)), halfd = _mm_set1_pd(0.5 + 1.0 / (1 << 30));
  const int* start = tx.start.data();
  const int32_t* pairs = tx.pairs.data();
  auto pixel = [&](int x) {
    const uint16_t* c = col + size_t(start[x] - first) * 4;
    const int32_t* k = pairs + size_t(x) * size_t(npairs);
    __m128i acc = bias;
    for (int p = 0; p < npairs; ++p) {
      __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + size_t(p) * 8)), flip);
      v = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));  // the two pixels' lanes interleaved
      acc = _mm_add_epi32(acc, _mm_madd_epi16(v, _mm_set1_epi32(k[p])));
    }
    if (wide) {
      const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(acc), invd), halfd);
      const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(acc, 0xEE)), invd), halfd);
      return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    }
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(acc), inv), half));
  };
  int x = x0;
  for (; x + 4 <= x1; x += 4) {
    const __m128i a = _mm_packs_epi32(pixel(x), pixel(x + 1)), b = _mm_packs_epi32(pixel(x + 2), pixel(x + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (x - x0)), _mm_packus_epi16(a, b));
  }
  for (; x < x1; ++x) {
    const __m128i r = _mm_packs_epi32(pixel(x), pixel(x));
    out[x - x0] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
  }
}

template <bool wide>
void across(uint32_t* out, const uint16_t* col, int first, const axis_weights& tx, int x0, int x1,
            int64_t q) {
  switch ((tx.span + 1) / 2) {
    case 1: return across<wide, 1>(out, col, first, tx, x0, x1, q);
    case 2: return across<wide, 2>(out, col, first, tx, x0, x1, q);
    default: return across<wide, 0>(out, col, first, tx, x0, x1, q);
  }
}

// The 32-bit layout the down pass reads: 5-5-5 rows are widened to B G R X first.
template <qd_layout S>
constexpr qd_layout wide_layout = S == qd_layout_rgb555be ? qd_layout_bgrx32 : S;

template <qd_layout S, qd_layout D>
void scale_rects(const qd_pixels& src, const qd_pixels& dst, const Rect& cs, const Rect& cd,
                 const std::vector<Rect>& clip, const axis_weights& tx, const axis_weights& ty) {
  constexpr qd_layout W = wide_layout<S>;
  constexpr int sb = layout_bytes(S), db = layout_bytes(D);
  // The part of cd any clip rectangle touches, relative to cd.
  const Rect box = clip_bounds(clip);
  const int x0 = box.left - cd.left, x1 = box.right - cd.left;
  const int y0 = box.top - cd.top, y1 = box.bottom - cd.top;
  // The source columns the box's columns read, and one pixel more for the last pair.
  int sx0 = cs.right - cs.left, sx1 = 0;
  for (int x = x0; x < x1; ++x) {
    sx0 = std::min(sx0, tx.start[size_t(x)]);
    sx1 = std::max(sx1, tx.start[size_t(x)] + tx.span);
  }
  const size_t col_len = size_t(sx1 - sx0 + 1) * 4;
  const int64_t q = int64_t(tx.q) * ty.q;
  parallel_rows(y1 - y0, int64_t(x1 - x0) * 2, [&](int first, int end) {
    thread_local std::vector<uint16_t> col;
    thread_local std::vector<uint32_t> out;
    thread_local std::vector<uint8_t> wide;  // 5-5-5 source rows as B G R X
    if (col.size() < col_len) col.assign(col_len, 0);
    if (out.size() < size_t(x1 - x0)) out.resize(size_t(x1 - x0));
    if (S != W && wide.size() < size_t(ty.span) * size_t(sx1 - sx0) * 4)
      wide.resize(size_t(ty.span) * size_t(sx1 - sx0) * 4);
    std::vector<const uint8_t*> rows(size_t(ty.span));
    std::vector<int32_t> weights(size_t(ty.span));
    for (int y = y0 + first; y < y0 + end; ++y) {
      int taps = 0;
      for (int t = 0; t < ty.span; ++t) {
        const int32_t k = ty.w[size_t(y) * size_t(ty.span) + size_t(t)];
        if (k == 0) continue;
        const int sy = cs.top + ty.start[size_t(y)] + t;
        const uint8_t* s = src.base + size_t(sy - src.bounds.top) * size_t(src.row_bytes) +
                           size_t(cs.left + sx0 - src.bounds.left) * sb;
        if (S != W) {
          uint8_t* row = wide.data() + size_t(taps) * size_t(sx1 - sx0) * 4;
          convert_row<S, W>(row, s, sx1 - sx0);
          s = row;
        }
        rows[size_t(taps)] = s, weights[size_t(taps)] = k, ++taps;
      }
      axis_column_sums(col.data(), rows.data(), weights.data(), taps, size_t(sx1 - sx0) * 4);
      if (q > 1024)
        across<true>(out.data(), col.data(), sx0, tx, x0, x1, q);
      else
        across<false>(out.data(), col.data(), sx0, tx, x0, x1, q);
      const int Y = cd.top + y;
      uint8_t* drow = dst.base + size_t(Y - dst.bounds.top) * size_t(dst.row_bytes);
      for (const Rect& r : clip) {
        if (Y < r.top || Y >= r.bottom) continue;
        convert_row<W, D>(drow + size_t(r.left - dst.bounds.left) * db,
                          reinterpret_cast<const uint8_t*>(out.data() + (r.left - cd.left - x0)),
                          r.right - r.left);
      }
    }
  });
}
#endif

// Scaled srcCopy, or ditherCopy where nothing dithers (32-bit destinations), between
// direct-colour layouts. Rows are made while others are written, so a copy within one
// map stays on the general path, which reads the whole source first.
bool scale_copy(const qd_pixels& src, const qd_pixels& dst, const Rect& cs, const Rect& cd,
                const std::vector<Rect>& clip, int mode) {
#if defined(__SSE2__)
  if (mode != srcCopy && mode != ditherCopy) return false;
  if (src.layout == qd_layout_indexed || dst.layout == qd_layout_indexed) return false;
  if (mode == ditherCopy && dst.layout == qd_layout_rgb555be) return false;
  if (src.base == dst.base) return false;
  thread_local axis_weights tx, ty;
  tx.build(cs.right - cs.left, cd.right - cd.left);
  ty.build(cs.bottom - cs.top, cd.bottom - cd.top);
  if (!scale_fits(tx, ty)) return false;
  using F = void (*)(const qd_pixels&, const qd_pixels&, const Rect&, const Rect&,
                     const std::vector<Rect>&, const axis_weights&, const axis_weights&);
  constexpr qd_layout A = qd_layout_argb32, B = qd_layout_bgrx32, C = qd_layout_rgb555be;
  static const F table[3][3] = {
      {scale_rects<A, A>, scale_rects<A, B>, scale_rects<A, C>},
      {scale_rects<B, A>, scale_rects<B, B>, scale_rects<B, C>},
      {scale_rects<C, A>, scale_rects<C, B>, scale_rects<C, C>},
  };
  table[src.layout][dst.layout](src, dst, cs, cd, clip, tx, ty);
  return true;
#else
  return false;
#endif
}

bool g_force_general = false;

struct copy_job {
  const qd_pixels* src;
  const qd_pixels* dst;
  Rect cs, cd;
  int mode;
  std::vector<Rect> clip;
  const std::vector<float>* mask_weight = nullptr;  // per destination pixel of cd
};

void general_copy(const copy_job& job) {
  const qd_pixels& src = *job.src;
  const qd_pixels& dst = *job.dst;
  int sw = job.cs.right - job.cs.left, sh = job.cs.bottom - job.cs.top;
  int dw = job.cd.right - job.cd.left, dh = job.cd.bottom - job.cd.top;
  std::vector<uint32_t> pixels = qd_read_rgb(src, job.cs);
  std::vector<rgbf> scaled;
  bool scaling = sw != dw || sh != dh;
  if (scaling) scaled = resample(pixels, sw, sh, dw, dh);
  auto src_at = [&](int x, int y) -> rgbf {
    if (scaling) return scaled[size_t(y) * size_t(dw) + size_t(x)];
    uint32_t c = pixels[size_t(y) * size_t(sw) + size_t(x)];
    return rgbf{float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF)};
  };

  CGrafPtr port = qd_current_port();
  uint32_t bg = qd_rgb8(port->rgbBkColor), op = qd_rgb8(port->rgbOpColor);
  uint32_t xor_mask = qd_raw_mask(dst);
  int mode = job.mode;
  bool dither = mode == ditherCopy &&
                (dst.layout == qd_layout_indexed || dst.layout == qd_layout_rgb555be);
  if (mode == ditherCopy || mode == hilite) mode = srcCopy;
  bool invert_src = mode >= notSrcCopy && mode <= notSrcBic;
  if (invert_src) mode -= 4;

  // Which destination pixels may be written, as a row-major flag map over cd.
  std::vector<uint8_t> allowed(size_t(dw) * size_t(dh), 0);
  for (const Rect& r : job.clip)
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        allowed[size_t(y - job.cd.top) * size_t(dw) + size_t(x - job.cd.left)] = 1;

  std::vector<rgbf> err_cur(size_t(dw) + 2, rgbf{0, 0, 0}), err_next(size_t(dw) + 2, rgbf{0, 0, 0});
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      size_t at = size_t(y) * size_t(dw) + size_t(x);
      int X = job.cd.left + x, Y = job.cd.top + y;
      rgbf c = src_at(x, y);
      if (dither) {
        c.r += err_cur[size_t(x) + 1].r;
        c.g += err_cur[size_t(x) + 1].g;
        c.b += err_cur[size_t(x) + 1].b;
      }
      uint32_t s = pack(c);
      if (invert_src) s ^= 0xFFFFFF;
      uint32_t raw = 0;
      if (dither) {
        raw = qd_rgb_to_raw(dst, s);
        uint32_t got = qd_raw_to_rgb(dst, raw);
        rgbf e{c.r - float((got >> 16) & 0xFF), c.g - float((got >> 8) & 0xFF),
               c.b - float(got & 0xFF)};
        auto spread = [&](std::vector<rgbf>& row, size_t i, float k) {
          row[i].r += e.r * k;
          row[i].g += e.g * k;
          row[i].b += e.b * k;
        };
        spread(err_cur, size_t(x) + 2, 7.0f / 16);
        spread(err_next, size_t(x), 3.0f / 16);
        spread(err_next, size_t(x) + 1, 5.0f / 16);
        spread(err_next, size_t(x) + 2, 1.0f / 16);
      }
      if (!allowed[at]) continue;
      uint32_t d_raw = 0, d = 0;
      bool need_dst = mode != srcCopy || job.mask_weight;
      if (need_dst) {
        d_raw = qd_get_raw(dst, X, Y);
        d = qd_raw_to_rgb(dst, d_raw);
      }
      switch (mode) {
        case srcCopy:
          if (!dither) raw = qd_rgb_to_raw(dst, s);
          if (job.mask_weight) {
            float w = (*job.mask_weight)[at];
            if (w <= 0.0f) continue;
            if (w < 1.0f) {
              rgbf m{float((s >> 16) & 0xFF) * w + float((d >> 16) & 0xFF) * (1 - w),
                     float((s >> 8) & 0xFF) * w + float((d >> 8) & 0xFF) * (1 - w),
                     float(s & 0xFF) * w + float(d & 0xFF) * (1 - w)};
              raw = qd_rgb_to_raw(dst, pack(m));
            }
          }
          break;
        case srcOr:   // black source ink darkens
          raw = dst.layout == qd_layout_indexed ? (d_raw | qd_rgb_to_raw(dst, s))
                                                : qd_rgb_to_raw(dst, s & d);
          break;
        case srcXor:  // black source ink inverts
          raw = dst.layout == qd_layout_indexed ? (d_raw ^ qd_rgb_to_raw(dst, s))
                                                : (d_raw ^ (qd_rgb_to_raw(dst, s ^ 0xFFFFFF) & xor_mask));
          break;
        case srcBic:  // black source ink clears to white
          raw = dst.layout == qd_layout_indexed ? (d_raw & ~qd_rgb_to_raw(dst, s))
                                                : qd_rgb_to_raw(dst, d | (s ^ 0xFFFFFF));
          break;
        default: {
          bool skip;
          uint32_t r = qd_arith(mode, s, d, op, bg, &skip);
          if (skip) continue;
          raw = qd_rgb_to_raw(dst, r);
        }
      }
      qd_put_raw(dst, X, Y, raw & xor_mask);
    }
    if (dither) {
      err_cur.swap(err_next);
      std::fill(err_next.begin(), err_next.end(), rgbf{0, 0, 0});
    }
  }
}

}  // namespace

void qd_copybits_force_general(bool on) { g_force_general = on; }
bool qd_general_forced() { return g_force_general; }

void CopyBits(const void* srcBits, const void* dstBits, const Rect* srcRect, const Rect* dstRect,
              int16_t mode, RgnHandle maskRgn) {
  qd_pixels src, dst;
  if (!srcRect || !dstRect || !qd_pixels_from_bits(srcBits, &src) ||
      !qd_pixels_from_bits(dstBits, &dst)) {
    qd_set_error(paramErr);
    return;
  }
  qd_set_error(noErr);
  if (EmptyRect(srcRect) || EmptyRect(dstRect)) return;
  if (is_current_port_pixels(dst)) qd_record_copybits(src, srcRect, dstRect, mode);
  if (qd_current_port()->pnVis < 0 && is_current_port_pixels(dst) && qd_recording()) return;
  Rect cs, cd;
  if (!clip_source(src, *srcRect, *dstRect, &cs, &cd)) return;
  std::vector<Rect> clip = copy_clip(dst, cd, maskRgn);
  if (clip.empty()) return;
  copy_drawn(dst, clip);
  bool same_size = cs.right - cs.left == cd.right - cd.left && cs.bottom - cs.top == cd.bottom - cd.top;
  if (same_size && (mode == srcCopy || mode == ditherCopy) && !g_force_general &&
      (fast_copy(src, dst, cs, cd, clip) || convert_copy(src, dst, cs, cd, clip, mode)))
    return;
  if (!same_size && !g_force_general && scale_copy(src, dst, cs, cd, clip, mode)) return;
  copy_job job{&src, &dst, cs, cd, mode, clip};
  general_copy(job);
}

void CopyDeepMask(const void* srcBits, const void* maskBits, const void* dstBits,
                  const Rect* srcRect, const Rect* maskRect, const Rect* dstRect, int16_t mode,
                  RgnHandle maskRgn) {
  qd_pixels src, mask, dst;
  if (!srcRect || !maskRect || !dstRect || !qd_pixels_from_bits(srcBits, &src) ||
      !qd_pixels_from_bits(maskBits, &mask) || !qd_pixels_from_bits(dstBits, &dst)) {
    qd_set_error(paramErr);
    return;
  }
  qd_set_error(noErr);
  if (EmptyRect(srcRect) || EmptyRect(dstRect) || EmptyRect(maskRect)) return;
  Rect cs, cd;
  if (!clip_source(src, *srcRect, *dstRect, &cs, &cd)) return;
  std::vector<Rect> clip = copy_clip(dst, cd, maskRgn);
  if (clip.empty()) return;
  copy_drawn(dst, clip);
  // The mask is read over the part of maskRect that matches the clipped source and
  // scaled to the destination; black weighs 1 (copy), white 0 (keep).
  Rect mr = *maskRect;
  double kx = double(maskRect->right - maskRect->left) / (srcRect->right - srcRect->left);
  double ky = double(maskRect->bottom - maskRect->top) / (srcRect->bottom - srcRect->top);
  mr.left = int16_t(maskRect->left + std::lround((cs.left - srcRect->left) * kx));
  mr.right = int16_t(maskRect->left + std::lround((cs.right - srcRect->left) * kx));
  mr.top = int16_t(maskRect->top + std::lround((cs.top - srcRect->top) * ky));
  mr.bottom = int16_t(maskRect->top + std::lround((cs.bottom - srcRect->top) * ky));
  Rect mclip;
  if (!SectRect(&mr, &mask.bounds, &mclip) || !EqualRect(&mclip, &mr)) {
    qd_set_error(paramErr);
    return;
  }
  int dw = cd.right - cd.left, dh = cd.bottom - cd.top;
  int mw = mr.right - mr.left, mh = mr.bottom - mr.top;
  std::vector<uint32_t> mpix = qd_read_rgb(mask, mr);
  std::vector<rgbf> m = (mw == dw && mh == dh)
                            ? std::vector<rgbf>()
                            : resample(mpix, mw, mh, dw, dh);
  std::vector<float> weight(size_t(dw) * size_t(dh));
  bool binary = mask.depth == 1;
  for (size_t i = 0; i < weight.size(); ++i) {
    float r, g, b;
    if (m.empty()) {
      uint32_t c = mpix[i];
      r = float((c >> 16) & 0xFF), g = float((c >> 8) & 0xFF), b = float(c & 0xFF);
    } else {
      r = m[i].r, g = m[i].g, b = m[i].b;
    }
    float luma = (0.30f * r + 0.59f * g + 0.11f * b) / 255.0f;
    weight[i] = binary ? (luma < 0.5f ? 1.0f : 0.0f) : std::clamp(1.0f - luma, 0.0f, 1.0f);
  }
  copy_job job{&src, &dst, cs, cd, mode == ditherCopy ? ditherCopy : srcCopy, clip, &weight};
  general_copy(job);
}

void CopyMask(const void* srcBits, const void* maskBits, const void* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect) {
  CopyDeepMask(srcBits, maskBits, dstBits, srcRect, maskRect, dstRect, srcCopy, nullptr);
}

const void* GetPortBitMapForCopyBits(CGrafPtr port) {
  return port && port->portPixMap ? static_cast<const void*>(*port->portPixMap) : nullptr;
}
