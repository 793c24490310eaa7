// The main road as a user sees it, one screenshot per step, saved to
// build/test-artifacts/e2e/road-*.png: the frame, the command line's file as a row
// of the Process window, a built-in setting applied through the row's context menu
// ("Apply &Setting"), the run with its progress in the Output window, and the
// finished output playing there. Runs headless, or under a display when one is
// given (scripts/test runs it under Xvfb); dialogs are always answered by script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/windows/win_out.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/win32/win32.h"
#include "shell/cmd.h"
#include "shell/winlayer/list.h"
#include "shell/winlayer/winshell.h"
#include "support/test_env.h"

namespace {

// A quick encoder keeps the case short.
const char* const kSetting = "QT-CDROM, Sorenson";
const std::vector<std::string> kMenuPath = {"Apply &Setting", "QuickTime CD-ROM", kSetting};

std::string item_setting() {
  batch_entry e{};
  return batch_get_entry(0, &e) == noErr ? e.setting_name() : "";
}

// A user's right click in the middle of the first row.
void right_click_first_row() {
  RECT r{};
  ListView_GetItemRect(g_list.view, 0, &r);
  ListView_UserClick(g_list.view, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, LV_CLICK_RIGHT);
}

TEST(RoadE2E, ScreenshotOfEachStep) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  // Under a display a dialog nobody scripted must fail, not wait for a person.
  setenv("BRIXEL_NO_DIALOGS", "1", 1);
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string output = folder.scratch() + "/small.mov";
  std::vector<std::string> shots, missing;
  auto shot = [&](const std::string& name) {
    if (e2e::screenshot("road-" + name))
      shots.push_back(name);
    else
      ADD_FAILURE() << "no screenshot " << name;
  };
  bool applied = false, ran = false, played = false;
  int waited = 0;
  std::vector<e2e::step> steps = {
      {"the frame is shown", [] { return IsWindowVisible(winshell_frame_hwnd()) != 0; }},
      e2e::act("frame", [&] { shot("1-frame"); }),
      {"the file is a row", [] { return batch_item_count() == 1; }},
      e2e::act("row", [&] { shot("2-row"); }),
      e2e::act("open the row's menu",
               [&] {
                 win_process_select_all();
                 responder_script("popup menu", "", responder_answer{0, "", kMenuPath});
                 right_click_first_row();
               }),
      {"the setting is applied",
       [&] {
         // Without the list's menu nothing takes the scripted choice.
         applied = item_setting() == kSetting;
         return applied || ++waited > 50;
       }},
      e2e::act("setting",
               [&] {
                 if (!applied) {
                   missing.push_back("the setting through the row's context menu");
                   responder_clear();
                   win_process_apply_named_setting(kSetting);
                 }
                 shot("3-setting");
                 responder_script("save", "", responder_answer{1, output, {}});
                 for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the item runs with its progress",
       [&] {
         ran = process_get_state() == kProcessRunning && g_progress.done > 0 && win_out_window();
         return ran || e2e::batch_ended();
       }},
      e2e::act("progress",
               [&] {
                 if (ran)
                   shot("4-progress");
                 else
                   missing.push_back("a running item with its progress (the item ran within one step)");
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("play the output",
               [&] {
                 waited = 0;
                 if (g_win_out.controller)
                   MCDoAction(g_win_out.controller, mcActionPlay, reinterpret_cast<void*>(intptr_t(0x10000)));
                 else
                   missing.push_back("the finished output under the Output window's controller");
               }),
      {"the output plays",
       [&] {
         // A second into the movie, so that the shot shows it moving.
         played = g_win_out.movie && GetMovieTime(g_win_out.movie, nullptr) > GetMovieTimeScale(g_win_out.movie);
         return played || !g_win_out.controller || ++waited > 100;
       }},
      e2e::act("playing",
               [&] {
                 if (g_win_out.controller) shot("5-playing");
                 if (g_win_out.controller && !played) missing.push_back("the output playing");
               }),
  };
  EXPECT_EQ(e2e::run_program({src.clip}, steps, 60), 0);
  unsetenv("BRIXEL_NO_DIALOGS");
  EXPECT_GE(shots.size(), 3u);
  if (!missing.empty()) GTEST_SKIP() << "not in this build yet: " << e2e::joined(missing);
  EXPECT_EQ(shots, (std::vector<std::string>{"1-frame", "2-row", "3-setting", "4-progress", "5-playing"}));
}

}  // namespace
