// The Advanced Settings window in the real program: opened from the Windows menu,
// the output format chosen on its first tab and the sound tracks set to be copied
// on the second, saved under a new name, applied to the batch item with OK, and
// the item run; the output is what the edited setting says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "settings/ui/win_set.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

// A user's pick in a pop-up or a click on a radio button of the window.
void choose(SInt16 panel, SInt16 item, SInt16 value) {
  SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
  control_rec* c = control_slot(i);
  if (!c) return;
  control_set_value(i, value);
  control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0);
}

void click_tab(SInt16 tab) {
  SInt16 k = 0;
  for (SInt16 n = 1; n < tab; ++n) k = SInt16(k + (g_set_tabs[n].visible ? 1 : 0));
  Rect r = win_set_visible_tab_rect(k);
  EventRecord e{};
  e.what = mouseDown;
  e.where = Point{SInt16(r.top + 5), SInt16(r.left + 20)};
  win_set_mousedown(win_set_window(), &e);
}

TEST(SettingsWindowE2E, AnEditedSettingSavedUnderANewNameRunsOnTheItem) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string out = folder.scratch() + "/out";
  test_env::run("mkdir -p " + test_env::shell_quote(out));
  const std::string output = out + "/edited.mov";

  std::vector<SInt16> statuses;
  std::string item_setting, dialogs;
  int format_after_gif = 0, audio_mode = 0;
  std::vector<e2e::step> steps = {
      {"the movie is a batch item", [] { return batch_item_count() == 1; }},
      e2e::act("open Advanced Settings from the Windows menu",
               [] {
                 win_process_select_all();
                 menu_windows_cmd(4);
               }),
      {"the window is open", [] { return bool(win_set_visible()); }},
      e2e::act("choose GIF, then QuickTime Movie, on the Output tab",
               [&] {
                 click_tab(1);
                 choose(1, 1, 7);
                 format_after_gif = g_curr_setting.output_format();
                 choose(1, 1, 1);
                 e2e::screenshot("settings-output-tab");
               }),
      e2e::act("copy the sound tracks on the Tracks tab",
               [&] {
                 click_tab(2);
                 choose(3, 1, 1);
                 audio_mode = g_curr_setting.track_mode_audio();
                 e2e::screenshot("settings-tracks-tab");
               }),
      e2e::act("save it as a new setting",
               [] {
                 responder_script("name", "Save Setting As", responder_answer{0, "Edited Movie", {}});
                 win_set_button_hit(win_set_window(), kSetButtonSaveAs);
               }),
      e2e::act("apply it with OK",
               [&] {
                 win_set_button_hit(win_set_window(), kSetButtonOK);
                 batch_entry e{};
                 batch_get_entry(0, &e);
                 item_setting = e.setting_name();
               }),
      e2e::act("start",
               [&] {
                 responder_script("save", "", responder_answer{1, output, {}});
                 responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", [] { return g_batch.state == kBatchStopped && process_get_state() == kProcessIdle; }},
      e2e::act("read the batch",
               [&] {
                 batch_entry e{};
                 batch_get_entry(0, &e);
                 statuses.push_back(e.status());
                 for (const auto& d : responder_log()) dialogs += d + "\n";
               }),
  };
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 240), 0);
  SCOPED_TRACE(dialogs);
  EXPECT_EQ(format_after_gif, 102);
  EXPECT_EQ(audio_mode, 1);
  EXPECT_EQ(item_setting, "Edited Movie");
  EXPECT_TRUE(test_env::exists(folder.program() + "/Brixel Settings/Edited Movie"));
  ASSERT_EQ(statuses, std::vector<SInt16>{kStatusDone});
  auto in = e2e::probe(src.movie);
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

}  // namespace
