/*
 * Checks how FindFolder turns a folder type into a volume and a directory id, and how the
 * documents folder is chosen. A test creates a ProgramFolder first and takes its expected paths
 * from it, then turns the id it got back into a path with folder_of. The documents rule is driven
 * through environment variables and a desktop settings file, so the order in which these are set
 * and cleared is part of the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/macerrors.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The EXPECT does not end the test, since gtest's ASSERT macros cannot be used in a function that
// returns a value. After a failed lookup the caller still compares the path.
std::string folder_of(SInt32 dirID) {
  std::string path;
  EXPECT_TRUE(files_dir_path_of(dirID, &path));
  return path;
}

TEST(FolderManager, PreferencesAreThePrograms) {
  test_env::ProgramFolder pf;
  SInt16 vol = 0;
  SInt32 dir = 0;
  ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vol, &dir), noErr);
  EXPECT_EQ(vol, kFilesVolume);
  EXPECT_EQ(folder_of(dir), pf.program());
}

TEST(FolderManager, TemporaryItemsMadeOnlyWhenAsked) {
  test_env::ProgramFolder pf;
  SInt16 vol = 0;
  SInt32 dir = 0;
  // This refusal has to be checked while the folder is still absent. After the kCreateFolder call
  // below, the same request succeeds.
  EXPECT_EQ(FindFolder(kOnSystemDisk, kTemporaryFolderType, kDontCreateFolder, &vol, &dir), fnfErr);
  EXPECT_FALSE(fs::exists(pf.program() + "/Temporary Items"));
  ASSERT_EQ(FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &vol, &dir), noErr);
  EXPECT_EQ(folder_of(dir), pf.program() + "/Temporary Items");
  EXPECT_TRUE(fs::is_directory(pf.program() + "/Temporary Items"));
  // Asked again it is the same folder, under the same id.
  SInt32 again = 0;
  ASSERT_EQ(FindFolder(kOnSystemDisk, kTemporaryFolderType, kDontCreateFolder, &vol, &again), noErr);
  EXPECT_EQ(again, dir);
}

TEST(FolderManager, UnknownTypeAndMissingOutputs) {
  test_env::ProgramFolder pf;
  SInt16 vol = 0;
  SInt32 dir = 0;
  // kCreateFolder is passed so that the refusal cannot be put down to a folder that may not be
  // created.
  EXPECT_EQ(FindFolder(kOnSystemDisk, FOUR_CC("xxxx"), kCreateFolder, &vol, &dir), paramErr);
  EXPECT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, nullptr, &dir), paramErr);
}

TEST(FolderManager, DocumentsFolderRule) {
  test_env::ProgramFolder pf;
  std::string home = pf.home();
  std::string elsewhere = pf.scratch() + "/Papers";
  fs::create_directories(elsewhere);
  struct Case {
    const char* what;
    const char* xdg;  // null: unset
    bool make_documents;
    std::string want;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR", elsewhere.c_str(), true, elsewhere},
      {"unset: ~/Documents", nullptr, true, home + "/Documents"},
      {"missing folder: ~/Documents", "/no/such/folder", true, home + "/Documents"},
      {"no Documents: made, outputs never land in home", nullptr, false, home + "/Documents"},
  };
  // The cases share one home folder and run in order. The first three find ~/Documents present,
  // while the last deletes it first, so the directory check after the call shows that the call
  // made it.
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_DOCUMENTS_DIR", c.xdg, 1); else unsetenv("XDG_DOCUMENTS_DIR");
    if (c.make_documents) fs::create_directories(home + "/Documents");
    else fs::remove_all(home + "/Documents");
    EXPECT_EQ(folders_documents_path(), c.want) << c.what;
    EXPECT_TRUE(fs::is_directory(c.want)) << c.what;
  }
  // The desktop's own record of the user's folders (not a variable of the
  // environment) names the documents folder when the variable is unset.
  unsetenv("XDG_DOCUMENTS_DIR");
  // ~/Documents is still there after the last case, so an answer of Papiers can come from the
  // settings file but not from the default.
  fs::create_directories(home + "/Papiers");
  const std::string config = pf.root() + "/home/.config";
  fs::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  test_env::write_file(config + "/user-dirs.dirs",
                       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n");
  EXPECT_EQ(folders_documents_path(), home + "/Papiers");
  SInt16 vol = 0;
  SInt32 dir = 0;
  ASSERT_EQ(FindFolder(kOnSystemDisk, kDocumentsFolderType, kDontCreateFolder, &vol, &dir), noErr);
  EXPECT_EQ(folder_of(dir), home + "/Papiers");
}

}  // namespace
