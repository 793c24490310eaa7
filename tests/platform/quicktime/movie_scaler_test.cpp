// The kept scaler of a conversion slot: reused while the conversion is the same,
// made anew when it is not, including a picture's range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/quicktime/movie_codecs.h"

namespace {

// One A, R, G, B pixel against BT.601 of (Y, U, V), stretched to full range and
// centred, worked in doubles and rounded to nearest: a channel may differ by one
// only where its value lies within `near_half` of a half; such channels are
// counted in `near`.
void expect_bt601(const uint8_t* px, double Y, double U, double V, double near_half, int x, int y, long* near) {
  const double want[3] = {Y + 1.402 * V, Y - 0.3441362862 * U - 0.7141362862 * V, Y + 1.772 * U};
  EXPECT_EQ(px[0], 255);
  for (int c = 0; c < 3; ++c) {
    const double v = std::clamp(want[c], 0.0, 255.0);
    const int d = std::abs(int(px[c + 1]) - int(std::floor(v + 0.5)));
    if (d == 0) continue;
    ++*near;
    EXPECT_LE(d, 1) << x << "," << y << " channel " << c;
    EXPECT_LT(std::fabs(v - std::floor(v) - 0.5), near_half) << x << "," << y << " channel " << c;
  }
}

// A planar 4:2:0 picture whose values differ between the two ranges' readings.
AVFrame* picture(AVPixelFormat format, int w, int h) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f, 0) < 0) return f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(4 + (x * 3 + y * 5) % 248);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = uint8_t(8 + x * 7);
      f->data[2][y * f->linesize[2] + x] = uint8_t(240 - y * 9);
    }
  return f;
}

std::vector<uint8_t> converted(SwsContext** slot, const AVFrame* f) {
  const int w = f->width, h = f->height;
  std::vector<uint8_t> out(size_t(w) * h * 4), scratch;
  EXPECT_TRUE(
      codec_scale_frame(slot, f, AV_PIX_FMT_ARGB, 4, SWS_BILINEAR, out.data(), w * 4, out.size(), w, h, &scratch));
  return out;
}

std::vector<uint8_t> fresh(const AVFrame* f) {
  SwsContext* slot = nullptr;
  std::vector<uint8_t> out = converted(&slot, f);
  sws_freeContext(slot);
  return out;
}

// Small and large (where limited pictures convert on several threads and
// full-range ones on one).
TEST(ScalerSlot, KeptForTheSameConversionAndMadeAgainForAnotherRange) {
  codec_quiet_logs();
  for (auto size : {std::pair<int, int>{64, 32}, {640, 480}}) {
  SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
  AVFrame* full = picture(AV_PIX_FMT_YUVJ420P, size.first, size.second);
  AVFrame* limited = picture(AV_PIX_FMT_YUV420P, size.first, size.second);
  ASSERT_TRUE(full->data[0] && limited->data[0]);
  const std::vector<uint8_t> want_full = fresh(full), want_limited = fresh(limited);
  ASSERT_NE(want_full, want_limited);
  struct step {
    const AVFrame* frame;
    const std::vector<uint8_t>* want;
    bool kept;  // the slot's scaler from the step before serves again
  };
  const step steps[] = {{full, &want_full, false},     {full, &want_full, true},  {limited, &want_limited, false},
                        {limited, &want_limited, true}, {full, &want_full, false}, {full, &want_full, true}};
  SwsContext* slot = nullptr;
  for (size_t i = 0; i < sizeof steps / sizeof *steps; ++i) {
    SwsContext* before = slot;
    EXPECT_EQ(converted(&slot, steps[i].frame), *steps[i].want) << "step " << i;
    if (steps[i].kept) EXPECT_EQ(slot, before) << "step " << i;
  }
  sws_freeContext(slot);
  av_frame_free(&full);
  av_frame_free(&limited);
  }
}

// A conversion writes only the rows it is given room for: into an exact buffer
// (followed by a guard) and into one with room past its rows, the same pixels,
// the guard untouched. Packed 24-bit sources into ARGB write each pixel a byte
// on; widths of whole 64-byte rows are the ones written in place.
TEST(ScalerSlot, WritesNothingPastTheRoomItIsGiven) {
  codec_quiet_logs();
  struct conversion {
    AVPixelFormat from;
    int w, h;
  };
  const conversion cases[] = {{AV_PIX_FMT_RGB24, 16, 12},  {AV_PIX_FMT_RGB24, 320, 240}, {AV_PIX_FMT_BGR24, 32, 24},
                              {AV_PIX_FMT_RGB24, 33, 7},   {AV_PIX_FMT_YUV420P, 64, 32}, {AV_PIX_FMT_YUV420P, 640, 480}};
  for (const conversion& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    AVFrame* f = av_frame_alloc();
    f->format = c.from;
    f->width = c.w;
    f->height = c.h;
    ASSERT_GE(av_frame_get_buffer(f, 0), 0);
    for (int p = 0; p < 3 && f->data[p]; ++p)
      for (int y = 0; y < (p ? (c.h + 1) / 2 : c.h); ++y)
        for (int x = 0; x < f->linesize[p]; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(x * 7 + y * 13 + p * 50);
    const size_t bytes = size_t(c.w) * c.h * 4;
    constexpr size_t kGuard = 128;
    std::vector<uint8_t> exact(bytes + kGuard, 0x5A), roomy(bytes + kGuard, 0x5A), scratch;
    SwsContext* slot = nullptr;
    EXPECT_TRUE(codec_scale_frame(&slot, f, AV_PIX_FMT_ARGB, 4, SWS_BILINEAR, exact.data(), c.w * 4, bytes, c.w, c.h,
                                  &scratch));
    EXPECT_TRUE(codec_scale_frame(&slot, f, AV_PIX_FMT_ARGB, 4, SWS_BILINEAR, roomy.data(), c.w * 4, roomy.size(),
                                  c.w, c.h, &scratch));
    EXPECT_EQ(std::count(exact.begin() + long(bytes), exact.end(), 0x5A), long(kGuard)) << "written past its room";
    EXPECT_TRUE(std::equal(exact.begin(), exact.begin() + long(bytes), roomy.begin()));
    sws_freeContext(slot);
    av_frame_free(&f);
  }
}

// 4:2:0 into ARGB at its own size: each channel BT.601 worked in doubles and
// rounded to nearest, each chroma sample on its own 2x2 pixels, in both ranges
// and at odd sizes; the coefficients' own rounding may move a value lying within
// a few thousandths of a half.
TEST(ScalerSlot, FourTwoZeroIntoArgbRoundsEachChannelToNearest) {
  codec_quiet_logs();
  for (int lanes : {0, 16})
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P})
    for (auto size : {std::pair<int, int>{33, 17}, {640, 480}}) {
      const int w = size.first, h = size.second;
      SCOPED_TRACE(std::to_string(format) + " " + std::to_string(w) + "x" + std::to_string(h) + " lanes " +
                   std::to_string(lanes));
      codec_rgb_to_yuv420_set_lanes(lanes);
      AVFrame* f = av_frame_alloc();
      f->format = format;
      f->width = w;
      f->height = h;
      ASSERT_GE(av_frame_get_buffer(f, 0), 0);
      uint32_t seed = 12345;
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? (h + 1) / 2 : h); ++y)
          for (int x = 0; x < (p ? (w + 1) / 2 : w); ++x) {
            seed = seed * 1664525u + 1013904223u;
            f->data[p][y * f->linesize[p] + x] = uint8_t(seed >> 24);
          }
      std::vector<uint8_t> out(size_t(w) * h * 4), scratch;
      SwsContext* slot = nullptr;
      ASSERT_TRUE(codec_scale_frame(&slot, f, AV_PIX_FMT_ARGB, 4, SWS_BICUBIC, out.data(), w * 4, out.size(), w, h,
                                    &scratch));
      sws_freeContext(slot);
      const bool full = format == AV_PIX_FMT_YUVJ420P;
      const double ys = full ? 1 : 255.0 / 219, cs = full ? 1 : 255.0 / 224, y0 = full ? 0 : 16;
      long near = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double Y = (f->data[0][y * f->linesize[0] + x] - y0) * ys;
          const double U = (f->data[1][(y / 2) * f->linesize[1] + x / 2] - 128) * cs;
          const double V = (f->data[2][(y / 2) * f->linesize[2] + x / 2] - 128) * cs;
          expect_bt601(&out[(size_t(y) * w + x) * 4], Y, U, V, 0.005, x, y, &near);
        }
      EXPECT_LE(near, long(w) * h * 3 / 1000 + 4);
      av_frame_free(&f);
    }
  codec_rgb_to_yuv420_set_lanes(0);
}

// A 4:2:0 frame of pseudo-random planes from `seed`; with `extremes`, one sample
// in five black or white, which the conversion's clamping has to meet.
AVFrame* random_420_frame(AVPixelFormat format, int width, int height, uint32_t seed, bool extremes) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? height / 2 : height); ++y)
      for (int x = 0; x < (p ? width / 2 : width); ++x) {
        seed = seed * 1664525u + 1013904223u;
        f->data[p][y * f->linesize[p] + x] =
            extremes && seed % 5 == 0 ? uint8_t(seed >> 31) * 255 : uint8_t(seed >> 24);
      }
  return f;
}

// 4:2:0 reduced into ARGB: each plane's exact area average (the chroma over the
// same areas of the picture), worked in doubles and turned into BT.601 pixels,
// rounded to nearest, in both ranges, both lanes, at whole and uneven ratios and
// with one axis kept; only values within a tenth of a half may round the other
// way (the averages are kept to 1/16 of a level, which the conversion weighs up
// to 2.0 times).
TEST(ScalerSlot, FourTwoZeroReducedIsEachPlanesAreaAverage) {
  codec_quiet_logs();
  auto average = [](const uint8_t* plane, int stride, int sw, int sh, int dw, int dh, double x, double y) {
    const double x0 = x * sw / dw, x1 = (x + 1) * sw / dw, y0 = y * sh / dh, y1 = (y + 1) * sh / dh;
    double sum = 0;
    for (int j = int(y0); j < sh && j < y1; ++j)
      for (int i = int(x0); i < sw && i < x1; ++i)
        sum += plane[j * stride + i] * (std::min(x1, i + 1.0) - std::max(x0, double(i))) *
               (std::min(y1, j + 1.0) - std::max(y0, double(j)));
    return sum / ((x1 - x0) * (y1 - y0));
  };
  struct size_case {
    int sw, sh, dw, dh;
  } sizes[] = {{96, 54, 32, 18}, {100, 60, 33, 29}, {64, 48, 64, 36}, {120, 90, 47, 90}};
  for (int lanes : {0, 16})
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P})
      for (const size_case& c : sizes) {
        SCOPED_TRACE(std::to_string(format) + " " + std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh) + " lanes " + std::to_string(lanes));
        codec_rgb_to_yuv420_set_lanes(lanes);
        AVFrame* f = random_420_frame(format, c.sw, c.sh, 777, false);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> out(size_t(c.dw) * c.dh * 4);
        SwsContext* slot = nullptr;
        codec_reduction r;
        ASSERT_TRUE(codec_reduce_frame(&slot, &r, f, out.data(), c.dw * 4, c.dw, c.dh));
        sws_freeContext(slot);
        const bool full = format == AV_PIX_FMT_YUVJ420P;
        const double ys = full ? 1 : 255.0 / 219, cs = full ? 1 : 255.0 / 224, y0 = full ? 0 : 16;
        long near = 0;
        for (int y = 0; y < c.dh; ++y)
          for (int x = 0; x < c.dw; ++x) {
            const double Y = (average(f->data[0], f->linesize[0], c.sw, c.sh, c.dw, c.dh, x, y) - y0) * ys;
            const double U = (average(f->data[1], f->linesize[1], c.sw / 2, c.sh / 2, c.dw, c.dh, x, y) - 128) * cs;
            const double V = (average(f->data[2], f->linesize[2], c.sw / 2, c.sh / 2, c.dw, c.dh, x, y) - 128) * cs;
            expect_bt601(&out[(size_t(y) * c.dw + x) * 4], Y, U, V, 0.11, x, y, &near);
          }
        EXPECT_LE(near, long(c.dw) * c.dh * 3 / 20 + 4);
        av_frame_free(&f);
      }
  codec_rgb_to_yuv420_set_lanes(0);
}

// The wide lanes pick each output's columns by permutes, the narrow ones sum them
// one output at a time: the same bytes at whole ratios (2:1, 3:1), 3:2, uneven
// ones, and one axis kept, with odd output sizes that leave a tail, in both ranges.
TEST(ScalerSlot, FourTwoZeroReducedIsTheSameInEveryLaneWidth) {
  codec_quiet_logs();
  struct size_case {
    int sw, sh, dw, dh;
  } sizes[] = {{192, 108, 64, 48}, {128, 72, 64, 48}, {192, 108, 128, 72}, {100, 60, 75, 45}, {130, 40, 43, 40}};
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P})
    for (const size_case& c : sizes) {
      SCOPED_TRACE(std::to_string(format) + " " + std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                   std::to_string(c.dw) + "x" + std::to_string(c.dh));
      AVFrame* f = random_420_frame(format, c.sw, c.sh, 4242, true);
      ASSERT_NE(f, nullptr);
      std::vector<uint8_t> out[2];
      for (int lanes : {0, 16}) {
        codec_rgb_to_yuv420_set_lanes(lanes);
        std::vector<uint8_t>& o = out[lanes ? 1 : 0];
        o.assign(size_t(c.dw) * c.dh * 4, 0);
        SwsContext* slot = nullptr;
        codec_reduction r;
        ASSERT_TRUE(codec_reduce_frame(&slot, &r, f, o.data(), c.dw * 4, c.dw, c.dh));
        EXPECT_EQ(slot, nullptr);  // the planes' own average, not the scaler
        sws_freeContext(slot);
      }
      EXPECT_TRUE(out[0] == out[1]);
      av_frame_free(&f);
    }
  codec_rgb_to_yuv420_set_lanes(0);
}

}  // namespace
