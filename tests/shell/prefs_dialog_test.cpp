// Edit > Preferences... as a user meets it: the menu command opens the dialog over
// the preferences record, every field the dialog offers is stored back on OK (a
// table of control, value and the record's field), Cancel changes nothing, and the
// interface theme renews the window backgrounds from the themes' pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/companion/winapi_prefs.h"
#include "platform/responder.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/prefs_hooks.h"
#include "shell/util/pict.h"
#include "shell/winlayer/app_process.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "support/window_case.h"

namespace {

// choose() passes this number to app_do_command, so the dialog opens by the route of the menu
// command.
constexpr SInt32 kEditPreferences = 40045;

// The program folder, the frame and the menus are made once for the whole suite. The preferences,
// the scripted answers and the hook counter are reset before each test, so the tests do not depend
// on their order.
class PreferencesMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test_env::ProgramFolder;
    short app_res = 0;
    // A fatal failure inside the helper ends only the helper, so the macro is needed to end this
    // setup as well.
    ASSERT_NO_FATAL_FAILURE(test_open_frame(800, 600, &app_res));
    ASSERT_GT(app_res, 0);
    initialize_menus();
    prefs_hooks_install();
  }
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override {
    responder_clear();
    prefs_default();
    patterns_renewed_ = 0;
    // The installed hook is replaced by one that only counts. It goes in after prefs_default(), so
    // restoring the defaults cannot add to the count. TearDown installs the usual hooks again.
    g_prefs_hooks.window_patterns_changed = [] { ++patterns_renewed_; };
  }
  void TearDown() override { prefs_hooks_install(); }

  // The dialog through the Edit menu, answered with `changes`.
  static void choose(const std::string& changes, int code = 1, const std::string& shot = "") {
    // The answer has to be queued before the command runs, because the dialog is answered while
    // app_do_command is still working. Code 1 stands for OK and 0 for Cancel, and the changes are
    // control=value pairs joined by semicolons.
    responder_answer a{code, changes, {}};
    if (!shot.empty()) a.paths.push_back(shot);
    responder_script("prefs", "Preferences", a);
    app_do_command(kEditPreferences, 0, 0);
    // An answer left in the queue means that no dialog took it. Without this check the Cancel test
    // would pass even if the command did nothing.
    EXPECT_EQ(responder_pending(), 0u) << "the menu item opened no Preferences dialog";
  }

  static test_env::ProgramFolder* folder_;
  static int patterns_renewed_;
};
test_env::ProgramFolder* PreferencesMenu::folder_ = nullptr;
int PreferencesMenu::patterns_renewed_ = 0;

// The field is a function and not a pointer because the members of the record need not share one
// type; each function converts its member to int when it is called.
struct field_case {
  const char* change;  // what the user sets in the dialog
  std::function<int()> field;
  int stored;
};

TEST_F(PreferencesMenu, EveryFieldTheDialogOffersIsStoredOnOk) {
  // This is a reference to the global record, not a copy, so the functions below see what the
  // dialog has just stored.
  const prefs_record& p = g_prefs;
  // The stored number equals the number set in the dialog except for control 1007, where clearing
  // the box stores 1 in wizard_play_under_cursor.
  const std::vector<field_case> cases = {
      {"1000=2", [&] { return int(p.panel_rate_units); }, 2},
      {"1001=3", [&] { return int(p.background_pattern); }, 3},
      {"1002=1", [&] { return int(p.minimize_preview); }, 1},
      {"1003=1", [&] { return int(p.append_setting_name); }, 1},
      {"1004=1", [&] { return int(p.compare_uncompressed); }, 1},
      {"1005=0", [&] { return int(p.correct_scaled_video); }, 0},
      {"1006=0", [&] { return int(p.ccir_auto_resize); }, 0},
      {"1007=0", [&] { return int(p.wizard_play_under_cursor); }, 1},
      {"1008=1", [&] { return int(p.advanced_effects); }, 1},
      {"1009=1", [&] { return int(p.load_into_ram); }, 1},
      {"1010=3", [&] { return int(p.fallback_kind); }, 3},
      {"1011=0", [&] { return int(p.chime); }, 0},
      {"1012=1", [&] { return int(p.play_selection_only); }, 1},
      {"1013=1", [&] { return int(p.alt_folder_in_path); }, 1},
      {"1014=0", [&] { return int(p.always_use_vcm); }, 0},
      {"1015=1", [&] { return int(p.suspend_on_mouse); }, 1},
      {"align=1", [&] { return int(p.fallback_align); }, 1},
      {"style=5", [&] { return int(p.fallback_style); }, 5},
      {"width=320", [&] { return int(p.fallback_width); }, 320},
      {"height=200", [&] { return int(p.fallback_height); }, 200},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.change);
    // Every case starts from the defaults, so a value stored by the case before it cannot make
    // this one pass.
    prefs_default();
    EXPECT_NE(c.field(), c.stored) << "the default already holds the value: the case proves nothing";
    choose(c.change);
    EXPECT_EQ(c.field(), c.stored);
  }
  // The fallback text is edited as lines and stored length-prefixed with returns.
  prefs_default();
  // The doubled backslash puts a backslash and an n into the answer, which stand for a line break
  // in the edited text. It must come back as a single return character.
  choose("1010=2;text=Get the player\\nfrom its page.");
  // Byte 0 holds the length, 29 here, so the string is built from byte 1 with that count and not
  // up to a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_prefs.fallback_text + 1), g_prefs.fallback_text[0]),
            "Get the player\rfrom its page.");
  EXPECT_EQ(g_prefs.fallback_kind, 2);
  EXPECT_EQ(g_prefs.fallback_font, 0);
  EXPECT_EQ(g_prefs.fallback_size, 12);
}

TEST_F(PreferencesMenu, CancelChangesNothing) {
  // The whole record is compared, so a change to a field that the dialog does not offer would show
  // too.
  prefs_record before = g_prefs;
  choose("", 0);
  EXPECT_EQ(std::memcmp(&before, &g_prefs, sizeof before), 0);
  EXPECT_EQ(patterns_renewed_, 0);
}

TEST_F(PreferencesMenu, AnOlderFallbackKindIsKeptUnlessTheUserPicksAnother) {
  g_prefs.fallback_kind = 4;  // the default image, as an older record stores it
  // Only the chime is changed here, so storing the dialog must not replace kind 4 with one of its
  // own choices. The next call does change control 1010, and then the new kind wins.
  choose("1011=0");
  EXPECT_EQ(g_prefs.fallback_kind, 4);
  choose("1010=2");
  EXPECT_EQ(g_prefs.fallback_kind, 2);
}

TEST_F(PreferencesMenu, ThemeChoiceRenewsThePatternsFromTheirPictures) {
  // Theme 2 is already the default, so storing it again must not reach the hook.
  choose("1001=2");
  EXPECT_EQ(patterns_renewed_, 0) << "the same theme renews nothing";
  for (int i = 0; i < kPrefsThemeCount; ++i) {
    const int n = kPrefsThemes[i].pattern;
    SCOPED_TRACE(kPrefsThemes[i].name);
    // A theme with pattern 0 has no pictures to load. For pattern 4 the tile would be picture 7004
    // and the buffer 7104.
    if (n != 0) {
      // Each theme has its tile and its larger buffer in the application's resources.
      GWorldPtr tile = nullptr, buffer = nullptr;
      EXPECT_EQ(pict_load_gworld(&tile, SInt16(7000 + n)), 0);
      EXPECT_EQ(pict_load_gworld(&buffer, SInt16(7100 + n)), 0);
      EXPECT_NE(tile, nullptr);
      EXPECT_NE(buffer, nullptr);
      // The checks above do not stop the test, so either world may still be null here.
      if (tile) DisposeGWorld(tile);
      if (buffer) DisposeGWorld(buffer);
    }
  }
  const int before = patterns_renewed_;
  choose("1001=4");
  EXPECT_EQ(g_prefs.background_pattern, 4);
  EXPECT_EQ(patterns_renewed_, before + 1);
}

TEST_F(PreferencesMenu, ScreenshotOfTheDialog) {
  const std::string dir = std::string(BRIXEL_BIN_DIR) + "/../test-artifacts";
  test_env::run("mkdir -p " + test_env::shell_quote(dir));
  const std::string shot = dir + "/prefs_dialog.png";
  // A picture left by an earlier run is removed first, so the last check passes only if this run
  // wrote the file.
  test_env::run("rm -f " + test_env::shell_quote(shot));
  choose("", 1, shot);
  EXPECT_TRUE(test_env::exists(shot));
}

}  // namespace
