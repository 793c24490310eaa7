// Movies whose video goes through the video compressor in basic mode, one job per
// codec of the table: ffprobe reads back codec, size, frame count, duration and
// rate, the decoded frames are compared with the source, and key frames fall
// where the setting asks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "backends/quicktime/qt_vcompress.h"
#include "compress_fixture.h"
#include "platform/bytes.h"
#include "platform/toolbox/components.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"

using namespace compress_test;

namespace {

struct codec_case {
  const char* type;
  const char* maker;
  const char* ffname;
  int16_t depth;
  double min_psnr;  // 99: exact
  bool temporal;
};

const codec_case k_cases[] = {
    {"raw ", "appl", "rawvideo", 24, 99, false}, {"rle ", "appl", "qtrle", 24, 99, true},
    {"png ", "appl", "png", 24, 99, false},      {"rpza", "appl", "rpza", 16, 28, false},
    {"smc ", "appl", "smc", 8, 22, false},       {"cvid", "appl", "cinepak", 24, 24, true},
    {"SVQ1", "SVis", "svq1", 24, 21, true},      {"jpeg", "appl", "mjpeg", 24, 30, false},
    {"h263", "appl", "h263", 24, 26, true},      {"mp4v", "appl", "mpeg4", 24, 26, true},
    {"avc1", "appl", "h264", 24, 32, true},
};

void PrintTo(const codec_case& c, std::ostream* os) { *os << c.type; }

class video_jobs : public job_test, public ::testing::WithParamInterface<codec_case> {};

TEST_P(video_jobs, movie_reads_back_with_key_frames_as_asked) {
  const codec_case& c = GetParam();
  job_options o;
  o.video_codec = bytes_get_u32be(c.type);
  o.video_maker = bytes_get_u32be(c.maker);
  ComponentDescription want{FOUR_CC("imco"), o.video_codec, 0, 0, 0};
  if (!FindNextComponent(nullptr, &want)) GTEST_SKIP() << "compressor not offered";
  o.depth = c.depth;
  const std::string path = run_job(home.scratch(), o);
  ASSERT_TRUE(test_env::exists(path)) << path;

  const std::string v = probe(path, "v:0", "codec_name,width,height,nb_read_frames,r_frame_rate,duration");
  EXPECT_EQ(value_of(v, "codec_name"), c.ffname) << v;
  EXPECT_EQ(value_of(v, "width"), std::to_string(kW));
  EXPECT_EQ(value_of(v, "height"), std::to_string(kH));
  EXPECT_EQ(value_of(v, "nb_read_frames"), std::to_string(kFrames));
  EXPECT_EQ(value_of(v, "r_frame_rate"), "15/1");
  EXPECT_NEAR(std::stod("0" + value_of(v, "duration")), 2.0, 0.01);

  const std::vector<int> keys = key_packets(path);
  if (c.temporal)
    EXPECT_EQ(keys, (std::vector<int>{0, 10, 20}));
  else
    EXPECT_EQ(keys.size(), size_t(kFrames)) << "an intra-frame codec makes every frame a key frame";

  const std::string raw = decoded_video(path);
  const size_t frame_bytes = size_t(kW) * kH * 3;
  ASSERT_EQ(raw.size(), frame_bytes * kFrames);
  double worst = 99;
  for (int n = 0; n < kFrames; ++n)
    worst = std::min(worst, psnr(pattern_rgb(n), reinterpret_cast<const uint8_t*>(raw.data()) + frame_bytes * size_t(n),
                                 frame_bytes));
  if (c.min_psnr >= 99)
    EXPECT_EQ(worst, 99) << "a lossless codec gives the source back exactly";
  else
    EXPECT_GE(worst, c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(all, video_jobs, ::testing::ValuesIn(k_cases), [](const auto& info) {
  std::string s = info.param.type;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
});

class video_job : public job_test {};

// A codec that constrains the rate itself is handed the data rate: the movie's
// video lands near it.
TEST_F(video_job, rate_constraining_codec_holds_the_asked_rate) {
  job_options o;
  o.video_codec = FOUR_CC("mp4v");
  o.data_rate = 30000;
  const std::string path = run_job(home.scratch(), o);
  std::string sizes;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                    test_env::shell_quote(path),
                &sizes);
  std::istringstream in(sizes);
  double total = 0;
  for (std::string line; std::getline(in, line);) total += std::stod(line);
  EXPECT_NEAR(total / 2.0, 30000.0, 30000.0 * 0.3);
}

// Every frame a key frame (keyframe_mode 3) on a temporal codec.
TEST_F(video_job, every_frame_a_key_frame_when_asked) {
  job_options o;
  o.video_codec = FOUR_CC("mp4v");
  o.keyframe_mode = 3;
  const std::string path = run_job(home.scratch(), o);
  EXPECT_EQ(key_packets(path).size(), size_t(kFrames));
}

// The decompressed preview shows the compressed frame.
TEST_F(video_job, preview_shows_the_compressed_frame) {
  job_options o;
  o.video_codec = FOUR_CC("raw ");
  prepare_job(home.scratch(), o);
  Rect r{0, 0, kH, kW};
  ASSERT_EQ(gworld_create(&g_vid_after_frame, &r, 32, nullptr), 0);
  ASSERT_EQ(qt_vcompress_setup(), noErr);
  draw_pattern(g_vid_out_frame, 3);
  SInt32 bytes = 0;
  ASSERT_EQ(qt_vcompress_sequence_frame(&bytes), noErr);
  EXPECT_EQ(bytes, kW * kH * 3);
  expect_shows_pattern(g_vid_after_frame, 3);
  EXPECT_EQ(qt_vcompress_teardown(), noErr);
}

}  // namespace
