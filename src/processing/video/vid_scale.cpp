// The system, tent and windowed-sine scalers.
#include "processing/video/vid_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/parallel.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_lanes.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/app.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"

sine_scaler g_sine_scaler;
uint8_t g_vid_field_halved = 0;

namespace {

constexpr int16_t kErrTextScaleFailed = 2301;

bool method_is(uint16_t m) { return g_proc_setting.scale_method() == m; }

Rect output_rect() {
  Rect r;
  vid_get_stored_rect(&g_proc_setting, &r);
  return r;
}

int rect_width(const Rect& r) { return r.right - r.left; }
int rect_height(const Rect& r) { return r.bottom - r.top; }

// Whether a buffer's bounds hold a picture of width x height from its top-left.
bool holds(GWorldPtr b, int width, int height) {
  return b && rect_width(b->portRect) >= width && rect_height(b->portRect) >= height;
}


void free_tables() {
  sine_scaler& s = g_sine_scaler;
  if (s.table_v) {
    for (int i = 0; i < s.count_v; ++i) {
      std::free(s.table_v[i].offsets);
      std::free(s.table_v[i].weights);
    }
    std::free(s.table_v);
  }
  if (s.table_h) {
    for (int i = 0; i < s.count_h; ++i) std::free(s.table_h[i].weights);
    std::free(s.table_h);
  }
  s.table_v = nullptr;
  s.table_h = nullptr;
  s.count_v = s.count_h = 0;
  s.ready = 0;
}

// The 16.16 weights of one output position c over source positions left..right of
// a source of n; positions outside are dropped (horizontal) or the range is first
// limited to the source (vertical, `clamp_range`). Answers the taps kept and the
// first kept position.
struct tap_range {
  uint32_t taps;
  int32_t first;
};

tap_range make_weights(float c, float s, float support, int32_t n, bool clamp_range,
                       int32_t* weights) {
  float reach = s < 1.0f ? support / s : support;
  float left = std::ceil(c - reach), right = std::floor(c + reach);
  if (clamp_range) {
    if (left < 0) left = 0;
    if (right >= float(n)) right = float(n - 1);
  }
  tap_range r{uint32_t(int32_t(1 + right - left)), int32_t(left)};
  if (right < left) r.taps = 0;
  int32_t sum = 0;
  uint32_t k = 0;
  for (int32_t j = int32_t(left); j <= int32_t(right); ++j) {
    float raw = s < 1.0f ? lanczos2((c - float(j)) * s) * s : lanczos2(c - float(j));
    if (j < 0) {
      --r.taps;
      ++r.first;
      continue;
    }
    if (j >= n) {
      --r.taps;
      continue;
    }
    weights[k++] = int32_t(65536.0f * raw);
    sum = int32_t(float(sum) + 65536.0f * raw);
  }
  if (sum > 0 && sum != 65536) {
    float scale = 65536.0f / float(sum);
    for (uint32_t i = 0; i < k; ++i) weights[i] = int32_t(scale * float(weights[i]));
  }
  return r;
}

// What the scaler works on: the source picture from its top-left and the
// destination's pixels, both checked against what the buffers hold.
struct scale_frames {
  gworld_pixels src;
  gworld_pixels dst;
};

bool get_frames(GWorldPtr source, GWorldPtr destination, scale_frames* f) {
  return gworld_get_pixels(source, &f->src) && gworld_get_pixels(destination, &f->dst) &&
         f->src.depth == 32 && f->dst.depth == 32;
}

// Output size equal to the source's: a straight copy. Where the picture already
// lies at the output rectangle of a 32-bit frame it stays in the current frame,
// which is what the copy and the swap after it would hand on, without moving the
// frame's bytes.
int16_t same_size(GWorldPtr source, GWorldPtr destination, const Rect& out) {
  gworld_pixels p;
  Rect at = gworld_get_rect(source);
  if (source && destination && source != destination && EqualRect(&at, &out) &&
      holds(source, rect_width(out), rect_height(out)) && gworld_get_pixels(source, &p) &&
      p.depth == 32)
    return 0;
  return vid_scale_system(source, destination);
}

}  // namespace

float sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float pi = float(M_PI);
  return float(std::sin(pi * x) / (pi * x));
}

float lanczos2(float x) {
  if (std::fabs(x) >= 2.0f) return 0.0f;
  return float(sinc(x) * sinc(x / 2.0f));
}

float vid_sine_kernel(float x) { return lanczos2(x); }

int16_t video_scale_init() {
  g_sine_scaler = sine_scaler{};
  return 0;
}

int16_t vid_scale_setup(GWorldPtr current, const Rect* output) {
  Rect src;
  vid_get_src_rect(&src);
  if (!g_vid_job.video_active) return 0;
  uint8_t mode = g_proc_setting.deinterlace_mode();
  g_vid_field_halved = setting_enabled(3, 5) && (mode == 2 || mode == 3) && method_is(3) &&
                       setting_enabled(3, 2) && !setting_enabled(3, 10) &&
                       !setting_enabled(3, 11);
  if (method_is(3) && (setting_enabled(3, 2) || !output || !EqualRect(&src, output)))
    return vid_sine_setup(current, output, 2.0f);
  return 0;
}

int16_t vid_scale_frame(GWorldPtr source, GWorldPtr destination) {
  trace_msg("video_scale_frame");
  int src_w = gworld_get_width(source), src_h = gworld_get_height(source);
  if (!g_vid_job.video_active) return 0;
  Rect out = output_rect();
  if (gworld_set_rect(destination, &out) != 0) {
    report_error_res(-1, kErrTextScaleFailed);
    return kErrAlreadyReported;
  }
  int16_t status;
  if (src_w == rect_width(out) && src_h == rect_height(out))
    status = same_size(source, destination, out);
  else if (method_is(1))
    status = vid_scale_system(source, destination);
  else if (method_is(3))
    status = vid_scale_sine(source, destination, 2.0f);
  else if (rect_width(out) > src_w)
    status = vid_scale_tent(source, destination);
  else
    status = vid_scale_system(source, destination);
  if (status != 0) {
    // Reported once here (the system scaler reports its own copy failure); the
    // chain then fails the frame rather than hand on a picture that is not scaled.
    if (status != kErrAlreadyReported) report_error_res(status, kErrTextScaleFailed);
    return kErrAlreadyReported;
  }
  gworld_set_rect(g_vid_cur_frame, &out);
  gworld_set_rect(g_vid_other_frame, &out);
  return 0;
}

bool vid_scale_is_plain_reduction(const Rect& source, const Rect& output) {
  const int sw = rect_width(source), sh = rect_height(source);
  const int ow = rect_width(output), oh = rect_height(output);
  return !method_is(3) && ow > 0 && oh > 0 && ow <= sw && oh <= sh && (ow != sw || oh != sh);
}

int16_t vid_scale_close() {
  if (g_vid_job.video_active && method_is(3) && setting_enabled(3, 2)) vscle_sin_cleanV();
  return 0;
}

int16_t vid_scale_system(GWorldPtr source, GWorldPtr destination) {
  if (!source || !destination) return -1;
  OSErr status = video_copybits_scaled(source, destination);
  if (status != noErr) {
    report_error_res(status, kErrTextScaleFailed);
    return kErrAlreadyReported;
  }
  vid_swap_frames();
  return 0;
}

namespace {

// Two neighbouring source pixels (4 bytes each) as 16-bit lanes.
vid_u16x8 pixel_pair(const uint8_t* left, const uint8_t* right) {
  uint32_t l, r;
  std::memcpy(&l, left, 4);
  std::memcpy(&r, right, 4);
  return vid_widen_low(vid_u8x16(vid_u32x4{l, r, 0, 0}));
}

// The rows of a band whose first row samples the source at `y` (16.16).
//
// Each channel is (a wtl + b wtr + d wbl + e wbr) >> 14 with weights of up to 14
// bits, worked in 16-bit lanes: every weight w is w_hi 64 + w_lo (w_lo < 64), the
// sums of p w_hi and of p w_lo stay under 65536 because the four weights add up to
// at most 16386, and (sum_hi + sum_lo / 64) / 256 rounded down is the same shift.
void tent_rows(const tent_job* job, int32_t y) {
  double rx = double(job->src_width) / double(job->dst_width);
  double ry = double(job->src_height) / double(job->dst_height);
  int32_t xstep = int32_t(65536.0 * rx), ystep = int32_t(65536.0 * ry);
  float half_x = float((rx - 1.0) / 2.0);
  int32_t x0 = int32_t(65536.0 * double(half_x));
  const int max_x = job->src_width - 1, max_y = job->src_height - 1;
  // Where each output column samples the source: the same on every row.
  struct column {
    int32_t left, right;  // byte offsets of the two source columns
    int32_t fx;
  };
  std::vector<column> columns(size_t(std::max<int16_t>(job->dst_width, 0)));
  int32_t x = x0;
  for (column& c : columns) {
    c.fx = ((x & 0xFFFF) + 2) >> 2;
    c.left = std::clamp(x >> 16, 0, max_x) * 4;
    c.right = std::clamp((x >> 16) + 1, 0, max_x) * 4;
    x += xstep;
  }
  const vid_u16x8 no_alpha = vid_no_alpha();
  for (int r = job->first_row; r < job->end_row; ++r, y += ystep) {
    int32_t fy = ((y & 0xFFFF) + 2) >> 2;
    int row0 = std::clamp(y >> 16, 0, max_y), row1 = std::clamp((y >> 16) + 1, 0, max_y);
    const uint8_t* top = job->src_base + size_t(row0) * size_t(job->src_stride) * 4;
    const uint8_t* bottom = job->src_base + size_t(row1) * size_t(job->src_stride) * 4;
    uint8_t* out = job->dst_base + size_t(r) * size_t(job->dst_stride) * 4;
    for (const column& c : columns) {
      const int32_t fx = c.fx;
      const uint16_t wtl = uint16_t(((16384 - fx) * (16384 - fy) + 8192) >> 14);
      const uint16_t wtr = uint16_t((fx * (16384 - fy) + 8192) >> 14);
      const uint16_t wbl = uint16_t(((16384 - fx) * fy + 8192) >> 14);
      const uint16_t wbr = uint16_t((fx * fy + 8192) >> 14);
      const vid_u16x8 wt = {wtl, wtl, wtl, wtl, wtr, wtr, wtr, wtr};
      const vid_u16x8 wb = {wbl, wbl, wbl, wbl, wbr, wbr, wbr, wbr};
      const vid_u16x8 t = pixel_pair(top + c.left, top + c.right);
      const vid_u16x8 b = pixel_pair(bottom + c.left, bottom + c.right);
      vid_u16x8 hi = t * (wt >> 6) + b * (wb >> 6);
      vid_u16x8 lo = t * (wt & 63) + b * (wb & 63);
      // The left pair's sums and the right pair's, added in the low four lanes.
      hi += __builtin_shufflevector(hi, hi, 4, 5, 6, 7, 0, 1, 2, 3);
      lo += __builtin_shufflevector(lo, lo, 4, 5, 6, 7, 0, 1, 2, 3);
      const vid_u16x8 v = ((hi + (lo >> 6)) >> 8) & no_alpha;
      const vid_u8x16 bytes = vid_u8x16(v);
      const uint8_t px[4] = {bytes[0], bytes[2], bytes[4], bytes[6]};
      std::memcpy(out, px, 4);
      out += 4;
    }
  }
}

// Where a band starting at `first_row` samples the source first.
int32_t tent_first_y(const tent_job* job, int first_row) {
  double ry = double(job->src_height) / double(job->dst_height);
  float half_y = float((ry - 1.0) / 2.0);
  return int32_t(65536.0 * (double(job->src_height) * first_row / job->dst_height + double(half_y)));
}

}  // namespace

int16_t vid_scale_tent(GWorldPtr source, GWorldPtr destination) {
  if (!source || !destination) return -1;
  scale_frames f;
  if (!get_frames(source, destination, &f)) return -1;
  Rect out = output_rect();
  int sw = gworld_get_width(source), sh = gworld_get_height(source);
  int dw = rect_width(out), dh = rect_height(out);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || !holds(source, sw, sh) ||
      !holds(destination, dw, dh))
    return -1;
  tent_job job{int16_t(sh), int16_t(dh), int16_t(sw), int16_t(dw), f.src.base, f.dst.base,
               f.src.row_bytes / 4, int16_t(f.dst.row_bytes / 4), 0, int16_t(dh)};
  // The frame's rows shared out between the cores; each band goes on from where the
  // rows before it leave the source position, so the frame is the one a single
  // band would give.
  const int32_t y0 = tent_first_y(&job, 0);
  const int32_t ystep = int32_t(65536.0 * (double(sh) / double(dh)));
  parallel_rows(dh, dw, [&](int first, int end) {
    tent_job band = job;
    band.first_row = int16_t(first);
    band.end_row = int16_t(end);
    tent_rows(&band, int32_t(uint32_t(y0) + uint32_t(first) * uint32_t(ystep)));
  });
  vid_swap_frames();
  return 0;
}

void vid_tent_rows(const tent_job* job) { tent_rows(job, tent_first_y(job, job->first_row)); }

int16_t vid_sine_setup(GWorldPtr source, const Rect* output, float support) {
  if (!source || !output) return -1;
  win_process_set_status("Initializing video scaler");
  vscle_sin_cleanV();
  free_tables();
  if (sc_sine_setup_h(source, output, support) != 0 ||
      sc_sine_setup_v(source, output, support) != 0) {
    free_tables();
    win_process_set_status("");
    return -1;
  }
  win_process_set_status("");
  g_sine_scaler.ready = 1;
  return 0;
}

int16_t sc_sine_setup_h(GWorldPtr source, const Rect* output, float support) {
  sine_scaler& st = g_sine_scaler;
  int32_t W = gworld_get_width(source), w = rect_width(*output);
  if (W <= 0 || w <= 0) return -1;
  float s = float(w) / float(W), inv = 1.0f / s, offset = (inv - 1.0f) / 2.0f;
  st.table_h = static_cast<sine_entry_h*>(std::calloc(size_t(w), sizeof(sine_entry_h)));
  if (!st.table_h) return -1;
  st.count_h = int16_t(w);
  st.src_width = W;
  float reach = s < 1.0f ? support / s : support;
  for (int32_t i = 0; i < w; ++i) {
    float c = float(i) / s + offset;
    float room = std::floor(c + reach) - std::ceil(c - reach) + 3;
    int32_t* weights = static_cast<int32_t*>(std::calloc(size_t(std::max(room, 1.0f)), 4));
    if (!weights) return -1;
    tap_range r = make_weights(c, s, support, W, false, weights);
    st.table_h[i] = {r.taps, r.first, weights};
  }
  return 0;
}

int16_t sc_sine_setup_v(GWorldPtr source, const Rect* output, float support) {
  sine_scaler& st = g_sine_scaler;
  gworld_pixels p;
  if (!gworld_get_pixels(source, &p)) return -1;
  int32_t H = gworld_get_height(source);
  if (g_vid_field_halved) H /= 2;
  int32_t h = rect_height(*output), stride = p.row_bytes / 4;
  if (H <= 0 || h <= 0) return -1;
  float s = float(h) / float(H), inv = 1.0f / s, offset = (inv - 1.0f) / 2.0f;
  st.table_v = static_cast<sine_entry_v*>(std::calloc(size_t(h), sizeof(sine_entry_v)));
  if (!st.table_v) return -1;
  st.count_v = int16_t(h);
  st.src_height = H;
  st.src_stride = stride;
  float reach = s < 1.0f ? support / s : support;
  size_t room = size_t(int32_t(2 * reach + 3));
  for (int32_t k = 0; k < h; ++k) {
    sine_entry_v& e = st.table_v[k];
    e.offsets = static_cast<int32_t*>(std::calloc(room, 4));
    e.weights = static_cast<int32_t*>(std::calloc(room, 4));
    if (!e.offsets || !e.weights) return -1;
    float c = float(k) / s + offset;
    tap_range r = make_weights(c, s, support, H, true, e.weights);
    e.taps = std::min<uint32_t>(r.taps, uint32_t(room));
    for (uint32_t t = 0; t < e.taps; ++t) e.offsets[t] = (r.first + int32_t(t)) * stride;
  }
  return 0;
}

int16_t vid_scale_sine(GWorldPtr source, GWorldPtr destination, float /*support*/) {
  Rect out = gworld_get_rect(destination);
  if (!source || !destination || !g_sine_scaler.ready) return -1;
  scale_frames f;
  if (!get_frames(source, destination, &f)) return -1;
  const sine_scaler& st = g_sine_scaler;
  int sw = gworld_get_width(source), sh = gworld_get_height(source);
  int ow = rect_width(out), oh = rect_height(out);
  // The tables fit one source shape, stride and output; anything else would read
  // or write outside the frames.
  if (sw != st.src_width || sh < st.src_height || f.src.row_bytes / 4 != st.src_stride ||
      ow != st.count_h || oh != st.count_v || !holds(source, std::max(sw, ow), std::max(sh, oh)) ||
      !holds(destination, std::max(sw, ow), oh))
    return -1;
  vid_sine_pass_v(source, destination);
  Rect mid = Rect{0, 0, int16_t(oh), int16_t(ow)};
  if (gworld_set_rect(source, &mid) != 0) return -1;
  vid_sine_pass_h(destination, source);
  return 0;
}

namespace {

#if !defined(__SSE2__)
// A pixel's four channels as 32-bit lanes, and back: each 16.16 sum shifted down and
// held to 0..255.
vid_i32x4 channels(const uint8_t* p) {
  return vid_i32x4{int32_t(p[0]), int32_t(p[1]), int32_t(p[2]), int32_t(p[3])};
}
void put_channels(uint8_t* out, vid_i32x4 sum) {
  vid_i32x4 v = sum >> 16;
  v = v < 0 ? vid_i32x4{} : v;
  v = v > 255 ? vid_i32x4{255, 255, 255, 255} : v;
  const uint8_t px[4] = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])};
  std::memcpy(out, px, 4);
}
#endif

// How much work a pixel of a pass is, against a copy: half its widest tap count.
template <typename E> int64_t widest(const E* table, int n) {
  uint32_t taps = 2;
  for (int i = 0; i < n; ++i) taps = std::max(taps, table[i].taps);
  return taps / 2;
}

#if defined(__SSE2__)
// Two taps' 16.16 weights split as w = 256 hi + lo (hi fits 16 bits, lo is 0..255), so
// that 16-bit multiplies that add pairs give each channel's w0 p0 + w1 p1 exactly.
struct tap_pair {
  __m128i hi, lo;
  tap_pair(int32_t w0, int32_t w1)
      : hi(_mm_set1_epi32(int32_t(uint32_t(uint16_t(w1 >> 8)) << 16 | uint16_t(w0 >> 8)))),
        lo(_mm_set1_epi32(int32_t(uint32_t(w1 & 0xFF) << 16 | uint32_t(w0 & 0xFF)))) {}
  // `v`: the two pixels' channels interleaved, c0 of the first, c0 of the second, ...
  __m128i sum(__m128i v) const {
    return _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(v, hi), 8), _mm_madd_epi16(v, lo));
  }
};
// One pixel's or two pixels' bytes widened to 16 bits.
inline __m128i widen_one(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}
inline __m128i widen_two(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void put_sum(uint8_t* out, __m128i sum) {
  const __m128i v = _mm_srai_epi32(sum, 16);
  const int32_t px = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
  std::memcpy(out, &px, 4);
}
#endif

}  // namespace

// Both passes work each output row on its own, so the rows are shared out between
// the cores; every sum is the integer sum of the one-row loop.
int16_t vid_sine_pass_v(GWorldPtr source, GWorldPtr destination) {
  scale_frames f;
  if (!get_frames(source, destination, &f)) return 0;
  const sine_scaler& st = g_sine_scaler;
  int width = st.src_width, rows = st.count_v;
  // Each tap's source row is added across the output row in turn, so the rows are
  // read in order rather than a column of taps per pixel.
  parallel_rows(rows, int64_t(width) * widest(st.table_v, rows), [&](int first, int end) {
    thread_local std::vector<int32_t> sums;
    sums.resize(size_t(width) * 4);
    for (int k = first; k < end; ++k) {
      const sine_entry_v& e = st.table_v[k];
      std::fill(sums.begin(), sums.end(), 0);
      uint8_t* out = f.dst.base + size_t(k) * size_t(f.dst.row_bytes);
#if defined(__SSE2__)
      // Two taps' rows at a time (an odd last one with a weight of 0 for its pair).
      for (uint32_t t = 0; t < e.taps; t += 2) {
        const bool pair = t + 1 < e.taps;
        const uint8_t* r0 = f.src.base + size_t(e.offsets[t]) * 4;
        const uint8_t* r1 = pair ? f.src.base + size_t(e.offsets[t + 1]) * 4 : r0;
        const tap_pair w(e.weights[t], pair ? e.weights[t + 1] : 0);
        int x = 0;
        for (; x + 2 <= width; x += 2) {
          const __m128i a = widen_two(r0 + size_t(x) * 4), b = widen_two(r1 + size_t(x) * 4);
          __m128i* sum = reinterpret_cast<__m128i*>(sums.data() + size_t(x) * 4);
          _mm_storeu_si128(sum, _mm_add_epi32(_mm_loadu_si128(sum), w.sum(_mm_unpacklo_epi16(a, b))));
          _mm_storeu_si128(sum + 1, _mm_add_epi32(_mm_loadu_si128(sum + 1), w.sum(_mm_unpackhi_epi16(a, b))));
        }
        if (x < width) {
          __m128i* sum = reinterpret_cast<__m128i*>(sums.data() + size_t(x) * 4);
          const __m128i v = _mm_unpacklo_epi16(widen_one(r0 + size_t(x) * 4), widen_one(r1 + size_t(x) * 4));
          _mm_storeu_si128(sum, _mm_add_epi32(_mm_loadu_si128(sum), w.sum(v)));
        }
      }
      for (int x = 0; x < width; ++x)
        put_sum(out + size_t(x) * 4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.data() + size_t(x) * 4)));
#else
      for (uint32_t t = 0; t < e.taps; ++t) {
        const uint8_t* row = f.src.base + size_t(e.offsets[t]) * 4;
        const int32_t w = e.weights[t];
        for (int x = 0; x < width; ++x) {
          int32_t* sum = sums.data() + size_t(x) * 4;
          vid_store(sum, vid_load<vid_i32x4>(sum) + w * channels(row + size_t(x) * 4));
        }
      }
      for (int x = 0; x < width; ++x) put_channels(out + size_t(x) * 4, vid_load<vid_i32x4>(sums.data() + size_t(x) * 4));
#endif
    }
  });
  return 0;
}

int16_t vid_sine_pass_h(GWorldPtr source, GWorldPtr destination) {
  scale_frames f;
  if (!get_frames(source, destination, &f)) return 0;
  const sine_scaler& st = g_sine_scaler;
  int rows = st.count_v, cols = st.count_h;
  parallel_rows(rows, int64_t(cols) * widest(st.table_h, cols), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* in = f.src.base + size_t(y) * size_t(f.src.row_bytes);
      uint8_t* out = f.dst.base + size_t(y) * size_t(f.dst.row_bytes);
      for (int i = 0; i < cols; ++i, out += 4) {
        const sine_entry_h& e = st.table_h[i];
        const uint8_t* p = in + size_t(e.first) * 4;
#if defined(__SSE2__)
        // Neighbouring taps in pairs: their two pixels' channels interleaved.
        __m128i sum = _mm_setzero_si128();
        uint32_t t = 0;
        for (; t + 2 <= e.taps; t += 2) {
          const __m128i v = widen_two(p + size_t(t) * 4);
          sum = _mm_add_epi32(sum, tap_pair(e.weights[t], e.weights[t + 1]).sum(
                                       _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8))));
        }
        if (t < e.taps)
          sum = _mm_add_epi32(sum, tap_pair(e.weights[t], 0).sum(
                                       _mm_unpacklo_epi16(widen_one(p + size_t(t) * 4), _mm_setzero_si128())));
        put_sum(out, sum);
#else
        vid_i32x4 sum{};
        for (uint32_t t = 0; t < e.taps; ++t) sum += e.weights[t] * channels(p + size_t(t) * 4);
        put_channels(out, sum);
#endif
      }
    }
  });
  return 0;
}

int16_t vscle_sin_cleanV() {
  if (g_sine_scaler.ready) free_tables();
  return 0;
}
