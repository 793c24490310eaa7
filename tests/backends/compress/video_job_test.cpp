// Movies whose video goes through the video compressor in basic mode, one job per
// codec of the table: ffprobe reads back codec, size, frame count, duration and
// rate, the decoded frames are compared with the source, and key frames fall
// where the setting asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>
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

// The decompressed preview shows the compressed frame once it is no longer
// pending, as the Output window waits for it.
// A job of `codec` prepared with an after frame, its compressor set up.
void start_job_with_after_frame(const std::string& folder, OSType codec) {
  job_options o;
  o.video_codec = codec;
  prepare_job(folder, o);
  Rect r{0, 0, kH, kW};
  ASSERT_EQ(gworld_create(&g_vid_after_frame, &r, 32, nullptr), 0);
  ASSERT_EQ(qt_vcompress_setup(), noErr);
}

TEST_F(video_job, preview_shows_the_compressed_frame) {
  ASSERT_NO_FATAL_FAILURE(start_job_with_after_frame(home.scratch(), FOUR_CC("raw ")));
  for (int n : {3, 4}) {
    draw_pattern(g_vid_out_frame, n);
    SInt32 bytes = 0;
    ASSERT_EQ(qt_vcompress_sequence_frame(&bytes), noErr);
    EXPECT_EQ(bytes, kW * kH * 3);
    while (qt_decompress_pending()) {
    }
    expect_shows_pattern(g_vid_after_frame, n);
  }
  // A frame nobody waited for is in the after frame when the job closes.
  draw_pattern(g_vid_out_frame, 5);
  SInt32 bytes = 0;
  ASSERT_EQ(qt_vcompress_sequence_frame(&bytes), noErr);
  EXPECT_EQ(qt_vcompress_teardown(), noErr);
  EXPECT_FALSE(qt_decompress_pending());
  expect_shows_pattern(g_vid_after_frame, 5);
}

// A suspension disposes of the frame buffers before the compressor closes: the
// after frame's pixels are never written once the buffer is gone.
TEST_F(video_job, a_disposed_after_frame_is_not_written) {
  ASSERT_NO_FATAL_FAILURE(start_job_with_after_frame(home.scratch(), FOUR_CC("jpeg")));
  GWorldPtr after = g_vid_after_frame;
  PixMapHandle pm = GetGWorldPixMap(after);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  const size_t bytes_of_frame = size_t(GetPixRowBytes(pm)) * kH;
  draw_pattern(g_vid_out_frame, 2);
  SInt32 bytes = 0;
  ASSERT_EQ(qt_vcompress_sequence_frame(&bytes), noErr);
  std::memset(base, 0x5a, bytes_of_frame);
  g_vid_after_frame = nullptr;  // as the suspension's disposal leaves it
  EXPECT_EQ(qt_vcompress_teardown(), noErr);
  EXPECT_FALSE(qt_decompress_pending());
  EXPECT_EQ(std::count(base, base + bytes_of_frame, 0x5a), std::ptrdiff_t(bytes_of_frame));
  gworld_dispose(&after);
}

}  // namespace

namespace {

// Bytes of video in each whole second of a movie, from ffprobe's packets.
std::vector<double> seconds_of(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size -of csv=p=0 " +
                    test_env::shell_quote(path),
                &text);
  std::vector<double> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const size_t s = size_t(std::floor(std::stod(line.substr(0, comma)) + 1e-6));
    if (out.size() <= s) out.resize(s + 1, 0.0);
    out[s] += std::stod(line.substr(comma + 1));
  }
  return out;
}

double total_of(const std::vector<double>& seconds) {
  double t = 0;
  for (double s : seconds) t += s;
  return t;
}

class rate_modes : public job_test, public ::testing::WithParamInterface<int16_t> {};

// Each searching mode on a codec that has no rate control of its own: plus and
// fixed keep every second within the rate; super spends about the rate over the
// movie, far closer to it than basic mode, which cannot hold it.
TEST_P(rate_modes, hold_the_setting_rate) {
  const int16_t mode = GetParam();
  job_options o;
  o.video_codec = FOUR_CC("jpeg");
  o.spatial = 1000;
  o.seconds = 3.0;
  const double natural = total_of(seconds_of(run_job(home.scratch(), o))) / 3.0;
  const uint32_t rate = uint32_t(natural * 0.4);
  o.data_rate = rate;
  o.mode = mode;
  const std::string dir = home.scratch() + "/mode" + std::to_string(mode);
  test_env::run("mkdir -p " + test_env::shell_quote(dir));
  const std::string path = run_job(dir, o);
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) + " -f null -"), 0);
  const std::vector<double> seconds = seconds_of(path);
  ASSERT_EQ(seconds.size(), 3u);
  const double average = total_of(seconds) / 3.0;
  std::printf("mode %d: natural %.0f B/s, asked %u B/s, got %.0f B/s (%.0f, %.0f, %.0f)\n", int(mode), natural, rate,
              average, seconds[0], seconds[1], seconds[2]);
  if (mode == 4) {
    EXPECT_NEAR(average, rate, rate * 0.15);
  } else {
    for (size_t s = 0; s < seconds.size(); ++s) EXPECT_LE(seconds[s], rate * 1.1) << "second " << s;
    EXPECT_GE(average, rate * 0.6) << "the rate is spent, not starved";
  }
}

std::string mode_name(const ::testing::TestParamInfo<int16_t>& info) {
  return info.param == 2 ? "plus" : info.param == 3 ? "fixed" : "super";
}

INSTANTIATE_TEST_SUITE_P(modes, rate_modes, ::testing::Values(int16_t(2), int16_t(3), int16_t(4)), mode_name);

}  // namespace
