// Which source frame each output frame is made from: the one shown at the output
// frame's time. An H.264 source with reordered frames as ffmpeg writes it (29.97
// frames a second: a 1000-unit movie over 30000-unit media, whose frame starts
// fall between the movie's units) through uncompressed frames at its own size and
// rate, every filter off: each output frame is its source frame, not the one before.
#include <gtest/gtest.h>

#include <cstdio>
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

TEST(FrameTimesE2E, EachOutputFrameIsTheSourceFrameAtItsTime) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/reordered.mp4";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=30000/1001:d=2 -c:v libx264 "
                          "-bf 3 -g 30 -pix_fmt yuv420p " +
                          shell_quote(source)),
            0);
  const std::string output = folder.scratch() + "/out.mov";
  const e2e::item_result r = e2e::run_item(source, "Frames", output, [] {
    ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
    g_curr_setting.set_output_format(1);
    g_curr_setting.set_video_codec(FOUR_CC("raw "));
    g_curr_setting.set_video_codec_maker(FOUR_CC("appl"));
    g_curr_setting.set_video_depth(24);
    g_curr_setting.set_video_frame_rate(299700);
    for (UInt8 panel = 1; panel <= 30; ++panel) setting_set_enabled(3, panel, 0);  // no filter, the source's size
    char group[] = "", name[] = "Frames";
    settings_save_in_group(group, name);
  });
  ASSERT_EQ(r.status, kStatusDone) << r.log << r.dialogs;
  const auto p = e2e::probe(output);
  EXPECT_EQ(p.at("video.nb_read_frames"), "60");
  const double same = e2e::psnr_against_source(output, source);
  // The source a frame late: output frame k against source frame k - 1.
  const double before = e2e::psnr_against_source(output, source, "tpad=start=1:start_mode=clone");
  std::printf("against the source's frames %.2f dB, against the frames before %.2f dB\n", same, before);
  EXPECT_GE(same, 45.0);  // 36 dB when frames starting between the movie's units come from the frame before
  EXPECT_GT(same, before + 6.0);
}

}  // namespace
