// The Sorenson compressor's own dialog in the real program: opened from the
// Sorenson tab of the Advanced Settings window, a value changed in it, the setting
// applied with OK and the batch item run; the output movie, decoded whole by
// ffmpeg, shows what the dialog changed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/summary.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

// The picture types of every frame, as the decoder reads them.
std::string picture_types(const std::string& movie) {
  // ffprobe prints a row per frame with the type first, so rows I, P, P come back as "IPP" and a
  // character's position is its frame's number. The run's result is not checked here; the length
  // check in the test catches an empty or short answer.
  std::string out;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " +
                    test_env::shell_quote(movie),
                &out);
  std::string types;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) types += line[0];
  return types;
}

TEST(SorensonDialogE2E, ARefreshChosenInTheCompressorsDialogPlacesKeyFrames) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string out = folder.scratch() + "/out";
  test_env::run("mkdir -p " + test_env::shell_quote(out));
  const std::string output = out + "/refreshed.mov";

  // Filled by the last step, so a run that stops earlier leaves it empty and fails the comparison
  // with kStatusDone.
  std::vector<SInt16> statuses;
  std::string dialogs;
  bool button = false, refresh_on = false;
  std::string summary;
  float refresh = 0;
  std::vector<e2e::step> steps = {
      {"the movie is a batch item", [] { return batch_item_count() == 1; }},
      e2e::act("open Advanced Settings from the Windows menu",
               [] {
                 // The row is selected first, since OK later applies the setting to the batch
                 // item.
                 win_process_select_all();
                 menu_windows_cmd(4);
               }),
      {"the window is open", [] { return bool(win_set_visible()); }},
      e2e::act("compress with Sorenson Video and ask its dialog for a refresh every 0.2 s",
               [&] {
                 g_curr_setting.set_video_codec(FOUR_CC("SVQ1"));
                 g_curr_setting.set_video_codec_maker(FOUR_CC("SVis"));
                 // The summary words the compressor that is here, of version 2.
                 setting_set_enabled(6, 1, 0);
                 setting_set_enabled(6, 2, 1);
                 g_curr_setting.set_svq_scalability(2);
                 char text[kSummaryTextSize] = {};
                 // The summary is taken before the dialog is asked, so it words the values set
                 // just above and not the dialog's answer.
                 setting_summary(text, 6, 1, g_curr_setting, g_panel_list);
                 summary = text;
                 // Switches the refresh off first, so that finding it on after the dialog can only
                 // be the dialog's doing.
                 setting_set_enabled(5, 10, 0);
                 // The codec was set behind the window's back; the update comes before the click
                 // so that the tabs and panels match it.
                 win_set_force_update();
                 e2e::settings_click_tab(6);
                 // The order matters: the panel pointer is tested before shown is read through it,
                 // and the control is looked up last.
                 button = win_set_panel(6) && win_set_panel(6)->shown &&
                          control_slot(win_set_panel_control(6, 1))->visible;
                 // Queued before the choice below, which opens the dialog that takes these options
                 // as its answer.
                 responder_script("options", "Sorenson Video",
                                  responder_answer{1, "", {"refresh=1", "refresh_every=0.2"}});
                 e2e::settings_choose(6, 1, -1);
                 refresh_on = setting_enabled(5, 10);
                 refresh = g_curr_setting.svq_refresh();
               }),
      e2e::act("apply it with OK and start",
               [&] {
                 // OK comes before the start, so the item runs with the edited setting. The save
                 // and message answers are queued before cmd_start, as the run may ask for them.
                 win_set_button_hit(win_set_window(), kSetButtonOK);
                 responder_script("save", "", responder_answer{1, output, {}});
                 responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the batch",
               [&] {
                 batch_entry e{};
                 batch_get_entry(0, &e);
                 statuses.push_back(e.status());
                 // The log is kept as text so that the trace below can show which dialogs appeared
                 // when a check fails.
                 for (const auto& d : responder_log()) dialogs += d + "\n";
               }),
  };
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 240), 0);
  SCOPED_TRACE(dialogs);
  EXPECT_EQ(summary, "Highest Quality (normal speed), Temporal scalability");
  EXPECT_TRUE(button) << "the Sorenson tab offers the compressor's dialog";
  EXPECT_TRUE(refresh_on) << "the dialog's answer switches the refresh on";
  // 0.2 has no exact binary form, so the comparison allows a few units in the last place.
  EXPECT_FLOAT_EQ(refresh, 0.2f);
  ASSERT_EQ(statuses, std::vector<SInt16>{kStatusDone});
  auto got = e2e::probe(output);
  ASSERT_EQ(got["video.codec_name"], "svq1");
  std::string errors;
  // Errors are sent into the captured text, so an empty string means ffmpeg reported none, which
  // its exit code alone would not tell.
  EXPECT_EQ(test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "") << "every frame decodes";
  // 0.2 s is at most 6 frames at any rate up to 30 frames a second: no run of
  // delta frames is longer than 5.
  const std::string types = picture_types(output);
  // On a very short movie the search for a long run of P would succeed without proving anything,
  // so at least 20 frames are required.
  ASSERT_GE(types.size(), size_t(20)) << types;
  EXPECT_EQ(types[0], 'I');
  // At 30 frames a second a refresh falls on each sixth frame, as in IPPPPPI, so six P in a row
  // mean that one was missed. The last check rules out the other extreme, a movie of key frames
  // alone, which would pass this one too.
  EXPECT_EQ(types.find("PPPPPP"), std::string::npos) << types;
  EXPECT_NE(types.find('P'), std::string::npos) << "still a temporal codec: " << types;
}

}  // namespace
