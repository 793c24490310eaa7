// The kept scaler of a conversion slot: reused while the conversion is the same,
// made anew when it is not, including a picture's range.
#include <gtest/gtest.h>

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
  EXPECT_TRUE(codec_scale_frame(slot, f, AV_PIX_FMT_ARGB, 4, SWS_BILINEAR, out.data(), w * 4, w, h, &scratch));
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

}  // namespace
