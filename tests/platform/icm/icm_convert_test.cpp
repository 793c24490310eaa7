// A frame's conversion to the encoder's format: on several threads when the frame
// is large enough for the worker pool the encoder must be given the same pictures
// as when one thread converts the whole frame, and the integer conversion to 4:2:0
// must give the library scaler's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/bytes.h"
#include "platform/parallel.h"
#include "platform/quicktime/icm.h"
#include "platform/quicktime/movie_codecs.h"
#include "icm_sequence.h"
#include "support/test_pattern.h"

namespace {

struct convert_case {
  const char* type;
  int depth, width, height;
  // Bytes: the codec's bitstream does not follow the worker count at this size.
  // Pictures: slices change the bitstream, so the decoded frames are compared.
  bool bytes;
};

const convert_case kCases[] = {
    {"mp4v", 24, 320, 240, true},    // 4:2:0, one slice and one thread at this size
    {"SVQ1", 24, 352, 288, true},    // 4:1:0: slices on four-row boundaries
    {"SVQ1", 24, 368, 292, true},    // a last slice shorter than the others
    {"cvid", 24, 400, 300, true},    // packed rgb
    {"raw ", 16, 400, 300, true},    // 5-5-5
    {"raw ", 24, 400, 300, true},
    {"jpeg", 24, 640, 480, false},   // full-range 4:2:0, sliced
    {"jpeg", 24, 1280, 720, false},
    {"jpeg", 24, 642, 361, false},   // an odd height
};

void draw(GWorldPtr g, int w, int h, int n) {
  paint_pixels(g, w, h, [&](int x, int y, uint8_t* p) {
    p[0] = 0;
    test_pattern::pixel(x * test_pattern::kWidth / w, y * test_pattern::kHeight / h, n, p + 1);
    p[1] = uint8_t(p[1] ^ ((x * 7 + y * 13) & 15));  // detail in every row
  });
}

void compress(const convert_case& c, int workers, coded_sequence* out) {
  parallel_set_workers(workers);
  compress_sequence(bytes_get_u32be(reinterpret_cast<const uint8_t*>(c.type)), c.depth, c.width, c.height, 4, draw,
                    out);
  parallel_set_workers(0);
}

// The frames as one thread decodes them.
std::vector<std::string> decode(const convert_case& c, const coded_sequence& in) {
  parallel_set_workers(1);
  std::vector<std::string> pictures = decompress_sequence(in, c.width, c.height, 32, false);
  parallel_set_workers(0);
  return pictures;
}

TEST(CompressConversion, ThreadsGiveTheEncoderThePicturesOneThreadGives) {
  for (const convert_case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    coded_sequence whole, banded;
    compress(c, 1, &whole);
    compress(c, 8, &banded);
    ASSERT_EQ(banded.frames.size(), whole.frames.size());
    if (c.bytes) {
      for (size_t n = 0; n < whole.frames.size(); ++n) EXPECT_TRUE(banded.frames[n] == whole.frames[n]) << "frame " << n;
    } else {
      const auto a = decode(c, whole), b = decode(c, banded);
      for (size_t n = 0; n < a.size(); ++n) EXPECT_TRUE(a[n] == b[n]) << "frame " << n;
    }
  }
}

}  // namespace

namespace {

struct yuv_case {
  int width, height;
  bool full;
};

const yuv_case kYuvCases[] = {
    {16, 16, false},   {16, 16, true},    {18, 22, false},    {34, 20, true},     {176, 144, false},
    {320, 240, false}, {320, 240, true},  {640, 480, false},  {640, 480, true},   {648, 486, false},
    {642, 362, true},  {1280, 720, false}, {1280, 720, true}, {1920, 1080, false},
};

// Noise over every level and alpha byte, runs of black and white, and saturated
// primaries: the clipped ends of both ranges.
std::vector<uint8_t> varied_frame(int w, int h, uint32_t seed) {
  std::vector<uint8_t> f(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = f.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        p[k] = uint8_t(seed >> 23);
      }
      const int band = (y / 3 + x / 5) % 9;
      if (band == 1) p[1] = p[2] = p[3] = 0;
      if (band == 2) p[1] = p[2] = p[3] = 255;
      if (band == 3) p[1] = 255, p[2] = p[3] = 0;
      if (band == 4) p[3] = 255, p[1] = p[2] = 0;
      if (band == 5) p[2] = 255, p[1] = p[3] = 0;
    }
  return f;
}

AVFrame* planes_for(const yuv_case& c) {
  AVFrame* f = av_frame_alloc();
  f->format = c.full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  f->width = c.width;
  f->height = c.height;
  EXPECT_GE(av_frame_get_buffer(f, 0), 0);
  return f;
}

std::string plane_bytes(const AVFrame* f, int p) {
  const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
  std::string s;
  for (int y = 0; y < h; ++y) s.append(reinterpret_cast<const char*>(f->data[p] + size_t(y) * size_t(f->linesize[p])), size_t(w));
  return s;
}


// The encoders' integer conversion against the library's scaler as the encoders
// make it: every plane byte for byte, on one thread and on several, in the widest
// lanes and in 16-byte ones (a source row padded past its pixels, as a graphics
// world's rows are).
TEST(CompressConversion, IntegerConversionGivesTheScalersBytes) {
  codec_quiet_logs();
  for (const yuv_case& c : kYuvCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.full ? " full" : " limited"));
    ASSERT_TRUE(codec_rgb_to_yuv420_fits(c.width, c.height));
    const int stride = c.width * 4 + 32;
    const std::vector<uint8_t> pixels = varied_frame(stride / 4, c.height, uint32_t(c.width * 31 + c.height));
    SwsContext* sws = codec_encoder_scaler(c.width, c.height, c.full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(sws);
    EXPECT_TRUE(codec_rgb_to_yuv420_agrees(sws, c.width, c.height, c.full));
    AVFrame* theirs = planes_for(c);
    ASSERT_TRUE(codec_frame_scale(sws, pixels.data(), stride, AV_PIX_FMT_0RGB, c.width, c.height, theirs));
    for (int lanes : {0, 16})
      for (int workers : {1, 3, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, lanes " + std::to_string(lanes));
        parallel_set_workers(workers);
        codec_rgb_to_yuv420_set_lanes(lanes);
        AVFrame* ours = planes_for(c);
        codec_rgb_to_yuv420(pixels.data(), stride, c.width, c.height, c.full, ours);
        for (int p = 0; p < 3; ++p) EXPECT_TRUE(plane_bytes(ours, p) == plane_bytes(theirs, p)) << "plane " << p;
        av_frame_free(&ours);
      }
    parallel_set_workers(0);
    codec_rgb_to_yuv420_set_lanes(0);
    av_frame_free(&theirs);
    sws_freeContext(sws);
  }
}

// A scaler that rounds otherwise, a range other than the scaler's, and sizes the
// integer conversion does not take are left to the library.
TEST(CompressConversion, IntegerConversionStepsAsideWhereItWouldDiffer) {
  codec_quiet_logs();
  SwsContext* point = codec_frame_scaler(320, 240, AV_PIX_FMT_0RGB, AV_PIX_FMT_YUV420P, SWS_POINT);
  SwsContext* limited = codec_encoder_scaler(320, 240, AV_PIX_FMT_YUV420P);
  ASSERT_TRUE(point && limited);
  EXPECT_FALSE(codec_rgb_to_yuv420_agrees(point, 320, 240, false));
  EXPECT_FALSE(codec_rgb_to_yuv420_agrees(limited, 320, 240, true));
  EXPECT_FALSE(codec_rgb_to_yuv420_agrees(nullptr, 320, 240, false));
  sws_freeContext(point);
  sws_freeContext(limited);
  for (auto wh : {std::pair<int, int>{321, 240}, {320, 241}, {14, 16}, {16, 14}, {0, 0}})
    EXPECT_FALSE(codec_rgb_to_yuv420_fits(wh.first, wh.second)) << wh.first << "x" << wh.second;
}

}  // namespace
