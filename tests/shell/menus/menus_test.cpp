/*
 * Checks that the native menu bar and the Toolbox menus agree, which commands a given program
 * state enables, which Ctrl keys are consumed and how the frame's place is remembered. One frame
 * and one set of menus serve the whole suite. The enabling and key tests pass a hand-made
 * menu_state to adjust_menus_for and then look at the shared menus, so what they see depends on
 * the last state applied. The frame test works on the global g_prefs instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/companion/winapi_menus.h"
#include "platform/toolbox/menus.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/window.h"
#include "shell/winlayer/app_process.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "support/window_case.h"

namespace {

// A native menu text without its mnemonic marks and accelerator.
std::string plain(const std::string& native) {
  // A tab separates the text from the accelerator, so "&Open\tCtrl+O" becomes "Open". Without a
  // tab, find gives npos and substr keeps the whole text.
  std::string out;
  for (char c : native.substr(0, native.find('\t')))
    if (c != '&') out += c;
  return out;
}

class Menus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test_env::ProgramFolder;
    short app_res = 0;
    // A fatal assertion inside the helper returns only from the helper; this wrapper ends the
    // setup too, so the menus are not built without a frame and an open resource file.
    ASSERT_NO_FATAL_FAILURE(test_open_frame(800, 600, &app_res));
    ASSERT_GT(app_res, 0);
    initialize_menus();
  }
  static void TearDownTestSuite() { delete folder_; }
  static test_env::ProgramFolder* folder_;
};
test_env::ProgramFolder* Menus::folder_ = nullptr;

// Walks the native menu bar: every command maps to a Toolbox pair whose line has the
// same text, and back to the same command.
TEST_F(Menus, NativeItemsAndToolboxLinesAgree) {
  HMENU bar = GetMenu(winshell_frame_hwnd());
  ASSERT_NE(bar, nullptr);
  int checked = 0;
  for (int m = 0; m < GetMenuItemCount(bar); ++m) {
    HMENU sub = GetSubMenu(bar, m);
    for (int i = 0; sub && i < GetMenuItemCount(sub); ++i) {
      unsigned id = GetMenuItemID(sub, i);
      // GetMenuItemID gives -1 for an item that opens a submenu and 0 for a separator; neither is
      // a command to map.
      if (id == unsigned(-1) || id == 0) continue;
      if (id == 40047 || id == 40081) continue;  // handled by the command router itself
      SInt16 menu = 0, item = 0;
      // Fatal on failure, because the menu and item numbers it fills in are used by the lookups
      // below.
      ASSERT_TRUE(WINAPI_menuitem_win2mac(UInt16(id), &menu, &item)) << id;
      EXPECT_EQ(WINAPI_menuitem_mac2win(menu, item), id);
      char native[256];
      GetMenuStringA(sub, UINT(i), native, sizeof native, MF_BYPOSITION);
      Str255 line;
      GetMenuItemText(GetMenuHandle(menu), UInt16(item), line);
      // A Str255 keeps its length in byte 0 and its text from byte 1, with no closing zero to rely
      // on.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 1), line[0]), plain(native)) << id;
      ++checked;
    }
  }
  // Keeps the test from passing when the walk finds an empty bar or skips nearly everything.
  EXPECT_GT(checked, 40);
  // Lines without a native item map to nothing.
  EXPECT_EQ(WINAPI_menuitem_mac2win(kMenuFile, 3), 0);
  EXPECT_EQ(WINAPI_menuitem_mac2win(kMenuFile, 5), 0);
  // The poster-frame items have commands of their own, apart from the Process
  // window's Advanced Settings and Wizard commands.
  UInt16 poster = WINAPI_menuitem_mac2win(kMenuEdit, 20);
  // Zero means no native item, so this must be ruled out before being different from 40087 says
  // anything.
  EXPECT_NE(poster, 0);
  EXPECT_NE(poster, 40087);
  EXPECT_NE(WINAPI_menuitem_mac2win(kMenuEdit, 21), 40088);
}

bool enabled(UInt16 command) { return winshell_menu_item_enabled(command) != 0; }

TEST_F(Menus, EnablingRules) {
  struct expect {
    UInt16 command;
    bool on;
  };
  struct row {
    const char* name;
    menu_state state;
    std::vector<expect> expected;
  };
  // Each state is a copy with a few fields changed, so a differing result points to those fields.
  // The movie builds on the still image: in_kind goes from 2 to 1 and has_video is added, while
  // has_visual carries over.
  menu_state idle;
  idle.front_kind = kWindowProcess;
  idle.process_exists = true;
  idle.items = 2;
  menu_state busy = idle;
  busy.busy = true;
  menu_state settings = idle;
  settings.settings_open = true;
  settings.front_kind = kWindowSettings;
  menu_state still = idle;
  still.front_kind = kWindowSource;
  still.source_exists = true;
  still.source_open = true;
  still.in_kind = 2;
  still.has_visual = true;
  menu_state movie = still;
  movie.in_kind = 1;
  movie.has_video = true;
  // A row lists only the commands that tell its state apart. Command 40037, for example, is off
  // for a still image and on for a movie.
  const row rows[] = {
      {"running batch", busy,
       {{40021, true}, {40024, true}, {40022, false}, {40026, false}, {40030, false},
        {40045, false}, {40050, false}, {40051, true}, {40052, false}, {40057, false}}},
      {"settings window open", settings,
       {{40025, true}, {40046, false}, {40022, false}, {40057, true}, {40062, false}}},
      {"still image in front", still,
       {{40037, false}, {40038, false}, {40042, false}, {40066, false}, {40063, false}}},
      {"movie in front", movie,
       {{40037, true}, {40038, true}, {40042, true}, {40066, true}, {40063, true}, {40025, true}}},
      {"idle Process window", idle,
       {{40021, true}, {40022, true}, {40027, true}, {40025, false}, {40034, true},
        {40035, false}, {40052, false}, {40053, true}}},
  };
  // The rows run on the same menus, so adjusting must switch items on as well as off: 40022 is
  // greyed by the first two rows and has to come back in the last.
  for (const row& r : rows) {
    adjust_menus_for(r.state);
    for (const expect& e : r.expected)
      EXPECT_EQ(enabled(e.command), e.on) << r.name << ": command " << e.command;
  }
}

TEST_F(Menus, CtrlKeys) {
  menu_state busy;
  busy.busy = true;
  busy.process_exists = true;
  adjust_menus_for(busy);
  // The check for 'o' below means something only while Open is really greyed.
  ASSERT_FALSE(enabled(40022));
  EXPECT_TRUE(menu_command_key('o'));  // consumed though Open is greyed
  EXPECT_FALSE(menu_command_key('q'));
  EXPECT_FALSE(menu_command_key('['));  // brackets come as virtual keys or braces
  EXPECT_TRUE(menu_command_key('{'));
  // As a signed byte 0xDD is -35, and widening keeps it negative, while VK_OEM_6 below arrives as
  // 221. Both forms of the key must be accepted.
  EXPECT_TRUE(menu_command_key(SInt16(SInt8(0xDD))));
  // The window procedures pass the virtual key as they get it, 0xDB and 0xDD.
  EXPECT_TRUE(menu_command_key(VK_OEM_4));
  EXPECT_TRUE(menu_command_key(VK_OEM_6));
}

TEST_F(Menus, FramePlaceKeepsTheLastNormalSize) {
  app_frame_resized(900, 700, 1);
  app_frame_moved(20, 30, 1);
  // State 3 comes with -1 for size and place. Only the state may be stored from these calls; 900
  // by 700 at 20, 30 must survive from the calls with state 1.
  app_frame_resized(-1, -1, 3);
  app_frame_moved(-1, -1, 3);
  EXPECT_EQ(g_prefs.prefs_frame_width, 900);
  EXPECT_EQ(g_prefs.prefs_frame_height, 700);
  EXPECT_EQ(g_prefs.prefs_frame_left, 20);
  EXPECT_EQ(g_prefs.prefs_frame_top, 30);
  EXPECT_EQ(g_prefs.prefs_frame_state, 3);
}

}  // namespace
