// The Advanced Settings window driven as a user drives it: its buttons over the
// settings folder (a table of the store's commands), its tabs following the
// format, the panels of groups 1 and 2 editing the setting, titles and dismissal.
#include "setwin_fixture.h"

#include <filesystem>
#include <functional>

#include "platform/toolbox/fspath.h"
#include "settings/settings_file.h"

namespace fs = std::filesystem;

namespace {

// The answer to a name dialog: the text typed and, if given, the folder picked. Without a folder,
// paths stays empty. A cancelled name dialog is scripted with IDCANCEL instead.
responder_answer named(const std::string& name, const std::string& folder = "") {
  responder_answer a;
  a.code = 0;
  a.text = name;
  if (!folder.empty()) a.paths = {folder};
  return a;
}
responder_answer yes() { return responder_answer{IDYES, "", {}}; }
responder_answer ok() { return responder_answer{IDOK, "", {}}; }

// Two saved settings, "Other" and "Base", with the window open on tab 2 and Base current. Tests
// that need no saved settings use SettingsPanels below.
class SettingsCommands : public SettingsWindow {
 protected:
  // Each settings_make_file_spec saves the current setting as it stands, so the data rate is set
  // before each call: Other is saved with 5 and Base with 7. The catalogue is refreshed after both
  // files exist and before the window opens, so that the tree can list them.
  void SetUp() override {
    SettingsWindow::SetUp();
    set_curr_deflt();
    g_curr_setting.set_video_data_rate(5);
    ASSERT_EQ(settings_make_file_spec("", "Other"), noErr);
    g_curr_setting.set_video_data_rate(7);
    ASSERT_EQ(settings_make_file_spec("", "Base"), noErr);
    catalogue_refresh();
    open_on(2, "Base");
  }
  // Checks exactly the named settings in the tree, as Ctrl-clicks do.
  void check_only(const std::vector<const char*>& names) {
    // Selecting by name adds to what is already checked, so the old checks go first. An empty list
    // therefore leaves nothing checked.
    win_set_uncheck_all();
    for (const char* n : names) win_set_select_named(n);
    // Which buttons are enabled depends on the checks, so this comes after the last one.
    win_set_buttons_enable(win_set_window());
  }
  bool enabled(SInt16 button) { return control_is_enabled(win_set_button(button)); }
};

// Each row scripts the dialogs, checks settings in the tree, presses one button, then compares the
// current setting's name and the files in the folder. A button acts on the checked setting, which
// need not be the current one: renaming Other leaves Base current.
TEST_F(SettingsCommands, TheButtonsRunTheStoreOnTheSettingsFolder) {
  struct command_case {
    const char* what;
    // A function, not a list of answers, because it has to run after the folder is rebuilt and the
    // old answers are cleared.
    std::function<void()> script;  // answers for the dialogs it shows
    std::vector<const char*> checked;
    SInt16 button;
    const char* current;
    // Paths relative to the settings folder, so "QuickTime WWW/Web 1" also proves that the file
    // went into the group folder.
    std::vector<std::string> exist, absent;
    std::vector<std::string> messages;  // parts of the information boxes shown
  } cases[] = {
      {"new, in a group folder",
       [&] { responder_script("name", "New Setting", named("Web 1", folder() + "/QuickTime WWW")); },
       {"Base"}, kSetButtonNew, "Web 1", {"QuickTime WWW/Web 1", "Base"}, {}, {}},
      {"new, cancelled", [] { responder_script("name", "New Setting", responder_answer{IDCANCEL, "", {}}); },
       {"Base"}, kSetButtonNew, "Base", {"Base"}, {}, {}},
      {"new, asked again while the name is refused",
       [] {
         // The answers are used in turn: ".dot" is refused for its first character, "Other"
         // because it exists, and "Fresh 2" is accepted. Each refusal brings a message box and
         // then the name dialog again.
         responder_script("name", "New Setting", named(".dot"));
         responder_script("message", "begin with a letter", ok());
         responder_script("name", "New Setting", named("Other"));
         responder_script("message", "already exists", ok());
         responder_script("name", "New Setting", named("Fresh 2"));
       },
       {"Base"}, kSetButtonNew, "Fresh 2", {"Fresh 2"}, {".dot"}, {}},
      {"save as", [] { responder_script("name", "Save Setting As", named("Copy")); }, {"Base"}, kSetButtonSaveAs,
       "Copy", {"Copy", "Base"}, {}, {}},
      {"rename the current setting", [] { responder_script("rename", "Base", named("Renamed")); }, {"Base"},
       kSetButtonRename, "Renamed", {"Renamed"}, {"Base"}, {}},
      {"rename another setting leaves the current one and its file",
       [] { responder_script("rename", "Other", named("Other 2")); }, {"Other"}, kSetButtonRename, "Base",
       {"Other 2", "Base"}, {"Other"}, {}},
      {"rename to a name already taken, then a free one",
       [] {
         // The second rename dialog is matched by "Base", the name just refused, and no longer by
         // "Other", the setting being renamed.
         responder_script("rename", "Other", named("Base"));
         responder_script("message", "already exists", ok());
         responder_script("rename", "Base", named("Third"));
       },
       {"Other"}, kSetButtonRename, "Base", {"Third", "Base"}, {"Other"}, {}},
      {"delete two, the current one among them",
       [] { responder_script("message", "delete the selected", yes()); }, {"Base", "Other"}, kSetButtonDelete,
       "Untitled", {"Untitled"}, {"Base", "Other"}, {}},
      {"delete answered No", [] { responder_script("message", "delete the selected", responder_answer{IDNO, "", {}}); },
       {"Other"}, kSetButtonDelete, "Base", {"Other", "Base"}, {}, {}},
      {"alternates with one setting checked",
       [] { responder_script("message", "To create alternate movies", ok()); }, {"Base"}, kSetButtonAlternates,
       "Base", {"Base"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same folder.
    win_set_dismiss(0);
    // The window is dismissed before its folder is deleted. The two fields below are what the
    // program remembers of the folder; clearing them makes it look for the folder afresh instead
    // of relying on the deleted one.
    fs::remove_all(folder());
    g_settings.settings_folder_known = false;
    g_settings.settings_folder_time = 0;
    set_curr_deflt();
    settings_copy_curr_name("");
    ASSERT_EQ(settings_make_file_spec("", "Untitled"), noErr);
    g_curr_setting.set_video_data_rate(5);
    ASSERT_EQ(settings_make_file_spec("", "Other"), noErr);
    g_curr_setting.set_video_data_rate(7);
    // Base is made last, which leaves it the current setting: the rows that change nothing expect
    // "Base", and win_set_show is given no name.
    ASSERT_EQ(settings_make_file_spec("", "Base"), noErr);
    catalogue_refresh();
    win_set_show();
    check_only(c.checked);
    // Drops answers that a failed earlier row left unused, which would otherwise be counted as
    // pending in this one.
    responder_clear();
    c.script();
    press(c.button);
    // The count falls only as dialogs take their answers, so 0 means that each scripted dialog
    // appeared.
    EXPECT_EQ(responder_pending(), 0u) << "a dialog that was expected did not come";
    EXPECT_STREQ(g_settings.curr_setting_name, c.current);
    for (const auto& p : c.exist) EXPECT_TRUE(fs::exists(folder() + "/" + p)) << p;
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(folder() + "/" + p)) << p;
    // After a rename or a delete the stored file must have moved along with the name; a stale one
    // would point to a file that is gone.
    EXPECT_TRUE(fs::exists(fspath_of(g_settings.curr_setting_file))) << "the current file is where the store says";
    EXPECT_NE(title().find(c.current), std::string::npos) << title();
  }
}

// The modified flag, the "~mod" in the title and the Save and Revert buttons must change together.
// The change is made twice, once to be reverted and once to be saved.
TEST_F(SettingsCommands, SaveAndRevertFollowAChangeMadeInAPanel) {
  check_only({"Base"});
  EXPECT_FALSE(enabled(kSetButtonSave));
  EXPECT_FALSE(enabled(kSetButtonRevert));
  EXPECT_EQ(title(), "Advanced Settings: Base");
  ASSERT_EQ(g_set_tab, 2);
  ASSERT_TRUE(visible(3, 2)) << "the sound tracks are processed";
  // Item 1 of this pop-up stores mode 1, copy; the setting started with mode 2, process.
  click_panel(3, 1, 1);  // sound tracks: Copy
  EXPECT_EQ(g_curr_setting.track_mode_audio(), 1);
  EXPECT_TRUE(g_settings.settings_modified);
  EXPECT_EQ(title(), "Advanced Settings: Base~mod");
  EXPECT_TRUE(enabled(kSetButtonSave));
  EXPECT_TRUE(enabled(kSetButtonRevert));

  // Revert goes back to the saved values, so the mode returns to 2.
  press(kSetButtonRevert);
  EXPECT_EQ(g_curr_setting.track_mode_audio(), 2);
  EXPECT_FALSE(g_settings.settings_modified);
  EXPECT_EQ(title(), "Advanced Settings: Base");

  click_panel(3, 1, 1);
  press(kSetButtonSave);
  EXPECT_FALSE(g_settings.settings_modified);
  // Puts the defaults, with mode 2, over the setting in memory first. The mode 1 found after
  // loading can then come only from the file.
  set_curr_deflt();
  settings_copy_curr_name("");
  ASSERT_EQ(settings_load_named("Base"), noErr);
  EXPECT_EQ(g_curr_setting.track_mode_audio(), 1) << "saved in the file";
}

TEST_F(SettingsCommands, DeleteIsOffForUntitledAndTwoCheckedRetitleTheWindow) {
  check_only({"Untitled"});
  EXPECT_FALSE(enabled(kSetButtonDelete));
  EXPECT_TRUE(enabled(kSetButtonRename));
  check_only({"Other"});
  EXPECT_TRUE(enabled(kSetButtonDelete));
  // With nothing checked, Save As has no setting to work from, while New needs none.
  check_only({});
  EXPECT_FALSE(enabled(kSetButtonSaveAs));
  EXPECT_TRUE(enabled(kSetButtonNew));
  check_only({"Base", "Other"});
  // check_only updates the buttons but not the title, so the title is asked for here. With two
  // settings checked it names neither.
  win_set_set_title();
  EXPECT_EQ(title(), "Advanced Settings");
}

// Showing a tab fills its controls from the setting but never changes the file.
TEST_F(SettingsCommands, ShowingEveryTabLeavesTheSettingUnmodified) {
  // The list of tabs is taken once, before the first click.
  for (SInt16 tab : visible_tabs()) {
    click_tab(tab);
    EXPECT_EQ(g_set_tab, tab);
  }
  EXPECT_FALSE(g_settings.settings_modified);
  EXPECT_EQ(title(), "Advanced Settings: Base");
}

// Opens no window by itself: each test calls open_on with the tab it needs.
class SettingsPanels : public SettingsWindow {};

// The format pop-up is clicked by row, while the setting stores a format number: row 7 stores 102,
// row 3 stores 9 and row 1 is the QuickTime movie.
TEST_F(SettingsPanels, ChoosingAFormatMovesTheTabsAndTheSummaryTakesOverAHiddenTab) {
  open_on(1);
  // 11 is the summary, which stays in the list for GIF too.
  EXPECT_EQ(visible_tabs(), (std::vector<SInt16>{1, 2, 3, 4, 5, 8, 9, 10, 11}));
  ASSERT_TRUE(visible(1, 1));
  EXPECT_TRUE(visible(5, 1)) << "the extension field of a QuickTime movie";
  EXPECT_FALSE(visible(21, 1)) << "the AVI conversion belongs to AVI";
  // GIF: row 7 of the format pop-up.
  click_panel(1, 1, 7);
  EXPECT_EQ(g_curr_setting.output_format(), 102);
  // Choosing a format also replaces the file extension.
  EXPECT_EQ(g_curr_setting.file_extension(), ".gif");
  EXPECT_EQ(visible_tabs(), (std::vector<SInt16>{1, 3, 4, 11}));
  EXPECT_TRUE(visible(16, 0)) << "interlaced GIF";
  EXPECT_TRUE(g_settings.settings_modified);
  // AVI.
  click_panel(1, 1, 3);
  EXPECT_EQ(g_curr_setting.output_format(), 9);
  EXPECT_TRUE(visible(21, 1));
  EXPECT_EQ(control_get_value(win_set_panel_control(21, 1)), 3);
  // The same format again changes nothing.
  setting_record before = g_curr_setting;
  click_panel(1, 1, 3);
  // Compares the whole record, so a side effect such as a reset extension would show as well.
  EXPECT_TRUE(before == g_curr_setting);
  // A separator row changes nothing either.
  click_panel(1, 1, 5);
  EXPECT_EQ(g_curr_setting.output_format(), 9);
  // On tab 2 of a QuickTime movie, GIF hides that tab: the summary takes over.
  click_panel(1, 1, 1);
  click_tab(2);
  ASSERT_EQ(g_set_tab, 2);
  // Set directly because the format pop-up is on tab 1, and clicking it would mean leaving tab 2.
  // A direct change does not reach the window, hence the update call.
  g_curr_setting.set_output_format(102);
  win_set_update_tabs();
  EXPECT_EQ(g_set_tab, kSetSummaryTab);
  EXPECT_FALSE(visible(2, 1)) << "the tracks panels are gone with their tab";
}

// Panels 3 and 4 depend on the player level, while panel 14 stays at each level tried.
TEST_F(SettingsPanels, RealMediaLevelDecidesItsPanelsAtOnce) {
  open_on(1);
  g_curr_setting.set_output_format(2);
  setting_set_enabled(1, 2, 1);
  g_curr_setting.set_rm_player_level(6);
  // The fields above were written behind the window's back; the clicks below need no such call,
  // since the panels have to follow the pop-up by themselves.
  win_set_force_update();
  EXPECT_TRUE(visible(2, 1));
  EXPECT_TRUE(visible(3, 0));
  EXPECT_TRUE(visible(14, 0));
  click_panel(2, 1, 1);  // level 4
  EXPECT_EQ(g_curr_setting.rm_player_level(), 4);
  EXPECT_FALSE(visible(3, 0));
  EXPECT_FALSE(visible(4, 0));
  EXPECT_TRUE(visible(14, 0));
  click_panel(2, 1, 3);
  EXPECT_TRUE(visible(3, 0));
  EXPECT_TRUE(visible(4, 1));
}

TEST_F(SettingsPanels, TypedTextsAreCutToTheirFieldsAndTheMediaTypeIsAFourCharacterCode) {
  open_on(1);
  setting_set_enabled(1, 10, 1);
  win_set_force_update();
  ASSERT_TRUE(visible(10, 1));
  // The name is cut to 127 characters, not refused.
  type_into(10, 1, std::string(200, 'n').c_str());
  EXPECT_EQ(g_curr_setting.info_full_name(), std::string(127, 'n'));
  type_into(5, 1, ".movie");
  EXPECT_EQ(g_curr_setting.file_extension(), ".movie");

  // Panel numbers count within the group of the tab shown: (10, 1) above was panel 10 of group 1,
  // and (10, 4) from here on is in panel 10 of group 2.
  click_tab(2);
  setting_set_enabled(2, 10, 1);
  ASSERT_TRUE(visible(10, 4));
  type_into(10, 4, "vide");
  EXPECT_EQ(g_curr_setting.track_type_other1(), FOUR_CC("vide")) << "first character most significant";
  // A short code is filled up with spaces to four characters, and a longer one keeps its first
  // four.
  type_into(10, 4, "ab");
  EXPECT_EQ(g_curr_setting.track_type_other1(), FOUR_CC("ab  "));
  type_into(10, 4, "sound");
  EXPECT_EQ(g_curr_setting.track_type_other1(), FOUR_CC("soun"));
  char shown[256] = {};
  control_get_text(win_set_panel_control(10, 4), shown);
  EXPECT_STREQ(shown, "soun") << "the field shows the code at once";
}

// Covers two rules of group 2: flattening leaves nothing for the track panels to do, and of the
// two ASF video streams at most one may be copied.
TEST_F(SettingsPanels, FlattenOnlyHidesTheTrackPanelsAndTheAsfStreamsAreNeverBothCopied) {
  open_on(2);
  ASSERT_TRUE(visible(2, 1));
  // Item 0 is the switch in the panel's title, so this click turns panel (2, 1) on.
  click_panel(1, 0, 1);  // Flatten only: on
  EXPECT_TRUE(setting_enabled(2, 1));
  for (SInt16 p = 2; p <= 11; ++p) EXPECT_FALSE(visible(p, 0)) << p;
  // Tab 5 belongs to another group, yet it has to go too, because a movie that is only flattened
  // is not compressed.
  EXPECT_FALSE(g_set_tabs[5].visible);
  click_panel(1, 0, 0);
  EXPECT_TRUE(visible(2, 1));
  EXPECT_TRUE(g_set_tabs[5].visible);

  g_curr_setting.set_output_format(8);
  setting_set_enabled(2, 13, 1);
  setting_set_enabled(2, 14, 1);
  win_set_force_update();
  ASSERT_TRUE(visible(13, 2));
  // Item 1 of these panels is Process and item 2 is Copy; the setting stores the reverse, 1 for
  // copy and 2 for process.
  click_panel(13, 2, 1);  // first stream: Copy
  EXPECT_EQ(g_curr_setting.track_mode_video(), 1);
  EXPECT_EQ(g_curr_setting.asf_video_mode(), 2);
  // Copying the second stream pushes the first back to process, so the modes go from 1 and 2 to 2
  // and 1.
  click_panel(14, 2, 1);  // second stream: Copy
  EXPECT_EQ(g_curr_setting.asf_video_mode(), 1);
  EXPECT_EQ(g_curr_setting.track_mode_video(), 2);
  EXPECT_EQ(control_get_value(win_set_panel_control(13, 1)), 1) << "the first shows Process again";
}

// Both keys close the window. Escape also restores the setting as it was when the window opened,
// so the copy taken before the click must equal it again.
TEST_F(SettingsPanels, ReturnAppliesEscapeTakesTheEditsBack) {
  open_on(2);
  const setting_record opened = g_curr_setting;
  click_panel(3, 1, 1);
  EventRecord esc{};
  esc.what = keyDown;
  // The message holds the character code: 27 is Escape, and 13 below is Return.
  esc.message = 27;
  win_set_keydown(win_set_window(), &esc);
  EXPECT_FALSE(win_set_visible());
  EXPECT_TRUE(opened == g_curr_setting);
  win_set_show();
  EXPECT_TRUE(win_set_visible());
  EventRecord ret{};
  ret.what = keyDown;
  ret.message = 13;
  win_set_keydown(win_set_window(), &ret);
  EXPECT_FALSE(win_set_visible());
}

// Every tab of several settings: its controls lie inside the window's panel area
// and their texts fit their boxes; a screenshot of each is kept.
TEST_F(SettingsPanels, EveryTabsControlsLieInsideTheWindowAndTheirTextsFit) {
  struct shown_setting {
    const char* name;
    int format;
  } settings[] = {{"quicktime", 1}, {"avi", 9}, {"asf", 8}, {"realvideo", 2}, {"gif", 102}};
  open_on(1);
  HWND native = winshell_settings_hwnd();
  RECT client{};
  GetClientRect(native, &client);
  HDC dc = GetDC(native);
  // Text is measured in the font selected into the device context. Without this line the widths
  // would be those of the default font, not of the one the controls use.
  SelectFont(dc, winshell_control_font());
  for (const auto& s : settings) {
    g_curr_setting.set_output_format(uint8_t(s.format));
    // The first list switches on panels of group 1, the second loop those of group 2; the forced
    // update then lays them out.
    for (SInt16 p : {2, 3, 7, 8, 9, 10, 15, 20, 23, 24, 26}) setting_set_enabled(1, uint8_t(p), 1);
    for (SInt16 p = 2; p <= 15; ++p) setting_set_enabled(2, uint8_t(p), 1);
    win_set_force_update();
    for (SInt16 tab : visible_tabs()) {
      click_tab(tab);
      SCOPED_TRACE(std::string(s.name) + " tab " + std::to_string(tab));
      const Rect area = g_set_layout.panel_area;
      // Control slots count from 1 up to the highest one used. Some may be empty, belong to
      // another window or be hidden, and those are skipped.
      for (SInt32 i = 1; i <= g_controls.high_water; ++i) {
        control_rec* c = control_slot(i);
        if (!c || c->owner != win_set_window() || !c->visible) continue;
        EXPECT_GE(c->rect.left, 0);
        EXPECT_LE(c->rect.right, client.right) << c->title;
        EXPECT_LE(c->rect.bottom, client.bottom) << c->title;
        if (c->type == kControlPushButton) {
          SIZE sz{};
          GetTextExtentPoint32A(dc, c->title, int(std::strlen(c->title)), &sz);
          // The caption needs 8 pixels to spare: a text 60 wide asks for a button of at least 68.
          EXPECT_LE(sz.cx + 8, c->rect.right - c->rect.left) << "\"" << c->title << "\" is cut";
        }
        // Controls with a ref below 10000 have to fit the client area only; those from 10000 up
        // must also lie inside the panel area.
        if (c->ref < 10000) continue;
        EXPECT_GE(c->rect.left, area.left) << c->title;
        // The rightmost 16 pixels of the panel area must stay free: if it ends at 500, a control
        // may reach 484.
        EXPECT_LE(c->rect.right, area.right - 16) << c->title;
        EXPECT_GE(c->rect.top, area.top) << c->title;
        EXPECT_LE(c->rect.bottom, area.bottom) << c->title;
        if ((c->type == kControlCheckBox || c->type == kControlRadio) && c->title[0]) {
          SIZE sz{};
          GetTextExtentPoint32A(dc, c->title, int(std::strlen(c->title)), &sz);
          // 20 pixels instead of 8, since the box or circle stands beside the caption.
          EXPECT_LE(sz.cx + 20, c->rect.right - c->rect.left) << "\"" << c->title << "\" is cut";
        }
      }
      // Setting and tab are both in the name, as in settings_gif_tab3.png, so no picture
      // overwrites another of the same run.
      test_save_screenshot(native, test_artifact_path(std::string("settings_") + s.name + "_tab" +
                                                      std::to_string(tab) + ".png"));
    }
  }
  ReleaseDC(native, dc);
}

}  // namespace
