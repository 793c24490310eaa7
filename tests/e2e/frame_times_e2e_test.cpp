// Which source frame each output frame is made from: the one shown at the output
// frame's time. An H.264 source with reordered frames as ffmpeg writes it (29.97
// frames a second: a 1000-unit movie over 30000-unit media, whose frame starts
// fall between the movie's units) through uncompressed frames at its own size and
// rate, every filter off: each output frame is its source frame, not the one before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "support/test_env.h"

namespace {

using test_env::shell_quote;

struct rate_case {
  SInt32 rate;  // dec4
  const char* frames;
};

void PrintTo(const rate_case& c, std::ostream* os) { *os << c.rate; }

class FrameTimesE2E : public ::testing::TestWithParam<rate_case> {};

// PSNR of each output frame against the source frame whose start is nearest its
// time (`shift` source frames on: -1 the frame before): the source's frames moved
// half a frame earlier, paired with the output's by their times.
double psnr_nearest(const std::string& output, const std::string& source, int shift) {
  const std::string filter = "[1:v]setpts=PTS-(" + std::to_string(1 + 2 * shift) +
                             "*1001/60000)/TB,format=rgb24[ref];[0:v]format=rgb24[out];[out][ref]psnr";
  std::string text;
  test_env::run("ffmpeg -nostdin -nostats -i " + shell_quote(output) + " -i " + shell_quote(source) + " -lavfi " +
                    shell_quote(filter) + " -an -f null - 2>&1",
                &text);
  const size_t at = text.rfind("average:");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

// At the source's rate.
TEST_P(FrameTimesE2E, EachOutputFrameIsTheSourceFrameAtItsTime) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const rate_case& c = GetParam();
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/reordered.mp4";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=30000/1001:d=2 -c:v libx264 "
                          "-bf 3 -g 30 -pix_fmt yuv420p " +
                          shell_quote(source)),
            0);
  const std::string output = folder.scratch() + "/out.mov";
  const e2e::item_result r = e2e::run_item(source, "Frames", output, [&] {
    ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
    g_curr_setting.set_output_format(1);
    g_curr_setting.set_video_codec(FOUR_CC("raw "));
    g_curr_setting.set_video_codec_maker(FOUR_CC("appl"));
    g_curr_setting.set_video_depth(24);
    g_curr_setting.set_video_frame_rate(c.rate);
    for (UInt8 panel = 1; panel <= 30; ++panel) setting_set_enabled(3, panel, 0);  // no filter, the source's size
    char group[] = "", name[] = "Frames";
    settings_save_in_group(group, name);
  });
  ASSERT_EQ(r.status, kStatusDone) << r.log << r.dialogs;
  const auto p = e2e::probe(output);
  EXPECT_EQ(p.at("video.nb_read_frames"), c.frames);
  const double same = psnr_nearest(output, source, 0), before = psnr_nearest(output, source, -1);
  std::printf("against the source's frames %.2f dB, against the frames before %.2f dB\n", same, before);
  // 36 dB at the source's rate when frames starting between the movie's units
  // came from the frame before.
  EXPECT_GE(same, 45.0);
  EXPECT_GT(same, before + 6.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameTimesE2E, ::testing::Values(rate_case{299700, "60"}),
                         [](const ::testing::TestParamInfo<rate_case>&) { return std::string("SourceRate"); });

}  // namespace
