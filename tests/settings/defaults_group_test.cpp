// Placing a setting by group and name: nested group folders, cleaned names, and
// group names that must not lead out of the settings folder.
#include "defaults_fixture.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"

namespace fs = std::filesystem;

namespace {

class SettingsGroups : public SettingsFolderTest {
 protected:
  // The names are taken by value and padded to 255 bytes, because the call gets writable buffers;
  // the table's own strings stay untouched.
  void save(std::string group, std::string name) {
    group.resize(255, '\0');
    name.resize(255, '\0');
    settings_save_in_group(group.data(), name.data());
  }
};

TEST_F(SettingsGroups, PlacesByGroupAndName) {
  const struct {
    const char* group;
    const char* name;
    const char* file;  // below the settings folder
    const char* current_name;
  } cases[] = {
      {"QT2 compatible1", "QT2 WWW movie (Cinepak)", "QuickTime WWW/QT2 compatible1/QT2 WWW movie (Cinepak)",
       "QT2 WWW movie (Cinepak)"},
      {"QT2 compatible", "A", "QuickTime CD-ROM/QT2 compatible/A", "A"},
      {"Comp audio, copy video", "B", "QuickTime Misc/Comp audio, copy video/B", "B"},
      // Only the exact group name is nested.
      {"qt2 compatible", "C", "qt2 compatible/C", "C"},
      {"Sound", "Audio 8/16", "Sound/Audio 8~16", "Audio 8~16"},
      {"Brixel Settings", "Top", "Top", "Top"},
      // A lone Mac Roman bullet becomes '~'; the same byte inside "å" stays.
      {"Web\xA5" "Audio", "D", "Web~Audio/D", "D"},
      {"M\xC3\xA5ne", "E", "M\xC3\xA5ne/E", "E"},
  };
  // The rows share one settings folder, so later ones also run with group folders already in
  // place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    save(c.group, c.name);
    const std::string path = folder() + "/" + c.file;
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fspath_of(g_settings.curr_setting_file), path);
    EXPECT_STREQ(g_settings.curr_setting_name, c.current_name);
    // Saving leaves the current setting counted as unmodified, with its cleaned name and file
    // recorded in g_settings.
    EXPECT_FALSE(g_settings.settings_modified);
  }
  EXPECT_TRUE(g_defaults_reports.empty());
}

TEST_F(SettingsGroups, WritesTheCurrentSettingIntoTheFile) {
  g_curr_setting.set_video_data_rate(4242);
  save("MP3", "Rate");
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&g_settings.curr_setting_file, &info), noErr);
  EXPECT_EQ(info.fdType, FOUR_CC("Sett"));
  EXPECT_EQ(info.fdCreator, OSType(0x427278A8));  // 'Brx' and 0xA8
  // Puts the defaults back, so that 4242 can only come from the file.
  set_curr_deflt();
  ASSERT_EQ(settings_read_curr_file("Rate", kReadFromSettingsFolder), 0);
  EXPECT_EQ(g_curr_setting.video_data_rate(), 4242u);
}

TEST_F(SettingsGroups, AGroupNeverLeadsOutOfTheSettingsFolder) {
  // A good save first gives the refused ones a known file and name to leave alone. It also makes
  // the Sound folder, which the last case enters before climbing out.
  save("Sound", "Kept");
  const FSSpec before = g_settings.curr_setting_file;
  const std::string outside = dir.scratch() + "/Elsewhere";
  const std::string cases[] = {"C:" + outside, outside, "..", "../Escaped", "Sound/../../Escaped"};
  for (const auto& group : cases) {
    SCOPED_TRACE(group);
    g_defaults_reports.clear();
    save(group, "Stray");
    EXPECT_EQ(fspath_of(g_settings.curr_setting_file), fspath_of(before));
    EXPECT_STREQ(g_settings.curr_setting_name, "Kept");
    // A refusal is reported once, not passed over in silence.
    EXPECT_EQ(g_defaults_reports.size(), 1u);
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(dir.program() + "/Escaped"));
  // Searches from the root of the test's folders, not just the settings folder, to catch a file
  // that landed anywhere else in them.
  for (const auto& [dir_name, leaf] : setting_files(dir.root())) EXPECT_NE(leaf, "Stray") << dir_name;
}

TEST_F(SettingsGroups, SubfoldersOnlyInsideAFolderThatExists) {
  EXPECT_EQ(settings_make_subfolder("QuickTime CD-ROM", "QT2 compatible"), -1);
  // Saving makes the missing group folder; settings_make_subfolder by itself does not make the
  // parent, hence the -1 above.
  save("QuickTime CD-ROM", "X");
  EXPECT_EQ(settings_make_subfolder("QuickTime CD-ROM", "QT2 compatible"), noErr);
  EXPECT_TRUE(fs::is_directory(folder() + "/QuickTime CD-ROM/QT2 compatible"));
  // By full path as well as by own name.
  EXPECT_EQ(settings_make_subfolder((folder() + "/QuickTime CD-ROM").c_str(), "Other"), noErr);
  EXPECT_TRUE(fs::is_directory(folder() + "/QuickTime CD-ROM/Other"));
  // Two levels up from the QuickTime CD-ROM folder is the program folder, which is why Out is
  // looked for there.
  EXPECT_NE(settings_make_subfolder("QuickTime CD-ROM", "../../Out"), noErr);
  EXPECT_FALSE(fs::exists(dir.program() + "/Out"));
}

TEST_F(SettingsGroups, GroupFolderGivesPathAndDirectoryId) {
  // The buffer goes in holding the group's name and comes back holding the full path, so it needs
  // room for a path.
  char path[256] = "QT3 compatible";
  UInt32 id = 0;
  SInt16 volume = 0;
  ASSERT_EQ(settings_group_folder("QuickTime WWW", path, &id, &volume), noErr);
  EXPECT_EQ(std::string(path), folder() + "/QuickTime WWW/QT3 compatible");
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(SInt32(id), files_dir_id_of(path));
  EXPECT_NE(id, 0u);

  // The last call overwrote the name, so the buffer is filled again. With no parent, the settings
  // folder's own name stands for that folder itself and not for a group inside it.
  std::strcpy(path, "Brixel Settings");
  ASSERT_EQ(settings_group_folder(nullptr, path, &id, &volume), noErr);
  EXPECT_EQ(std::string(path), folder());
}

}  // namespace
