// The Settings Wizard as a user meets it: Specify Settings on a new batch opens it,
// its pages are answered through their own controls, the summary page's codec is
// changed, Finish makes "Wizard #1" and applies it, and Start writes an output that
// ffprobe reads as the answers say.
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

}  // namespace
