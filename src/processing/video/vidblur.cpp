// Blur, gaussian and unsharp filters.
#include "processing/video/vidblur.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/bytes.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/trace.h"

namespace {

// A 16.16 weighted channel sum to a channel value.
inline uint8_t fixed_channel(int32_t s) { return s > 0xFF0000 ? 255 : uint8_t(s >> 16); }

// The least sum a span's taps may have before they are normalised. With a large
// amount at a small radius the sampled gaussian sums to more than 1 and the span's
// sum, 1 + scale x (gaussian sum - 1), falls towards 0 or below; there the amount is
// limited for that span so that normalising never scales the taps without bound.
constexpr float kMinKernelSum = 0.05f;

// The taps of all spans lie back to back in weights, in output order. A span holds only its first
// source index and its count, so a reader must walk the spans from 0 without skipping one.
struct conv_tables {
  std::vector<float> weights;
  std::vector<conv_span> spans;
};

// Builds one normalised span per output position, with r / 2 as the gaussian's standard deviation.
// Answers false when memory runs out.
bool build_tables(conv_tables* t, int length, float r, float n, float scale, float centre) {
  try {
    t->spans.resize(size_t(std::max(length, 0)));
    t->weights.clear();
    t->weights.reserve(size_t(std::max(length, 0)) * size_t(2 * n + 1));
    for (int i = 0; i < length; ++i) {
      // The window is cut at the picture's edges, so spans there have fewer taps: with r = 2,
      // position 10 uses 8 to 12 but position 0 only 0 to 2.
      int lo = std::max(0, int(float(i) - (r - 0.5f)));
      int hi = std::min(length - 1, int(float(i) + (r + 0.5f)));
      float g_sum = 0.0f;
      for (int j = lo; j <= hi; ++j) g_sum += gauss_value(float(std::abs(i - j)), r / 2);
      float k = scale, c = centre;
      if (1.0f + scale * (g_sum - 1.0f) < kMinKernelSum) {
        // Solves 1 + k x (g_sum - 1) = kMinKernelSum. With g_sum 1.5 and scale -3 the sum would be
        // -0.5; k becomes -1.9 and c 2.9, which sum to 0.05. The divisor can't be 0 here, since a
        // g_sum of 1 gives a sum of 1 and fails the test.
        k = (kMinKernelSum - 1.0f) / (g_sum - 1.0f);
        c = 1.0f - k;
      }
      size_t start = t->weights.size();
      float sum = 0.0f;
      for (int j = lo; j <= hi; ++j) {
        float w = k * gauss_value(float(std::abs(i - j)), r / 2);
        if (j == i) w += c;
        t->weights.push_back(w);
        sum += w;
      }
      // Dividing by the sum makes each span total 1, so flat areas keep their level and the
      // shortened spans at the edges don't darken the picture.
      for (size_t q = start; q < t->weights.size(); ++q) t->weights[q] /= sum;
      t->spans[size_t(i)] = conv_span{int16_t(lo), hi - lo + 1};
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A float sum to a channel, truncated toward zero; bounded first so that no sum
// is out of an integer's range.
inline int32_t float_channel(float s) { return int32_t(std::clamp(s, -1.0f, 256.0f)); }

// Big-endian order puts red, green and blue in bytes 1 to 3, where the filters read them, and the
// zero top byte of pixel_pack_rgb in byte 0.
inline void put_pixel(uint8_t* p, uint32_t v) { bytes_put_u32be(p, v); }

// gaussian and unsharp: kernel = scale x gaussian + centre x impulse per direction.
int16_t separable(GWorldPtr source, GWorldPtr destination, float r, float scale, float centre,
                  const char* h1, const char* h2, const char* v1, const char* v2) {
  // Opened here only for the width and height that size the tables; convolute opens both frames
  // itself.
  vf_frame d;
  if (!vf_open(destination, &d)) return -1;
  // Taken before the radius is limited, and used only to reserve room for the weights.
  float n = float(int(r + 0.5f));
  // Bounds the cost: a span has at most 11 taps.
  if (r > 5.0f) r = 5.0f;
  conv_tables h, v;
  trace_msg(h1);
  bool ok = build_tables(&h, d.width, r, n, scale, centre);
  trace_msg(h2);
  if (!ok) return -1;
  trace_msg(v1);
  ok = build_tables(&v, d.height, r, n, scale, centre);
  if (v2) trace_msg(v2);
  if (!ok) return -1;
  return convolute(source, destination, h.weights.data(), h.spans.data(), v.weights.data(),
                   v.spans.data());
}

}  // namespace

// The normal density at distance x for standard deviation s, which must not be 0; the filters
// return early for a radius of 0 or less.
float gauss_value(float x, float s) {
  double sd = s;
  return float(std::exp(-double(x) * double(x) / (2.0 * sd * sd)) / (sd * std::sqrt(2.0 * M_PI)));
}

uint32_t pixel_pack_rgb(int32_t red, int32_t green, int32_t blue) {
  auto c = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
  return (c(red) << 16) | (c(green) << 8) | c(blue);
}

// Each pixel is mixed with its right, lower and lower-right neighbours, so the scan never reads a
// pixel it has already passed. At the last column or row the pixel stands in for the missing
// neighbour.
int16_t video_filter_blur(GWorldPtr source, GWorldPtr destination) {
  vf_frame s, d;
  if (!vf_open(destination, &d) || !vf_open(source, &s, destination)) return -1;
  int32_t wc, ws, wd;  // centre, side (right and below), diagonal
  if (g_proc_setting.blur_kind() == 1) {
    wc = 0xC000, ws = 0x1999, wd = 0x0CCC;
  } else {
    // Either set, with the side weight counted twice, sums to just under 0x10000, so a result
    // can't exceed 255. Here a centre of 200 among neighbours of 100 gives 149.
    wc = 0x8000, ws = 0x3333, wd = 0x1999;
  }
  trace_msg("1video_filter_blur");
  int w = s.width, h = s.height;
  for (int y = 0; y < h; ++y) {
    int yb = y + 1 < h ? y + 1 : y;
    for (int x = 0; x < w; ++x) {
      int xr = x + 1 < w ? x + 1 : x;
      const uint8_t *c = s.px(x, y), *r = s.px(xr, y), *b = s.px(x, yb), *dg = s.px(xr, yb);
      uint8_t* o = d.px(x, y);
      o[0] = 0;
      for (int k = 1; k < 4; ++k)
        o[k] = fixed_channel(wc * c[k] + ws * (r[k] + b[k]) + wd * dg[k]);
    }
  }
  return 0;
}

// A 3 x 3 blur that repeats edge pixels. It reads neighbours above and to the left that the scan
// has passed, so the two frames must not share pixels.
int16_t vidblur_good_extreme(GWorldPtr source, GWorldPtr destination) {
  vf_frame s, d;
  if (!vf_open(destination, &d) || !vf_open(source, &s, destination)) return -1;
  constexpr int32_t wc = 0x28F5, ws = 0x23D7, wk = 0x11EB;  // centre, sides, corners
  int w = s.width, h = s.height;
  for (int y = 0; y < h; ++y) {
    int yu = y > 0 ? y - 1 : y, yd = y + 1 < h ? y + 1 : y;
    for (int x = 0; x < w; ++x) {
      int xl = x > 0 ? x - 1 : x, xr = x + 1 < w ? x + 1 : x;
      uint8_t* o = d.px(x, y);
      o[0] = 0;
      for (int k = 1; k < 4; ++k) {
        int32_t sides = s.px(x, yu)[k] + s.px(x, yd)[k] + s.px(xl, y)[k] + s.px(xr, y)[k];
        int32_t corners = s.px(xl, yu)[k] + s.px(xr, yu)[k] + s.px(xl, yd)[k] + s.px(xr, yd)[k];
        o[k] = fixed_channel(wc * s.px(x, y)[k] + ws * sides + wk * corners);
      }
    }
  }
  return 0;
}

// The result ends up in source, with destination as the work frame for the horizontal pass. A
// radius of 0 or less therefore leaves both untouched and still answers 0.
int16_t gaussian(GWorldPtr source, GWorldPtr destination) {
  if (!source || !destination) return -1;
  float r = g_proc_setting.gauss_radius();
  // Percent to fraction: an amount of 40 mixes 0.4 of the gaussian with 0.6 of the original pixel.
  float a = g_proc_setting.gauss_amount() * 0.01f;
  if (r <= 0.0f) return 0;
  trace_scope scope("gaussian");
  return separable(source, destination, r, a, 1.0f - a, "H-gaussian1", "H-gaussian2",
                   "V-gaussian1", "V-gaussian2");
}

int16_t unsharp(GWorldPtr source, GWorldPtr destination) {
  if (!source || !destination) return -1;
  float r = g_proc_setting.unsharp_radius();
  float a = g_proc_setting.unsharp_amount() * 0.01f;
  if (r <= 0.0f || a <= 0.0f) return 0;
  trace_scope scope("unsharp");
  // The negative gaussian and the raised centre amount to pixel + a x (pixel - blurred): with a =
  // 0.5, a pixel of 100 over a blurred 80 becomes 110, before normalising. The result is again
  // left in source.
  return separable(source, destination, r, -a, 1.0f + a, "H-unsharp1", "H-unsharp2",
                   "V-unsharp1", nullptr);
}

int16_t convolute(GWorldPtr source, GWorldPtr destination, const float* h_weights,
                  const conv_span* h_spans, const float* v_weights, const conv_span* v_spans) {
  vf_frame s, d;
  if (!vf_open(source, &s) || !vf_open(destination, &d, source)) return -1;
  trace_msg("convolute");
  int w = d.width, h = d.height;
  for (int y = 0; y < h; ++y) {
    // Rewound for each row, then moved on by the inner loop through all spans, so it meets each
    // column's taps in step.
    const float* wt = h_weights;
    for (int x = 0; x < w; ++x) {
      float sr = 0.0f, sg = 0.0f, sb = 0.0f;
      for (int32_t k = 0; k < h_spans[x].count; ++k, ++wt) {
        const uint8_t* p = s.px(h_spans[x].first + k, y);
        sr += *wt * p[1], sg += *wt * p[2], sb += *wt * p[3];
      }
      // The first pass is already clamped and cut to 8 bits, so the vertical pass starts from
      // whole values of 0 to 255.
      put_pixel(d.px(x, y), pixel_pack_rgb(float_channel(sr), float_channel(sg), float_channel(sb)));
    }
  }
  trace_msg("convolute-v");
  for (int x = 0; x < w; ++x) {
    const float* wt = v_weights;
    for (int y = 0; y < h; ++y) {
      float sr = 0.0f, sg = 0.0f, sb = 0.0f;
      for (int32_t k = 0; k < v_spans[y].count; ++k, ++wt) {
        const uint8_t* p = d.px(x, v_spans[y].first + k);
        sr += *wt * p[1], sg += *wt * p[2], sb += *wt * p[3];
      }
      // Writing back over source is possible because this pass reads only destination, which needs
      // the horizontal pass finished for all rows first.
      put_pixel(s.px(x, y), pixel_pack_rgb(float_channel(sr), float_channel(sg), float_channel(sb)));
    }
  }
  return 0;
}
