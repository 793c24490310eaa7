// The companion library's file copies and moves, registry and module path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/companion/winapi.h"
#include "platform/companion/winapi_menus.h"
#include "platform/win32/win32.h"
#include "platform/toolbox/macerrors.h"
#include "support/test_env.h"

namespace {

using test_env::exists;
using test_env::read_file;
using test_env::write_file;

// Runs the companion library's calls on real files in a scratch folder and checks both the result
// code and what is left on disk. The helper p turns a leaf name into a path there, and folder_
// also supplies the program and home folders that the registry and module path tests expect.
// Refused operations are checked as closely as successful ones: source and destination must remain
// as they were.
class Companion : public ::testing::Test {
 protected:
  std::string p(const std::string& leaf) { return folder_.scratch() + "/" + leaf; }
  test_env::ProgramFolder folder_;
};

TEST_F(Companion, CopyFile) {
  write_file(p("a"), "data of a");
  EXPECT_EQ(WINAPI_CopyFile(p("a").c_str(), p("b").c_str(), 0), noErr);
  EXPECT_EQ(read_file(p("b")), "data of a");

  // Replacing an existing destination, and refusing to when asked.
  write_file(p("a"), "second");
  // For a copy, 1 in the last argument means refuse when the destination exists, and 0 means
  // replace it.
  EXPECT_EQ(WINAPI_CopyFile(p("a").c_str(), p("b").c_str(), 1), dupFNErr);
  EXPECT_EQ(read_file(p("b")), "data of a");
  EXPECT_EQ(WINAPI_CopyFile(p("a").c_str(), p("b").c_str(), 0), noErr);
  EXPECT_EQ(read_file(p("b")), "second");

  EXPECT_EQ(WINAPI_CopyFile(p("missing").c_str(), p("c").c_str(), 0), fnfErr);
  EXPECT_FALSE(exists(p("c")));
}

// The settings menu mirrors the folder under its search pattern, groups nested in
// groups included; companions are not settings.
TEST_F(Companion, SettingsMenuFollowsNestedGroups) {
  test_env::run("mkdir -p " + test_env::shell_quote(p("Settings/Group/Inner")));
  for (const char* leaf : {"Settings/Untitled", "Settings/Untitled.#res", "Settings/Group/Fast",
                           "Settings/Group/Inner/Deep"})
    write_file(p(leaf), "");
  for (const char* pattern : {"/*.*", "/*", ""}) {
    SCOPED_TRACE(pattern);
    HMENU menu = CreatePopupMenu();
    // The result is the next free id. Three settings use 40100 to 40102; sub-menus take no id and
    // the ".#res" companion is left out. Ids are given out depth first, so "Fast" and "Deep"
    // inside the group come before "Untitled".
    EXPECT_EQ(WINAPI_AppendSettingsToMenu(menu, (p("Settings") + pattern).c_str(), 40100), 40103u);
    char text[64] = {};
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "Group");
    HMENU group = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(group), 2);
    GetMenuStringA(group, 40100, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Fast");
    ASSERT_EQ(GetMenuItemCount(GetSubMenu(group, 1)), 1);
    // A lookup by command searches the sub-menus as well, so "Deep" is found from the top menu
    // although it lies two levels down.
    GetMenuStringA(menu, 40101, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Deep");
    GetMenuStringA(menu, 40102, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "Untitled");
    // Destroying the top menu destroys its sub-menus with it.
    DestroyMenu(menu);
  }
}

TEST_F(Companion, FailedCopyLeavesTheDestinationWhole) {
  write_file(p("dest"), "old contents");
  // A folder cannot be copied as a file; the destination must stay as it was and no
  // half-written temporary may be left beside it.
  mkdir(p("dir").c_str(), 0777);
  EXPECT_NE(WINAPI_CopyFile(p("dir").c_str(), p("dest").c_str(), 0), noErr);
  EXPECT_EQ(read_file(p("dest")), "old contents");
  std::string listing;
  // "ls -A" lists hidden names too, so a leftover temporary would show up even if its name began
  // with a dot.
  test_env::run("ls -A " + test_env::shell_quote(folder_.scratch()), &listing);
  EXPECT_EQ(listing, "dest\ndir\n");
}

TEST_F(Companion, MoveFileCarriesTheFork) {
  write_file(p("m"), "movie");
  write_file(p("m.#res"), "fork");
  write_file(p("n"), "in the way");
  // The last argument works the other way round from the copy: 0 refuses an existing destination
  // and 1 replaces it. A refused move must leave the source in place as well.
  EXPECT_EQ(WINAPI_MoveFile(p("m").c_str(), p("n").c_str(), 0), dupFNErr);
  EXPECT_EQ(read_file(p("n")), "in the way");
  EXPECT_TRUE(exists(p("m")));

  EXPECT_EQ(WINAPI_MoveFile(p("m").c_str(), p("o").c_str(), 0), noErr);
  EXPECT_FALSE(exists(p("m")));
  EXPECT_FALSE(exists(p("m.#res")));
  EXPECT_EQ(read_file(p("o")), "movie");
  EXPECT_EQ(read_file(p("o.#res")), "fork");

  // Replacing a file that had a fork with one that has none removes the old fork.
  write_file(p("n.#res"), "old fork");
  write_file(p("plain"), "plain");
  EXPECT_EQ(WINAPI_MoveFile(p("plain").c_str(), p("n").c_str(), 1), noErr);
  EXPECT_EQ(read_file(p("n")), "plain");
  EXPECT_FALSE(exists(p("n.#res")));
}

TEST_F(Companion, RemoveFolder) {
  mkdir(p("f").c_str(), 0777);
  write_file(p("f/x"), "x");
  // A folder that still holds a file is refused, so contents are never removed along with it.
  EXPECT_NE(WINAPI_rmdir(p("f").c_str()), noErr);
  std::remove(p("f/x").c_str());
  EXPECT_EQ(WINAPI_rmdir(p("f").c_str()), noErr);
  EXPECT_FALSE(exists(p("f")));
}

TEST_F(Companion, RegistryValues) {
  const char* key = "Software\\Orvalis\\Support\\";
  // 77 is a marker: a failed lookup must leave the caller's value alone, so a default set
  // beforehand survives.
  SInt32 v = 77;
  EXPECT_NE(WINAPI_GetRegistryEntry(key, "cdebug", &v), 0);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(std::string(WINAPI_RegistryPath()), folder_.program() + "/Brixel.ini");

  EXPECT_EQ(WINAPI_SetRegistryEntry(key, "cdebug", 1), 0);
  EXPECT_EQ(WINAPI_GetRegistryEntry(key, "cdebug", &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_NE(WINAPI_GetRegistryEntry(key, "no_space_check", &v), 0);

  // A hand-written file; a value that is no number does not count.
  write_file(WINAPI_RegistryPath(),
             "[Software]\nOrvalis\\Support\\no_space_check=1\nOrvalis\\Support\\cdebug=yes\n");
  // The first part of the key is the section in the file, and the rest of the path is the front of
  // the value's name. The rewritten file counts at once: "cdebug", which was 1 before, now fails
  // because "yes" is no number.
  EXPECT_EQ(WINAPI_GetRegistryEntry(key, "no_space_check", &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_NE(WINAPI_GetRegistryEntry(key, "cdebug", &v), 0);
}

TEST_F(Companion, RegistryWithoutProgramFolderLivesInTheConfigFolder) {
  // With the variable gone the path falls back to the home folder, and storing a value there has
  // to produce the file.
  unsetenv("BRIXEL_HOME");
  EXPECT_EQ(std::string(WINAPI_RegistryPath()), folder_.home() + "/.config/Brixel/Brixel.ini");
  EXPECT_EQ(WINAPI_SetRegistryEntry("Software\\Orvalis\\Support\\", "cdebug", 5), 0);
  EXPECT_TRUE(exists(folder_.home() + "/.config/Brixel/Brixel.ini"));
}

TEST_F(Companion, ModuleFilename) {
  char buf[260];
  SInt32 n = WINAPI_GetModuleFilename(nullptr, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), folder_.program() + "/brixel");
  EXPECT_EQ(n, SInt32(std::string(buf).size()));
  char small[8];
  // The result is the length without the terminator. Eight bytes hold seven characters and the
  // terminator, so a longer path is cut and 7 is returned.
  EXPECT_EQ(WINAPI_GetModuleFilename(nullptr, small, sizeof small), 7);
  EXPECT_EQ(std::string(small), std::string(buf).substr(0, 7));
}

}  // namespace

#include <QGuiApplication>

namespace {

TEST(CompanionSystem, ScreenSize) {
  SInt32 w = -1, h = -1;
  // This must come before the QGuiApplication below is built, as the screen is known only through
  // it. The -1 values show that zeros are really written.
  WINAPI_GetScreenSize(&w, &h);  // no application yet: no screen
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // Qt keeps references to argc and argv, so both are locals that outlive the application object.
  QGuiApplication app(argc, argv);
  WINAPI_GetScreenSize(&w, &h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}

}  // namespace
