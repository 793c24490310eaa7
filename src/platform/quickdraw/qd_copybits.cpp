// CopyBits and the masked copies: format conversion, scaling, dithering, modes.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quickdraw/qd_internal.h"
#include "platform/toolbox/macerrors.h"

namespace {

struct tap {
  int index;
  float weight;
};

// For each destination index along one axis, the source samples it is made of:
// the covered source interval when reducing (area average), the two nearest
// sample centres when enlarging (bilinear).
std::vector<std::vector<tap>> axis_taps(int src_len, int dst_len) {
  std::vector<std::vector<tap>> taps(static_cast<size_t>(dst_len));
  if (src_len == dst_len) {
    for (int i = 0; i < dst_len; ++i) taps[size_t(i)] = {{i, 1.0f}};
    return taps;
  }
  double scale = double(src_len) / dst_len;
  for (int i = 0; i < dst_len; ++i) {
    auto& t = taps[size_t(i)];
    if (dst_len < src_len) {
      double a = i * scale, b = (i + 1) * scale;
      for (int k = int(std::floor(a)); k < int(std::ceil(b)) && k < src_len; ++k) {
        double w = std::min(b, k + 1.0) - std::max(a, double(k));
        if (w > 0) t.push_back({k, float(w / scale)});
      }
    } else {
      double x = (i + 0.5) * scale - 0.5;
      int k = int(std::floor(x));
      float f = float(x - k);
      int k0 = std::clamp(k, 0, src_len - 1), k1 = std::clamp(k + 1, 0, src_len - 1);
      t.push_back({k0, 1.0f - f});
      t.push_back({k1, f});
    }
  }
  return taps;
}

struct rgbf {
  float r, g, b;
};

// Source colours (0x00RRGGBB) resampled to dw x dh, as floats.
std::vector<rgbf> resample(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh) {
  auto tx = axis_taps(sw, dw), ty = axis_taps(sh, dh);
  std::vector<rgbf> mid(size_t(dw) * size_t(sh));
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < dw; ++x) {
      rgbf acc{0, 0, 0};
      for (const tap& t : tx[size_t(x)]) {
        uint32_t c = src[size_t(y) * size_t(sw) + size_t(t.index)];
        acc.r += t.weight * float((c >> 16) & 0xFF);
        acc.g += t.weight * float((c >> 8) & 0xFF);
        acc.b += t.weight * float(c & 0xFF);
      }
      mid[size_t(y) * size_t(dw) + size_t(x)] = acc;
    }
  std::vector<rgbf> out(size_t(dw) * size_t(dh));
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      rgbf acc{0, 0, 0};
      for (const tap& t : ty[size_t(y)]) {
        const rgbf& c = mid[size_t(t.index) * size_t(dw) + size_t(x)];
        acc.r += t.weight * c.r;
        acc.g += t.weight * c.g;
        acc.b += t.weight * c.b;
      }
      out[size_t(y) * size_t(dw) + size_t(x)] = acc;
    }
  return out;
}

inline int to8(float v) { return std::clamp(int(std::lround(v)), 0, 255); }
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
// Each 32-bit pixel's bytes reversed, `set` or'ed in and `keep` and'ed over it:
// A R G B becomes B G R A, B G R X becomes X R G B.
inline void swap_pixels(uint8_t* d, const uint8_t* s, int w, uint32_t set, uint32_t keep) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i or_mask = _mm_set1_epi32(int(set)), and_mask = _mm_set1_epi32(int(keep));
  for (; x + 4 <= w; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t(x) * 4));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);  // 16-bit halves swapped
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // then the bytes in each
    v = _mm_and_si128(_mm_or_si128(v, or_mask), and_mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t(x) * 4), v);
  }
#endif
  for (; x < w; ++x)
    bytes_put_u32le(d + size_t(x) * 4, (bytes_get_u32be(s + size_t(x) * 4) | set) & keep);
}
template <>
inline void convert_row<qd_layout_argb32, qd_layout_bgrx32>(uint8_t* d, const uint8_t* s, int w) {
  swap_pixels(d, s, w, 0xFF000000u, 0xFFFFFFFFu);  // the pad byte set
}
template <>
inline void convert_row<qd_layout_bgrx32, qd_layout_argb32>(uint8_t* d, const uint8_t* s, int w) {
  swap_pixels(d, s, w, 0, 0xFFFFFF00u);  // the alpha byte cleared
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

// A scaled copy between direct-colour layouts, with exactly the arithmetic of
// general_copy's resample (the same taps, the same float products summed in the same
// order, rounded half away from zero) but without its per-pixel reads and writes,
// its whole-frame float buffers and its one-thread loops: the rows are worked in
// chunks, each chunk's source rows resampled across into a buffer its thread keeps.

// One axis' taps, flattened: destination index i takes taps [first[i], first[i + 1]).
struct flat_taps {
  int src_len = -1, dst_len = -1;
  std::vector<int> first;
  std::vector<tap> taps;
  void build(int s, int d) {
    if (s == src_len && d == dst_len) return;
    auto nested = axis_taps(s, d);
    first.assign(1, 0);
    taps.clear();
    for (const auto& t : nested) {
      taps.insert(taps.end(), t.begin(), t.end());
      first.push_back(int(taps.size()));
    }
    src_len = s, dst_len = d;
  }
};

// A pixel's channels as four floats (B G R and a lane that stays 0), rows of them
// flat. The products and sums are the ones resample makes, lane by lane.
inline void floats_of(float* out, uint32_t rgb) {
  out[0] = float(rgb & 0xFF), out[1] = float((rgb >> 8) & 0xFF), out[2] = float((rgb >> 16) & 0xFF);
  out[3] = 0;
}

// A row of source pixels as floats.
template <qd_layout S> inline void read_floats(float* out, const uint8_t* s, int n) {
  for (int x = 0; x < n; ++x) floats_of(out + size_t(x) * 4, load_rgb<S>(s + size_t(x) * layout_bytes(S)));
}
#if defined(__SSE2__)
// 32-bit pixels four at a time: bytes widened to 16 bits, put in B G R order with the
// fourth lane cleared, widened again and converted.
template <qd_layout S, int order> inline void read_floats_32(float* out, const uint8_t* s, int n) {
  const __m128i zero = _mm_setzero_si128(), keep = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t(x) * 4));
    __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    for (int h = 0; h < 2; ++h) {
      const __m128i p = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(halves[h], order), order), keep);
      _mm_storeu_ps(out + size_t(x + 2 * h) * 4, _mm_cvtepi32_ps(_mm_unpacklo_epi16(p, zero)));
      _mm_storeu_ps(out + size_t(x + 2 * h + 1) * 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(p, zero)));
    }
  }
  for (; x < n; ++x) floats_of(out + size_t(x) * 4, load_rgb<S>(s + size_t(x) * 4));
}
template <> inline void read_floats<qd_layout_argb32>(float* out, const uint8_t* s, int n) {
  read_floats_32<qd_layout_argb32, 0x1B>(out, s, n);  // A R G B reversed to B G R A
}
template <> inline void read_floats<qd_layout_bgrx32>(float* out, const uint8_t* s, int n) {
  read_floats_32<qd_layout_bgrx32, 0xE4>(out, s, n);  // B G R X as it lies
}

// One destination pixel across: the taps' products summed in order.
inline void sum_taps(float* out, const float* row, const tap* t, const tap* end) {
  __m128 acc = _mm_setzero_ps();
  for (; t < end; ++t)
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(t->weight), _mm_loadu_ps(row + size_t(t->index) * 4)));
  _mm_storeu_ps(out, acc);
}
// acc += w * v over n floats.
inline void add_product(float* acc, float w, const float* v, size_t n) {
  const __m128 k = _mm_set1_ps(w);
  for (size_t i = 0; i < n; i += 4)
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(k, _mm_loadu_ps(v + i))));
}
// to8 on each lane, as 0x00RRGGBB: the conversion rounds half to even, so an exact
// half is stepped up (the lanes are never negative, and would clamp to 0 as in to8).
inline uint32_t pack_floats(const float* v) {
  const __m128 x = _mm_loadu_ps(v);
  __m128i r = _mm_cvtps_epi32(x);
  const __m128 half = _mm_cmpeq_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(r)), _mm_set1_ps(0.5f));
  r = _mm_sub_epi32(r, _mm_castps_si128(half));
  r = _mm_packus_epi16(_mm_packs_epi32(r, r), r);
  return uint32_t(_mm_cvtsi128_si32(r)) & 0xFFFFFFu;
}
#else
inline void sum_taps(float* out, const float* row, const tap* t, const tap* end) {
  float acc[4] = {0, 0, 0, 0};
  for (; t < end; ++t)
    for (int c = 0; c < 4; ++c) acc[c] += t->weight * row[size_t(t->index) * 4 + size_t(c)];
  std::memcpy(out, acc, sizeof acc);
}
inline void add_product(float* acc, float w, const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] += w * v[i];
}
inline uint32_t pack_floats(const float* v) { return pack(rgbf{v[2], v[1], v[0]}); }
#endif

// Destination rows resampled per chunk: a chunk's source rows are few and stay in
// the cache between the across and the down pass.
constexpr int kScaleChunkRows = 16;

template <qd_layout S, qd_layout D>
void scale_rects(const qd_pixels& src, const qd_pixels& dst, const Rect& cs, const Rect& cd,
                 const std::vector<Rect>& clip, const flat_taps& tx, const flat_taps& ty) {
  constexpr int sb = layout_bytes(S), db = layout_bytes(D);
  // The part of cd any clip rectangle touches, relative to cd.
  const Rect box = clip_bounds(clip);
  const int x0 = box.left - cd.left, x1 = box.right - cd.left;
  const int y0 = box.top - cd.top, y1 = box.bottom - cd.top;
  const int sw = cs.right - cs.left, cols = x1 - x0;
  const size_t row_floats = size_t(cols) * 4;
  // An axis of equal lengths has one tap of weight 1 per index: resample's sum
  // 0 + 1 * v is v itself, so that pass is left out.
  const bool same_x = sw == cd.right - cd.left, same_y = cs.bottom - cs.top == cd.bottom - cd.top;
  // The source columns the box's columns read.
  int sx0 = sw, sx1 = 0;
  for (int i = tx.first[size_t(x0)]; i < tx.first[size_t(x1)]; ++i) {
    sx0 = std::min(sx0, tx.taps[size_t(i)].index);
    sx1 = std::max(sx1, tx.taps[size_t(i)].index + 1);
  }
  parallel_rows(y1 - y0, int64_t(cols) * 2, [&](int first, int end) {
    thread_local std::vector<float> across, row, down;
    if (row.size() < size_t(sx1 - sx0) * 4) row.resize(size_t(sx1 - sx0) * 4);
    if (down.size() < row_floats) down.resize(row_floats);
    for (int c0 = y0 + first; c0 < y0 + end; c0 += kScaleChunkRows) {
      const int c1 = std::min(y0 + end, c0 + kScaleChunkRows);
      int lo = cs.bottom - cs.top, hi = 0;
      for (int i = ty.first[size_t(c0)]; i < ty.first[size_t(c1)]; ++i) {
        lo = std::min(lo, ty.taps[size_t(i)].index);
        hi = std::max(hi, ty.taps[size_t(i)].index + 1);
      }
      if (across.size() < size_t(hi - lo) * row_floats) across.resize(size_t(hi - lo) * row_floats);
      for (int sy = lo; sy < hi; ++sy) {
        const uint8_t* s = src.base + size_t(cs.top + sy - src.bounds.top) * size_t(src.row_bytes) +
                           size_t(cs.left + sx0 - src.bounds.left) * sb;
        float* out = across.data() + size_t(sy - lo) * row_floats;
        if (same_x) {
          read_floats<S>(out, s, cols);
          continue;
        }
        read_floats<S>(row.data(), s, sx1 - sx0);
        const float* r = row.data() - size_t(sx0) * 4;  // indexed by source column
        for (int x = x0; x < x1; ++x)
          sum_taps(out + size_t(x - x0) * 4, r, tx.taps.data() + tx.first[size_t(x)],
                   tx.taps.data() + tx.first[size_t(x) + 1]);
      }
      for (int y = c0; y < c1; ++y) {
        const tap* t0 = ty.taps.data() + ty.first[size_t(y)];
        const tap* t1 = ty.taps.data() + ty.first[size_t(y) + 1];
        const float* v = across.data() + size_t(t0->index - lo) * row_floats;
        if (!same_y) {
          std::fill(down.begin(), down.begin() + std::ptrdiff_t(row_floats), 0.0f);
          for (const tap* t = t0; t < t1; ++t)
            add_product(down.data(), t->weight, across.data() + size_t(t->index - lo) * row_floats, row_floats);
          v = down.data();
        }
        const int Y = cd.top + y;
        uint8_t* drow = dst.base + size_t(Y - dst.bounds.top) * size_t(dst.row_bytes);
        for (const Rect& r : clip) {
          if (Y < r.top || Y >= r.bottom) continue;
          for (int X = r.left; X < r.right; ++X)
            store_rgb<D>(drow + size_t(X - dst.bounds.left) * db,
                         pack_floats(v + size_t(X - cd.left - x0) * 4));
        }
      }
    }
  });
}

// Scaled srcCopy, or ditherCopy where nothing dithers (32-bit destinations), between
// direct-colour layouts. Chunks read the source while others write, so a copy within
// one map stays on the general path, which reads the whole source first.
bool scale_copy(const qd_pixels& src, const qd_pixels& dst, const Rect& cs, const Rect& cd,
                const std::vector<Rect>& clip, int mode) {
  if (mode != srcCopy && mode != ditherCopy) return false;
  if (src.layout == qd_layout_indexed || dst.layout == qd_layout_indexed) return false;
  if (mode == ditherCopy && dst.layout == qd_layout_rgb555be) return false;
  if (src.base == dst.base) return false;
  thread_local flat_taps tx, ty;
  tx.build(cs.right - cs.left, cd.right - cd.left);
  ty.build(cs.bottom - cs.top, cd.bottom - cd.top);
  using F = void (*)(const qd_pixels&, const qd_pixels&, const Rect&, const Rect&,
                     const std::vector<Rect>&, const flat_taps&, const flat_taps&);
  constexpr qd_layout A = qd_layout_argb32, B = qd_layout_bgrx32, C = qd_layout_rgb555be;
  static const F table[3][3] = {
      {scale_rects<A, A>, scale_rects<A, B>, scale_rects<A, C>},
      {scale_rects<B, A>, scale_rects<B, B>, scale_rects<B, C>},
      {scale_rects<C, A>, scale_rects<C, B>, scale_rects<C, C>},
  };
  table[src.layout][dst.layout](src, dst, cs, cd, clip, tx, ty);
  return true;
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
