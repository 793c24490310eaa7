// The Settings Wizard as a user meets it: Specify Settings on a new batch opens it,
// its pages are answered through their own controls, the summary page's codec is
// changed, Finish makes "Wizard #1" and applies it, and Start writes an output that
// ffprobe reads as the answers say. Once its fifty names are taken, an interview
// asks before it replaces a setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/quicktime/qt_codecs.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/controls.h"
#include "platform/toolbox/fspath.h"
#include "platform/win32/win32.h"
#include "settings/settings_store.h"
#include "settings/ui/winwiz.h"
#include "settings/ui/wiz_state.h"
#include "settings/ui/wizard_choices.h"
#include "shell/cmd.h"
#include "shell/winlayer/control.h"
#include "support/test_env.h"

namespace {

ControlHandle handle(SInt32 index) {
  control_rec* c = control_slot(index);
  return c ? static_cast<ControlHandle>(c->handle) : nullptr;
}

// A click on a control of the wizard, as the user's mouse gives it.
void click(SInt32 index, SInt16 item = 0) {
  if (ControlHandle h = handle(index)) ControlClickNative(h, item);
}

void click_choice(int i) {
  wizard_choice* c = wizard_choices();
  ASSERT_NE(c, nullptr);
  ASSERT_LT(i, g_wizard_answers.choice_count);
  click(c[i].control);
}

std::string item_setting() {
  batch_entry e{};
  return batch_get_entry(0, &e) == noErr ? e.setting_name() : "";
}

TEST(WizardE2E, AnsweredPagesMakeTheSettingTheOutputFollows) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string output = folder.scratch() + "/wizard.mov";
  std::vector<SInt16> pages;
  auto on_page = [&](SInt16 page) {
    return [&pages, page] {
      if (g_wizwin.page != page) return false;
      pages.push_back(page);
      return true;
    };
  };
  auto press_continue = [] { click(g_wizwin.continue_button); };
  std::vector<e2e::step> steps = {
      {"the file is a row", [] { return batch_item_count() == 1; }},
      e2e::act("Specify Settings", [] {
        win_process_select_all();
        cmd_specify_settings();
      }),
      {"the wizard asks what the movie is for", on_page(2)},
      e2e::act("a disc", [&] {
        e2e::screenshot("wizard-page-2");
        click_choice(0);
        press_continue();
      }),
      {"what matters", on_page(3)},
      e2e::act("the preset aims", press_continue),
      {"the drive", on_page(13)},
      e2e::act("a 2X drive", [&] {
        click_choice(1);
        press_continue();
      }),
      {"the file", on_page(14)},
      e2e::act("a QuickTime movie", [&] {
        click_choice(0);
        press_continue();
      }),
      {"the balance", on_page(21)},
      e2e::act("the preset balance", press_continue),
      {"the finishing touches", on_page(22)},
      e2e::act("no touches", [&] {
        e2e::screenshot("wizard-page-22");
        press_continue();
      }),
      {"the summary", on_page(30)},
      e2e::act("Photo JPEG on the summary page, then Finish", [&] {
        e2e::screenshot("wizard-page-30");
        const int16_t at = qt_codecs_video_menu_index(FOUR_CC("jpeg"), FOUR_CC("appl"));
        ASSERT_GE(at, 0);
        click(g_wizwin.summary[0], int16_t(at + 1));
        press_continue();
      }),
      {"the wizard is done", [] { return win_wizard_window() == nullptr; }},
      e2e::act("the item has the setting", [] { EXPECT_EQ(item_setting(), "Wizard #1"); }),
      // The source the wizard opened is closed first: the batch opens its own.
      e2e::act("Start", [&] {
        cmd_close_media();
        responder_script("save", "", responder_answer{1, output, {}});
        responder_script("message", "", responder_answer{1, "", {}});
        cmd_start();
      }),
      {"the batch ends", e2e::batch_ended},
  };
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 90), 0);
  EXPECT_EQ(pages, (std::vector<SInt16>{2, 3, 13, 14, 21, 22, 30}));
  EXPECT_TRUE(std::filesystem::exists(folder.program() + "/Brixel Settings/Wizard Settings/Wizard #1"));
  ASSERT_TRUE(std::filesystem::exists(output));
  std::map<std::string, std::string> p = e2e::probe(output);
  EXPECT_EQ(p["video.codec_name"], "mjpeg");
  EXPECT_EQ(p["video.width"], "320");
  EXPECT_EQ(p["video.height"], "240");
  EXPECT_EQ(p["audio.codec_name"], "adpcm_ima_qt");
  EXPECT_EQ(p["audio.sample_rate"], "22050");
  std::string err;
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(output) + " -f null - 2>&1", &err);
  EXPECT_EQ(err, "");
}

// A still: the wizard starts on its image pages, page 24 compresses a preview with
// the setting it would make and tells its size, and Finish makes a JPEG setting.
TEST(WizardE2E, AStillGoesThroughTheImagePages) {
  if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string output = folder.scratch() + "/still.jpg";
  bool previewed = false;
  std::vector<e2e::step> steps = {
      {"the file is a row", [] { return batch_item_count() == 1; }},
      e2e::act("Specify Settings", [] {
        win_process_select_all();
        cmd_specify_settings();
      }),
      {"the image kind", [] { return g_wizwin.page == 23; }},
      e2e::act("JPEG", [] { click(g_wizwin.continue_button); }),
      {"size and quality", [] { return g_wizwin.page == 24; }},
      e2e::act("a preview at half size", [&] {
        // The size slider released at 50%.
        control_set_value(g_wizwin.size_slider, 50);
        winwiz_action(g_wizwin.window, kWizSizeSlider, 50, g_wizwin.size_slider);
        previewed = g_wizwin.preview_buffer != nullptr && g_wizwin.preview_rect.right > g_wizwin.preview_rect.left;
        e2e::screenshot("wizard-page-24");
        click(g_wizwin.continue_button);
      }),
      {"the wizard is done", [] { return win_wizard_window() == nullptr; }},
      e2e::act("Start", [&] {
        cmd_close_media();
        responder_script("save", "", responder_answer{1, output, {}});
        responder_script("message", "", responder_answer{1, "", {}});
        cmd_start();
      }),
      {"the batch ends", e2e::batch_ended},
  };
  EXPECT_EQ(e2e::run_program({src.png}, steps, 90), 0);
  EXPECT_TRUE(previewed);
  ASSERT_TRUE(std::filesystem::exists(output));
  std::map<std::string, std::string> p = e2e::probe(output);
  EXPECT_EQ(p["video.codec_name"], "mjpeg");
  EXPECT_EQ(p["video.width"], "160");
  EXPECT_EQ(p["video.height"], "120");
}

// One interview over the selected item as a user answers it: a disc, a 2X drive,
// a QuickTime movie and the preset answers, up to Continue on page 22; `stayed` is
// set when the wizard stays there.
std::vector<e2e::step> interview(bool* stayed) {
  auto on_page = [](SInt16 page) { return [page] { return g_wizwin.page == page; }; };
  auto press = [] { click(g_wizwin.continue_button); };
  return {
      e2e::act("Specify Settings",
               [] {
                 win_process_select_all();
                 cmd_specify_settings();
               }),
      {"page 2", on_page(2)},
      e2e::act("a disc", [&] {
        click_choice(0);
        press();
      }),
      {"page 3", on_page(3)},
      e2e::act("continue", press),
      {"page 13", on_page(13)},
      e2e::act("a 2X drive", [&] {
        click_choice(1);
        press();
      }),
      {"page 14", on_page(14)},
      e2e::act("a QuickTime movie", [&] {
        click_choice(0);
        press();
      }),
      {"page 21", on_page(21)},
      e2e::act("continue", press),
      {"page 22", on_page(22)},
      e2e::act("continue from page 22", [stayed, press] {
        press();
        *stayed = g_wizwin.page == 22;
      }),
  };
}

// With "Wizard #1" to "Wizard #50" made by earlier interviews (the item holding the
// last), the 51st finds every name taken and the last it tries, "Wizard #50",
// stands: it asks before replacing that setting, keeps it on No, replaces it on Yes.
TEST(WizardNamesE2E, TheFiftyFirstInterviewAsksBeforeReplacingASetting) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder folder;
  e2e::sources src;
  ASSERT_TRUE(e2e::make_sources(folder.scratch() + "/sources", &src));
  const std::string wizard = folder.program() + "/Brixel Settings/Wizard Settings";
  std::string first_before, first_after_no, dialogs, applied;  // of "Wizard #50"
  bool stayed_no = false, stayed_yes = false;
  int made = 0;
  std::vector<e2e::step> steps = {{"the file is a row", [] { return batch_item_count() == 1; }}};
  // Fifty interviews, each to its end.
  for (int n = 1; n <= 50; ++n) {
    for (const e2e::step& s : interview(&stayed_no)) steps.push_back(s);
    steps.push_back({"the summary, then Finish", [] {
                       if (g_wizwin.page != 30) return false;
                       click(g_wizwin.continue_button);
                       return true;
                     }});
    steps.push_back({"the wizard is done", [&made] {
                       if (win_wizard_window()) return false;
                       ++made;
                       return true;
                     }});
  }
  steps.push_back(e2e::act("note the first", [&] {
    first_before = test_env::read_file(fspath_companion(wizard + "/Wizard #50"));
    responder_script("message", "Wizard #50", responder_answer{IDNO, "", {}});
  }));
  for (const e2e::step& s : interview(&stayed_no)) steps.push_back(s);
  steps.push_back(e2e::act("No keeps it; ask again and say Yes", [&] {
    first_after_no = test_env::read_file(fspath_companion(wizard + "/Wizard #50"));
    responder_script("message", "Wizard #50", responder_answer{IDYES, "", {}});
    click(g_wizwin.continue_button);
    stayed_yes = g_wizwin.page == 22;
  }));
  steps.push_back({"the summary, then Finish", [] {
                     if (g_wizwin.page != 30) return false;
                     click(g_wizwin.continue_button);
                     return true;
                   }});
  steps.push_back({"the wizard is done", [] { return win_wizard_window() == nullptr; }});
  steps.push_back(e2e::act("read", [&] {
    applied = item_setting();
    for (const auto& d : responder_log()) dialogs += d + "\n";
  }));
  EXPECT_EQ(e2e::run_program({src.movie}, steps, 60), 0);
  SCOPED_TRACE(dialogs);
  SCOPED_TRACE(e2e::joined(e2e::files_under(wizard)));
  EXPECT_EQ(made, 50);
  for (int n = 1; n <= 50; ++n)
    EXPECT_TRUE(test_env::exists(wizard + "/Wizard #" + std::to_string(n))) << n;
  EXPECT_FALSE(test_env::exists(wizard + "/Wizard #51")) << "the names stay the fifty";
  ASSERT_FALSE(first_before.empty());
  EXPECT_TRUE(stayed_no) << "on No the interview stays where it is";
  EXPECT_EQ(first_after_no, first_before) << "on No the setting is not touched";
  EXPECT_FALSE(stayed_yes);
  EXPECT_EQ(applied, "Wizard #50");
  size_t asked = 0;
  for (size_t at = dialogs.find("already there"); at != std::string::npos; at = dialogs.find("already there", at + 1))
    ++asked;
  EXPECT_EQ(asked, 2u) << "asked once for each attempt, and only in the 51st interview";
  EXPECT_NE(dialogs.find("\"Wizard #50\" is already there"), std::string::npos);
}

}  // namespace
