// The colour a decoded 4:2:0 picture keeps on its way through the program's 32-bit
// pixels and back to an encoder's 4:2:0: no more lost than in the codec library's
// own 4:2:0 -> RGB32 -> 4:2:0 round trip (its default bicubic scaler both ways) on
// the same frames, plane by plane, and no level gained or lost on average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "movie_fixtures.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movie_model.h"
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

constexpr int W = 640, H = 480;

struct plane_error {
  double squares = 0, sum = 0;
  size_t count = 0;
  void add(const uint8_t* got, int got_stride, const uint8_t* want, int want_stride, int w, int h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int d = int(got[y * got_stride + x]) - int(want[y * want_stride + x]);
        squares += double(d) * d;
        sum += d;
      }
    count += size_t(w) * size_t(h);
  }
  double psnr() const { return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(count) / squares); }
  double bias() const { return sum / double(count); }
};

// Each plane of `got` against the reference picture (planar 4:2:0, tightly packed).
void add_frame(plane_error* e, const AVFrame* got, const uint8_t* want) {
  const uint8_t* planes[3] = {want, want + W * H, want + W * H + (W / 2) * (H / 2)};
  for (int p = 0; p < 3; ++p) {
    const int w = p ? W / 2 : W, h = p ? H / 2 : H;
    e[p].add(got->data[p], got->linesize[p], planes[p], w, w, h);
  }
}

AVFrame* yuv_frame(int w = W, int h = H) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  EXPECT_GE(av_frame_get_buffer(f, 0), 0);
  return f;
}

TEST(ColourRoundTrip, LosesNoMoreThanTheLibrarysOwnAndKeepsTheLevels) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  codec_quiet_logs();
  struct source {
    const char* name;
    const char* input;
    bool in_gamut;  // made from 32-bit colours, so none is clipped on the way
  };
  // A pattern of hard edges and a smooth, saturated picture.
  const source sources[] = {{"rt_pattern.mp4", "testsrc2=size=640x480:rate=10:duration=0.5", true},
                            {"rt_smooth.mp4", "mandelbrot=size=640x480:rate=10:end_pts=0.5", false}};
  for (const source& src : sources) {
    SCOPED_TRACE(src.name);
    const std::string path =
        make(src.name, std::string("-f lavfi -i ") + src.input + " -t 0.5 -c:v libx264 -qp 10 -pix_fmt yuv420p");
    std::string raw;
    test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) + " -f rawvideo -pix_fmt yuv420p -",
                  &raw);
    const size_t frame_bytes = size_t(W) * H * 3 / 2;
    ASSERT_GE(raw.size(), frame_bytes);
    const size_t frames = raw.size() / frame_bytes;
    Movie m = nullptr;
    ASSERT_EQ(open_movie(path, &m), noErr);
    Track t = find_track(m, VideoMediaType);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> argb(size_t(W) * H * 4);
    AVFrame* ours = yuv_frame();
    AVFrame* theirs = yuv_frame();
    AVFrame* rgb = av_frame_alloc();
    rgb->format = AV_PIX_FMT_RGB32;
    rgb->width = W;
    rgb->height = H;
    ASSERT_GE(av_frame_get_buffer(rgb, 0), 0);
    // The encoder's conversion: the library's scaler as the encoders make it, or
    // the integer form that gives its bytes.
    SwsContext* to_encoder = codec_encoder_scaler(W, H, AV_PIX_FMT_YUV420P);
    ASSERT_NE(to_encoder, nullptr);
    const bool integer = codec_rgb_to_yuv420_agrees(to_encoder, W, H, false);
    SwsContext* down = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr,
                                      nullptr);
    SwsContext* up = sws_getContext(W, H, AV_PIX_FMT_RGB32, W, H, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                    nullptr);
    plane_error e_ours[3], e_lib[3];
    const TimeScale ts = GetMovieTimeScale(m);
    for (size_t k = 0; k < frames; ++k) {
      const uint8_t* want = reinterpret_cast<const uint8_t*>(raw.data()) + k * frame_bytes;
      ASSERT_EQ(track_decode_frame(t, TimeValue((double(k) + 0.5) * ts / 10), argb_surface{argb.data(), W, H, W * 4}),
                noErr);
      if (integer)
        codec_rgb_to_yuv420(argb.data(), W * 4, W, H, false, ours);
      else
        ASSERT_TRUE(codec_frame_scale(to_encoder, argb.data(), W * 4, AV_PIX_FMT_0RGB, W, H, ours));
      add_frame(e_ours, ours, want);
      const uint8_t* planes[3] = {want, want + W * H, want + W * H + (W / 2) * (H / 2)};
      const int strides[3] = {W, W / 2, W / 2};
      sws_scale(down, planes, strides, 0, H, rgb->data, rgb->linesize);
      sws_scale(up, rgb->data, rgb->linesize, 0, H, theirs->data, theirs->linesize);
      add_frame(e_lib, theirs, want);
    }
    const char* names[3] = {"Y", "U", "V"};
    for (int p = 0; p < 3; ++p) {
      std::printf("%s %s: ours %.2f dB bias %+.3f, library %.2f dB bias %+.3f\n", src.name, names[p], e_ours[p].psnr(),
                  e_ours[p].bias(), e_lib[p].psnr(), e_lib[p].bias());
      EXPECT_GE(e_ours[p].psnr(), e_lib[p].psnr() - 0.05) << names[p];
      // Colours outside what 32-bit pixels hold are clipped on the way, which moves
      // the saturated picture's levels (the library's by up to a level): there,
      // no further than the library's own.
      if (src.in_gamut)
        EXPECT_LT(std::fabs(e_ours[p].bias()), 0.1) << names[p];
      else
        EXPECT_LE(std::fabs(e_ours[p].bias()), std::max(0.1, std::fabs(e_lib[p].bias()))) << names[p];
    }
    sws_freeContext(down);
    sws_freeContext(up);
    sws_freeContext(to_encoder);
    av_frame_free(&ours);
    av_frame_free(&theirs);
    av_frame_free(&rgb);
    DisposeMovie(m);
  }
}

// The exporters' conversion of a picture of 32-bit pixels to 4:2:0, against the
// source's 4:2:0 picture scaled to the same size by the library (what its scale
// filter gives): a picture kept at its size gets its chroma back as the encoders'
// area average gives it, and a reduced one (scaled in 32-bit pixels by an area
// average, as the system scaler does) keeps its chroma edges, where the area
// average of the reduced picture smears them.
TEST(ColourRoundTrip, ExportersKeepTheChromaOfPicturesKeptAtTheirSizeAndOfScaledOnes) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  codec_quiet_logs();
  const std::string path = make("rt_export.mp4", "-f lavfi -i testsrc=size=640x480:rate=10:duration=0.3 -t 0.3 "
                                                 "-c:v libx264 -qp 10 -pix_fmt yuv420p");
  std::string raw;
  test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) + " -f rawvideo -pix_fmt yuv420p -", &raw);
  const size_t frame_bytes = size_t(W) * H * 3 / 2;
  ASSERT_GE(raw.size(), frame_bytes);
  Movie m = nullptr;
  ASSERT_EQ(open_movie(path, &m), noErr);
  Track t = find_track(m, VideoMediaType);
  ASSERT_NE(t, nullptr);
  std::vector<uint8_t> argb(size_t(W) * H * 4);
  ASSERT_EQ(track_decode_frame(t, TimeValue(0.05 * GetMovieTimeScale(m)), argb_surface{argb.data(), W, H, W * 4}),
            noErr);
  const uint8_t* source = reinterpret_cast<const uint8_t*>(raw.data());
  struct size_case {
    int w, h;
    double gain_db;  // over the encoders' area average, in each chroma plane
  };
  const size_case cases[] = {{W, H, 0}, {352, 240, 6}, {192, 144, 6}};
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // The source as the library scales it, and the decoded picture reduced.
    AVFrame* want = yuv_frame(c.w, c.h);
    SwsContext* ref = sws_getContext(W, H, AV_PIX_FMT_YUV420P, c.w, c.h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
    const uint8_t* planes[3] = {source, source + W * H, source + W * H + (W / 2) * (H / 2)};
    const int strides[3] = {W, W / 2, W / 2};
    sws_scale(ref, planes, strides, 0, H, want->data, want->linesize);
    std::vector<uint8_t> pixels(size_t(c.w) * c.h * 4);
    SwsContext* reduce = sws_getContext(W, H, AV_PIX_FMT_ARGB, c.w, c.h, AV_PIX_FMT_ARGB, SWS_AREA, nullptr, nullptr,
                                        nullptr);
    const uint8_t* from[1] = {argb.data()};
    const int from_stride[1] = {W * 4};
    uint8_t* to[1] = {pixels.data()};
    const int to_stride[1] = {c.w * 4};
    sws_scale(reduce, from, from_stride, 0, H, to, to_stride);
    AVFrame* ours = yuv_frame(c.w, c.h);
    AVFrame* area = yuv_frame(c.w, c.h);
    codec_picture_converter convert;
    ASSERT_TRUE(convert.convert(pixels.data(), c.w * 4, AV_PIX_FMT_ARGB, c.w, c.h, ours));
    SwsContext* encoders = codec_encoder_scaler(c.w, c.h, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(codec_frame_scale(encoders, pixels.data(), c.w * 4, AV_PIX_FMT_0RGB, c.w, c.h, area));
    for (int p = 1; p < 3; ++p) {
      plane_error e_ours, e_area;
      e_ours.add(ours->data[p], ours->linesize[p], want->data[p], want->linesize[p], c.w / 2, c.h / 2);
      e_area.add(area->data[p], area->linesize[p], want->data[p], want->linesize[p], c.w / 2, c.h / 2);
      std::printf("%dx%d %s: ours %.2f dB, area average %.2f dB\n", c.w, c.h, p == 1 ? "U" : "V", e_ours.psnr(),
                  e_area.psnr());
      EXPECT_GE(e_ours.psnr(), e_area.psnr() + c.gain_db - 0.05) << "plane " << p;
    }
    sws_freeContext(ref);
    sws_freeContext(reduce);
    sws_freeContext(encoders);
    av_frame_free(&want);
    av_frame_free(&ours);
    av_frame_free(&area);
  }
  DisposeMovie(m);
}

}  // namespace
