// The settings folder as a menu: files as items, group folders as sub-menus.
#include <gtest/gtest.h>

#include <string>

#include "platform/companion/winapi_menus.h"
#include "support/test_env.h"

namespace {

TEST(SettingsMenu, FilesAndGroupsInNameOrderWithIdsThatNeverWrap) {
  test_env::ProgramFolder folder;
  std::string settings = folder.scratch() + "/Brixel Settings";
  test_env::run("mkdir -p " + test_env::shell_quote(settings + "/Group/Inner"));
  for (const char* f : {"/b", "/a", "/Group/c", "/Group/Inner/d", "/.hidden", "/a.#res"})
    test_env::write_file(settings + f, "x");
  HMENU menu = CreatePopupMenu();
  EXPECT_EQ(WINAPI_AppendSettingsToMenu(menu, (settings + "/*.*").c_str(), 40100), 40104u);
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  char text[32];
  GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_EQ(std::string(text), "Group");
  HMENU group = GetSubMenu(menu, 0);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(GetMenuItemID(group, 1), 40101u);  // "c" after the sub-menu "Inner"
  EXPECT_EQ(GetMenuItemID(GetSubMenu(group, 0), 0), 40100u);
  EXPECT_EQ(GetMenuItemID(menu, 1), 40102u);
  EXPECT_EQ(GetMenuItemID(menu, 2), 40103u);
  DestroyMenu(menu);

  // Near the top of the id range the list stops rather than wrap into other commands.
  menu = CreatePopupMenu();
  EXPECT_EQ(WINAPI_AppendSettingsToMenu(menu, (settings + "/Group/*.*").c_str(), 0xFFFF), 0x10000u);
  EXPECT_EQ(GetMenuItemCount(menu), 1);  // only "Inner" holding "d"
  DestroyMenu(menu);

  menu = CreatePopupMenu();
  EXPECT_EQ(WINAPI_AppendSettingsToMenu(menu, (settings + "/missing/*.*").c_str(), 40100), 40100u);
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  DestroyMenu(menu);
}

}  // namespace
