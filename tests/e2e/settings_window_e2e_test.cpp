// The Advanced Settings window in the real program: opened from the Windows menu,
// options changed on its tabs, saved under a new name, applied to the batch item
// with OK, and the item run; the output is what the edited setting says, as
// ffprobe and ffmpeg read it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "backends/other/comp_rm.h"
#include "e2e_case.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

// A user's click on a check box of the window that leaves it `on`.
void check(SInt16 panel, SInt16 item, bool on) { e2e::settings_choose(panel, item, on ? 1 : 0); }

// Each case: the four sources and an empty output folder in a program folder of its own.
class SettingsWindowE2E : public e2e::sources_case<> {};

TEST_F(SettingsWindowE2E, AnEditedSettingSavedUnderANewNameRunsOnTheItem) {
  const std::string output = out_ + "/edited.mov";

  std::string item_setting;
  int format_after_gif = 0, audio_mode = 0;
  const e2e::item_result r = e2e::run_item(src_.movie, "Edited Movie", output, e2e::edited_in_window("Edited Movie", [&] {
    // GIF, then QuickTime Movie, on the Output tab.
    e2e::settings_click_tab(1);
    e2e::settings_choose(1, 1, 7);
    format_after_gif = g_curr_setting.output_format();
    e2e::settings_choose(1, 1, 1);
    e2e::screenshot("settings-output-tab");
    // The sound tracks copied, on the Tracks tab.
    e2e::settings_click_tab(2);
    e2e::settings_choose(3, 1, 1);
    audio_mode = g_curr_setting.track_mode_audio();
    e2e::screenshot("settings-tracks-tab");
  }, &item_setting));
  SCOPED_TRACE(r.dialogs);
  EXPECT_EQ(format_after_gif, 102);
  EXPECT_EQ(audio_mode, 1);
  EXPECT_EQ(item_setting, "Edited Movie");
  EXPECT_TRUE(test_env::exists(folder_.program() + "/Brixel Settings/Edited Movie"));
  ASSERT_EQ(r.status, kStatusDone);
  auto in = e2e::probe(src_.movie);
  auto got = e2e::probe(output);
  ASSERT_FALSE(got.empty()) << "ffprobe cannot read the output";
  EXPECT_EQ(got["video.codec_name"], "cinepak");
  EXPECT_EQ(got["video.width"], "320");
  EXPECT_EQ(got["video.height"], "240");
  // The sound is copied as the source has it, not made IMA 4:1 at 11,025 Hz.
  EXPECT_EQ(got["audio.codec_name"], in["audio.codec_name"]);
  EXPECT_EQ(got["audio.sample_rate"], in["audio.sample_rate"]);
  EXPECT_EQ(got["audio.channels"], in["audio.channels"]);
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
}

// The mean of the red, green and blue bytes of frame `n` as ffmpeg decodes it (after
// `filter`, e.g. a crop, when given).
double frame_mean(const std::string& movie, int n, const std::string& filter = "") {
  std::string raw;
  const std::string cmd = "ffmpeg -v error -i " + test_env::shell_quote(movie) + " -vf \"select=eq(n\\," +
                          std::to_string(n) + ")" + (filter.empty() ? "" : "," + filter) +
                          "\" -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  if (test_env::run(cmd, &raw) != 0 || raw.empty()) return -1;
  double sum = 0;
  for (unsigned char c : raw) sum += c;
  return sum / double(raw.size());
}

// A fade in from white over a second and the first frame held a second, set on the
// fades tab: the first decoded frame is white, a later one the picture, and the
// movie a second longer.
TEST_F(SettingsWindowE2E, AFadeFromWhiteAndAHeldFirstFrameReachTheMovie) {
  const std::string output = out_ + "/faded.mov";

  std::string item_setting;
  int fade_in = 0, kind = 0, hold = 0;
  SInt32 fade_secs = 0, hold_secs = 0;
  const e2e::item_result r = e2e::run_item(src_.movie, "Faded", output, e2e::edited_in_window("Faded", [&] {
    // Fade in from white over a second, hold the first frame a second.
    e2e::settings_click_tab(9);
    check(1, 0, true);
    check(1, 1, true);
    e2e::settings_choose(1, 4, 2);
    e2e::settings_type(1, 5, "1");
    check(3, 0, true);
    check(3, 1, true);
    e2e::settings_type(3, 3, "1");
    const setting_record& s = g_curr_setting;
    fade_in = s.vfade_in();
    kind = s.vfade_in_kind();
    fade_secs = s.vfade_in_secs();
    hold = s.hold_first();
    hold_secs = s.hold_first_secs();
    e2e::screenshot("settings-fades-tab");
  }, &item_setting));
  SCOPED_TRACE(r.dialogs);
  EXPECT_EQ(item_setting, "Faded");
  EXPECT_EQ(fade_in, 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(fade_secs, 10000);
  EXPECT_EQ(hold, 1);
  EXPECT_EQ(hold_secs, 10000);
  ASSERT_EQ(r.status, kStatusDone);
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
  const double first = frame_mean(output, 0), later = frame_mean(output, 45);
  EXPECT_GT(first, 235) << "the fade starts from white";
  EXPECT_GE(later, 0);
  EXPECT_LT(later, first - 40) << "a second and a half in, the picture shows";
  // The held frame is an edit that plays the first frame slower; ffmpeg's reader
  // steps over such an edit, so the hold shows in the movie's duration.
  const double in_secs = std::atof(e2e::probe(src_.movie)["format.duration"].c_str());
  const double out_secs = std::atof(e2e::probe(output)["format.duration"].c_str());
  EXPECT_NEAR(out_secs, in_secs + 1.0, 0.1) << "the first frame is held a second";
  std::string sound;
  test_env::run("ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 " +
                    test_env::shell_quote(output),
                &sound);
  EXPECT_NEAR(std::atof(sound.c_str()), in_secs, 0.1) << "the sound plays whole after the hold";
}

// A watermark chosen on the Sorenson tab for a Sorenson Video movie: a white picture
// with a black border (left clear) in the top left corner, 4 pixels in, at full
// strength. The decoded frames show it there over a picture that is darker.
TEST_F(SettingsWindowE2E, ASorensonWatermarkShowsInItsCorner) {
  const std::string output = out_ + "/marked.mov";
  const std::string picture = folder_.scratch() + "/mark.png";
  // White inside a black border: the first pixel's colour is the one left clear.
  ASSERT_EQ(test_env::run("ffmpeg -v error -y -f lavfi -i color=c=white:s=32x16 -vf "
                          "drawbox=x=0:y=0:w=32:h=16:color=black:t=1 -frames:v 1 " +
                          test_env::shell_quote(picture)),
            0);

  std::string item_setting;
  bool tab = false;
  const e2e::item_result r = e2e::run_item(src_.movie, "Marked", output, e2e::edited_in_window("Marked", [&] {
    // Sorenson Video, and a watermark chosen on its tab. The codec pop-up is the
    // video tab's; here it is set as that pop-up sets it.
    g_curr_setting.set_video_codec(FOUR_CC("SVQ1"));
    g_curr_setting.set_video_codec_maker(FOUR_CC("SVis"));
    win_set_force_update();
    tab = g_set_tabs[6].visible;
    e2e::settings_click_tab(6);
    check(4, 0, true);
    responder_script("open", "Select image", responder_answer{1, picture, {}});
    e2e::settings_choose(4, 1, 0);
    e2e::settings_choose(4, 5, 1);
    e2e::settings_type(4, 6, "4");
    e2e::settings_choose(4, 8, 100);
    e2e::screenshot("settings-sorenson-tab");
  }, &item_setting));
  SCOPED_TRACE(r.dialogs);
  EXPECT_EQ(item_setting, "Marked");
  EXPECT_TRUE(tab) << "a Sorenson setting has its tab";
  ASSERT_EQ(r.status, kStatusDone);
  auto got = e2e::probe(output);
  ASSERT_EQ(got["video.codec_name"], "svq1");
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
  const std::string size = "scale=" + got["video.width"] + ":" + got["video.height"];
  // Inside the picture's place, clear of the codec's blur at its edges.
  const std::string mark = "crop=24:8:8:8";
  const double before = frame_mean(src_.movie, 0, size + "," + mark);
  ASSERT_GE(before, 0);
  ASSERT_LT(before, 200) << "the source is not white there already";
  for (int n : {0, 10}) EXPECT_GT(frame_mean(output, n, mark), 225) << "frame " << n;
  // Beside it the first frame is the source's.
  EXPECT_LT(std::abs(frame_mean(output, 0, "crop=24:8:48:8") - frame_mean(src_.movie, 0, size + ",crop=24:8:48:8")), 25);
}

// A RealAudio codec picked on the sound tab for a RealMedia setting whose own codec
// the engine does not have: the pick is stored, and the .rm file carries that
// codec's sound.
TEST_F(SettingsWindowE2E, ARealAudioCodecPickedOnTheSoundTabReachesTheFile) {
  const std::string output = out_ + "/voice.rm";

  std::string item_setting, picked;
  bool tab = false;
  UInt32 code = 0, flavor = 0, want_code = 1, want_flavor = 1;
  const e2e::item_result r = e2e::run_item(src_.movie, "Picked RealAudio", output, e2e::edited_in_window("Picked RealAudio", [&] {
    ASSERT_EQ(settings_load_named("RM-28.8"), noErr);
    win_set_force_update();
    tab = g_set_tabs[8].visible;
    e2e::settings_click_tab(8);
    char name[256] = {};
    control_popup_get_item_text(win_set_panel_control(2, 1), 1, name);
    picked = name;
    comp_RM_audio_codec_find(name, &want_code, &want_flavor);
    e2e::settings_choose(2, 1, 1);
    code = g_curr_setting.ra_codec();
    flavor = g_curr_setting.ra_codec_flavor();
    e2e::screenshot("settings-realaudio");
  }, &item_setting));
  SCOPED_TRACE(r.dialogs);
  EXPECT_TRUE(tab) << "RealMedia has a sound tab";
  EXPECT_FALSE(picked.empty()) << "the pop-up lists the engine's codecs";
  EXPECT_EQ(code, want_code);
  EXPECT_EQ(flavor, want_flavor);
  EXPECT_EQ(item_setting, "Picked RealAudio");
  ASSERT_EQ(r.status, kStatusDone) << r.log;
  auto got = e2e::probe(output);
  ASSERT_FALSE(got.empty()) << "ffprobe cannot read the output";
  EXPECT_EQ(got["format.format_name"], "rm");
  EXPECT_EQ(got["audio.codec_name"], "ra_144");
  EXPECT_EQ(got["audio.sample_rate"], "8000");
  EXPECT_EQ(got["audio.channels"], "1");
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
}

}  // namespace
