// The Process window with the Advanced Settings window: a summary line opens the
// window at its tab, OK hands the checked settings to the selected items (each
// further setting an alternate item), Alternates groups them.
#include "procwin_fixture.h"

#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/ui/win_set.h"

namespace {

// Runs the Process window together with the Advanced Settings window and checks what passes
// between them. SetUp starts the settings window and the store from cleared globals, writes three
// named settings and then adds two files that have none. A test selects rows, ticks settings with
// check() and presses a button in the settings window, then reads the outcome from the batch
// entries.
class ProcessSettings : public ProcessWindow {
 protected:
  void SetUp() override {
    ProcessWindow::SetUp();
    g_settings_hooks = {};
    // The store's state is global, so what an earlier test left in it is wiped before
    // settings_init runs against this test's own program folder.
    std::memset(&g_settings, 0, sizeof g_settings);
    win_set_init();
    settings_init();
    set_curr_deflt();
    ASSERT_EQ(settings_make_file_spec("", "Movie A"), noErr);
    ASSERT_EQ(settings_make_file_spec("", "Movie B"), noErr);
    // The format changes only after both movies are written, so "Still C" alone carries 102.
    // Loading "Untitled" afterwards replaces it as the current setting.
    g_curr_setting.set_output_format(102);
    ASSERT_EQ(settings_make_file_spec("", "Still C"), noErr);
    ASSERT_EQ(settings_load_named("Untitled"), noErr);
    catalogue_refresh();
    add({source("a.mov"), source("b.mov")});
  }
  void TearDown() override {
    // The settings window goes first and the hooks are cleared while the Process window still
    // exists, so no hook is left set for the next test.
    win_set_shutdown();
    g_settings_hooks = {};
    g_panel_list_window_hook = nullptr;
    ProcessWindow::TearDown();
  }
  void check(const std::vector<const char*>& names) {
    // Earlier ticks are cleared first, so exactly the given names are checked. Their order counts,
    // because the last one becomes the current setting.
    win_set_uncheck_all();
    for (const char* n : names) win_set_select_named(n);
  }
  std::vector<std::string> setting_names() {
    std::vector<std::string> v;
    for (SInt16 n = 0; n < g_batch.count; ++n) v.push_back(entry(n).setting_name());
    return v;
  }
};

TEST_F(ProcessSettings, ASummaryLineOpensTheWindowAtItsTab) {
  batch_set_setting_name(0, "Movie A");
  select_only({0});
  g_procwin.summary_open = 1;
  win_process_calc_rects(450, 600);
  // Output, Tracks, Image, Adjust, Video, Audio, ...: the fifth line is Video.
  EventRecord e{};
  e.what = mouseDown;
  e.where = Point{SInt16(g_procwin.summary_rect.top + 22 + 17 * 4 + 5), 60};
  win_process_summary_click(&e);
  ASSERT_TRUE(win_set_visible());
  EXPECT_EQ(g_set_tab, 5);
  EXPECT_FALSE(IsWindowEnabled(winshell_process_hwnd())) << "the Process window waits while it is open";
  win_set_dismiss(0);
  EXPECT_TRUE(IsWindowEnabled(winshell_process_hwnd()));
  g_procwin.summary_open = 0;
}

TEST_F(ProcessSettings, OkWithSeveralSettingsMakesAlternateItemsAndAlternatesGroupsThem) {
  select_only({0});
  win_set_select(11);
  check({"Movie A", "Movie B"});
  win_set_button_hit(win_set_window(), kSetButtonOK);
  EXPECT_FALSE(win_set_visible());
  std::vector<std::string> of_a;
  SInt16 b = -1;
  // Rows are searched by leaf name because OK adds a second a.mov item, which can shift b.mov to
  // another row. The row found is used for the second half of the test.
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    if (leaf(n) == "a.mov") {
      of_a.push_back(entry(n).setting_name());
      EXPECT_EQ(entry(n).alt_group(), 0) << "OK makes items, not a group";
    } else {
      b = n;
      EXPECT_EQ(entry(n).setting_name(), "") << "an item not selected keeps its setting";
    }
  }
  EXPECT_EQ(of_a, (std::vector<std::string>{"Movie A", "Movie B"}));

  ASSERT_GE(b, 0);
  select_only({b});
  win_set_show();
  check({"Movie A", "Movie B"});
  win_set_button_hit(win_set_window(), kSetButtonAlternates);
  EXPECT_FALSE(win_set_visible());
  std::vector<SInt16> groups;
  for (SInt16 n = 0; n < g_batch.count; ++n)
    if (entry(n).setting_name() != "" && leaf(n) == "b.mov") groups.push_back(entry(n).alt_group());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_NE(groups[0], 0);
  EXPECT_EQ(groups[0], groups[1]);
  EXPECT_STREQ(g_settings.curr_setting_name, "Movie B") << "the last checked is current";
}

TEST_F(ProcessSettings, AlternatesRefuseASettingThatIsNotAQuickTimeMovie) {
  select_only({0});
  win_set_select(11);
  check({"Movie A", "Still C"});
  // The answer is queued before the button is pressed, because the message comes up during that
  // call. Nothing pending afterwards proves that it was shown.
  responder_script("message", "Alternate Movies can only contain", responder_answer{IDOK, "", {}});
  win_set_button_hit(win_set_window(), kSetButtonAlternates);
  EXPECT_EQ(responder_pending(), 0u);
  EXPECT_TRUE(win_set_visible()) << "the window stays open";
  EXPECT_STREQ(g_settings.curr_setting_name, "Still C");
  // The refusal leaves the batch untouched: still two items, both without a setting, although
  // "Movie A" alone would have been allowed.
  EXPECT_EQ(setting_names(), (std::vector<std::string>{"", ""}));
  win_set_dismiss(0);
}

}  // namespace
