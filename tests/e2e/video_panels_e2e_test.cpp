// The video compression tab in the real program: an H.264/AAC movie made by ffmpeg
// is the batch item; in the Advanced Settings window the user picks H.264, its
// options (CAVLC coding, no 8x8 transform, no weighted prediction), a quality, a data-rate limit and a
// frame rate, saves the setting and runs it. ffprobe reads what was asked for.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "backends/quicktime/qt_codecs.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

// Drives one job from the settings controls to the finished file and checks the result at both
// ends. The test builds a source clip, then hands run_item_steps an ordered list of steps that
// open the settings window, set the panels, and save and apply the setting. Values copied from
// g_curr_setting during those steps show whether the controls reached the record; ffprobe and
// ffmpeg then show whether the record reached the output. The helper below chooses a panel's item
// 0 only when that panel reads as off, so one already on is left alone.
void switch_on(SInt16 panel) {
  if (!setting_enabled(5, uint8_t(panel))) e2e::settings_choose(panel, 0, 1);
}

TEST(VideoPanelsE2E, CodecQualityRateAndFrameRateChosenInTheWindowReachTheMovie) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  const std::string source = folder.scratch() + "/talk.mp4";
  // The source is H.264 already, so the codec name alone could not prove a new encode. Its 25
  // frames a second differ from the 15 asked for, which makes the later rate check meaningful.
  ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                          "sine=frequency=440:sample_rate=44100 -t 3 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
                          test_env::shell_quote(source)),
            0);
  const std::string out = folder.scratch() + "/out";
  test_env::run("mkdir -p " + test_env::shell_quote(out));
  const std::string output = out + "/h264.mov";
  const UInt32 limit = 40 * 1024;  // bytes per second

  // Filled through the reference captures while the steps run and compared only after
  // run_item_steps returns, so they must outlive the step list.
  UInt32 stored_rate = 0;
  dec4 stored_fps = 0;
  OSType stored_codec = 0;
  std::vector<e2e::step> steps = {
      {"the movie is a batch item", [] { return batch_item_count() == 1; }},
      e2e::settings_window_opened(),
      e2e::act("a QuickTime movie on the Output tab",
               [] {
                 e2e::settings_click_tab(1);
                 e2e::settings_choose(1, 1, 1);
               }),
      e2e::act("H.264 at 75%, 40 KBytes/sec at most, 15 frames a second, CAVLC without 8x8 or weighted prediction",
               [&] {
                 e2e::settings_click_tab(5);
                 e2e::settings_choose(2, 1, SInt16(qt_codecs_video_menu_index(FOUR_CC("avc1"), 0) + 1));
                 switch_on(4);
                 e2e::settings_choose(4, 1, 75);
                 switch_on(18);
                 e2e::settings_choose(18, 1, 1);
                 e2e::settings_choose(18, 3, 1);
                 e2e::settings_type(18, 2, "40");
                 e2e::settings_type(8, 1, "15");
                 // The answer is queued before the next line opens the options dialog, which takes
                 // it from the responder.
                 responder_script("options", "H.264 Options", responder_answer{1, "", {"coder=0", "8x8dct=0", "weightp=0"}});
                 e2e::settings_choose(19, 1, -1);
                 // Read after the last choice and before the save step, so these are the values
                 // the controls themselves left in the record.
                 stored_rate = g_curr_setting.video_data_rate();
                 stored_fps = g_curr_setting.video_frame_rate();
                 stored_codec = g_curr_setting.video_codec();
                 e2e::screenshot("settings-video-tab");
               }),
      e2e::act("save it as a new setting and apply it", [] { e2e::settings_save_and_apply("Small H.264"); }),
  };
  const e2e::item_result r = e2e::run_item_steps(source, steps, output, 300);
  SCOPED_TRACE(r.dialogs);
  EXPECT_EQ(stored_codec, FOUR_CC("avc1"));
  EXPECT_EQ(stored_rate, limit);
  // The rate is held in ten-thousandths: 15 typed becomes 15 * 10000 = 150000.
  EXPECT_EQ(stored_fps, 150000);
  ASSERT_EQ(r.status, kStatusDone);

  auto got = e2e::probe(output);
  ASSERT_FALSE(got.empty()) << "ffprobe cannot read the output";
  EXPECT_EQ(got["video.codec_name"], "h264");
  EXPECT_EQ(got["video.r_frame_rate"], "15/1");
  // CAVLC coding, no 8x8 transform, no weighted prediction and no B-frames make a
  // Baseline stream.
  std::string profile;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries stream=profile -of default=nw=1:nk=1 " +
                    test_env::shell_quote(output),
                &profile);
  EXPECT_EQ(profile, "Constrained Baseline\n");

  // The video's own bytes over its duration, from every packet ffprobe reads.
  std::string sizes;
  ASSERT_EQ(test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                              test_env::shell_quote(output),
                          &sizes),
            0);
  std::istringstream in(sizes);
  double bytes = 0;
  int packets = 0;
  // Each line holds one packet's size; blank lines are skipped because std::stod throws on empty
  // text.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) {
      bytes += std::stod(line);
      ++packets;
    }
  EXPECT_NEAR(packets, 45, 1) << "three seconds at 15 frames a second";
  // Duration comes from the packet count, so 45 packets give 3.0 seconds. With no packets the
  // division yields NaN and both rate checks below fail.
  const double seconds = packets / 15.0;
  EXPECT_LE(bytes / seconds, limit * 1.1) << "the data rate keeps to its limit";
  // With a limit of 40960, the accepted range runs from above 12288 to 45056 bytes per second.
  EXPECT_GT(bytes / seconds, limit * 0.3) << "and uses it";

  std::string errors;
  // Stderr is captured as well because ffmpeg can report decode errors and still exit with 0.
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
}

}  // namespace
