// The settings store on real settings files in a program folder of its own:
// start-up, the Advanced Settings commands as a table, names, duplicates and
// writes that are refused.
#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>

#include <functional>

#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/resources.h"
#include "settings/settings_file.h"
#include "settings/win_set_path.h"
#include "defaults_fixture.h"
#include "settings_fixture.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/util/res.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// One reply to a name dialog. When cancel is set, name and folder are ignored.
struct scripted_answer {
  std::string name;
  std::string folder;
  bool cancel = false;
};
// Replies are used from the front, one per dialog shown. An entry left over at the end means that
// fewer dialogs appeared than the test expected.
std::deque<scripted_answer> g_answers;
std::vector<int> g_alerts;
// A reference to the list in the defaults fixture, not a copy. SetUp below clears the other three
// globals but not this one.
std::vector<std::string>& g_reports = g_defaults_reports;
std::string g_selected;

// With no reply left, the test is marked as failed and the dialog reports a cancel, so the command
// under test still gets an answer.
bool scripted_dialog(const char*, const char*, settings_dialog_answer* out) {
  if (g_answers.empty()) {
    ADD_FAILURE() << "a name dialog was shown with no answer scripted";
    return false;
  }
  scripted_answer a = g_answers.front();
  g_answers.pop_front();
  if (a.cancel) return false;
  // snprintf cuts a long reply to the field and terminates it.
  std::snprintf(out->name, sizeof out->name, "%s", a.name.c_str());
  std::snprintf(out->folder, sizeof out->folder, "%s", a.folder.c_str());
  return true;
}
// Takes its reply from the same queue as the other dialog, so replies must be listed in the order
// the dialogs appear. The folder of the reply is dropped, since a rename takes a name alone.
bool scripted_rename(const char* old_name, int, char out[256]) {
  settings_dialog_answer a;
  if (!scripted_dialog(nullptr, old_name, &a)) return false;
  std::snprintf(out, 256, "%s", a.name);
  return true;
}

class SettingsStore : public SettingsFolderTest {
 protected:
  void SetUp() override {
    // The base fixture runs first and the hooks are set after it, so its own set-up can't replace
    // them.
    SettingsFolderTest::SetUp();
    g_answers.clear();
    g_alerts.clear();
    g_selected.clear();
    g_settings_hooks.settings_dialog = scripted_dialog;
    g_settings_hooks.settings_rename_dialog = scripted_rename;
    g_settings_hooks.alert_info_res = [](SInt16 id) { g_alerts.push_back(id); };
    // An empty g_selected stands for no selection in the list: the hook returns false.
    g_settings_hooks.win_set_select_get_name = [](char out[256]) {
      std::snprintf(out, 256, "%s", g_selected.c_str());
      return !g_selected.empty();
    };
  }

  // The ids of the setting versions a file holds.
  static std::vector<int> versions(const std::string& path) {
    FSSpec spec{};
    fspath_set(&spec, path);
    // Opening a resource file makes it the current one, so the previous file is put back before
    // returning. Otherwise later resource calls would go to the wrong file.
    SInt16 saved = CurResFile();
    SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
    std::vector<int> ids;
    // A file that won't open gives an empty list, which no expected list in these tests matches.
    if (ref > 0) {
      for (SInt16 i = 1; i <= Count1Resources(kSettingResType); ++i) {
        Handle h = Get1IndResource(kSettingResType, i);
        SInt16 id;
        ResType t;
        Str255 n;
        GetResInfo(h, &id, &t, n);
        ids.push_back(id);
      }
      // The order of resources by index says nothing about their ids, so the ids are sorted to
      // allow a plain comparison.
      std::sort(ids.begin(), ids.end());
      CloseResFile(ref);
    }
    UseResFile(saved);
    return ids;
  }
  // Makes a setting file with the given data rate in `group`.
  void make_setting(const char* group, const char* name, uint32_t rate) {
    g_curr_setting.set_video_data_rate(rate);
    ASSERT_EQ(settings_make_file_spec(group, name), 0);
  }

};

TEST_F(SettingsStore, FirstStartMakesTheFolderAndAnUntitledSetting) {
  settings_init();
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  EXPECT_TRUE(fs::exists(folder() + "/Untitled"));
  EXPECT_EQ(versions(folder() + "/Untitled"), std::vector<int>{1128});
  EXPECT_STREQ(g_prefs.last_setting_name, "Untitled");
  // Compared with defaults built in a fresh record, so the check doesn't depend on what
  // g_curr_setting held before.
  EXPECT_TRUE(g_curr_setting == [] {
    setting_record d;
    setting_record_defaults(d);
    return d;
  }());
}

TEST_F(SettingsStore, AMissingLastSettingFallsBackToUntitled) {
  settings_init();
  std::strcpy(g_prefs.last_setting_name, "Gone");
  make_setting("", "Other", 1000);
  // The second call plays the part of a new start. "Other" exists and was current, yet it isn't
  // chosen in place of the missing name.
  settings_init();
  EXPECT_STREQ(g_settings.curr_setting_name, "Untitled");
  EXPECT_STREQ(g_prefs.last_setting_name, "Untitled");
}

TEST_F(SettingsStore, LoadingByNameIsExactAndReadsTheFile) {
  settings_init();
  make_setting("QuickTime WWW", "Web Movie", 4321);
  // Resets the record in memory, so a rate of 4321 afterwards can only have come from the file.
  set_curr_deflt();
  g_settings.settings_saved = true;
  // The lookup respects case: "web movie" doesn't find "Web Movie".
  EXPECT_EQ(settings_load_named("web movie"), fnfErr);
  ASSERT_EQ(settings_load_named("Web Movie"), 0);
  EXPECT_EQ(g_curr_setting.video_data_rate(), 4321u);
  EXPECT_STREQ(g_settings.curr_setting_name, "Web Movie");
  EXPECT_EQ(fspath_of(g_settings.curr_setting_file), folder() + "/QuickTime WWW/Web Movie");
}

// The file can hold two versions: id 1128 is the saved one and 1129 the unsaved edits. Reading
// prefers the edits, revert drops them, and save turns them into the saved version.
TEST_F(SettingsStore, UnsavedEditsAreKeptBesideTheSavedVersionUntilSaveOrRevert) {
  settings_init();
  make_setting("", "Clip", 1000);
  std::string file = folder() + "/Clip";

  g_curr_setting.set_video_data_rate(2000);
  setting_mark_modified();
  // This call stores the edits under 1129 and leaves 1128 with its rate of 1000, which the revert
  // further down needs.
  ASSERT_EQ(settings_save_curr_file(false), 0);
  EXPECT_EQ(versions(file), (std::vector<int>{1128, 1129}));

  set_curr_deflt();
  ASSERT_EQ(settings_read_curr_file("Clip", kReadFromSettingsFolder), 0);
  // 2000 shows that 1129 won over 1128. The setting must also come back marked as modified, or the
  // user would not learn that the edits are still unsaved.
  EXPECT_EQ(g_curr_setting.video_data_rate(), 2000u);
  EXPECT_TRUE(g_settings.settings_modified);

  ASSERT_EQ(settings_revert(), 0);
  EXPECT_EQ(g_curr_setting.video_data_rate(), 1000u);
  EXPECT_EQ(versions(file), std::vector<int>{1128});

  g_curr_setting.set_video_data_rate(3000);
  setting_mark_modified();
  // Puts 1129 back in the file with a rate of 3000, so the save that follows has an unsaved
  // version to clear away.
  settings_save_curr_file(false);
  ASSERT_EQ(settings_save(), 0);
  EXPECT_EQ(versions(file), std::vector<int>{1128});
  set_curr_deflt();
  ASSERT_EQ(settings_read_curr_file("Clip", kReadFromSettingsFolder), 0);
  EXPECT_EQ(g_curr_setting.video_data_rate(), 3000u);
  EXPECT_FALSE(g_settings.settings_modified);
}

TEST_F(SettingsStore, ARefusedWriteIsReportedAndKeepsBothTheFileAndTheEdits) {
  settings_init();
  make_setting("", "Locked", 1000);
  std::string file = folder() + "/Locked";
  std::string before = test_env::read_file(file + ".#res");
  // Mark the fork's map read-only (attributes at map offset 22, big-endian).
  std::string fork = before;
  // Bytes 4 to 7 of a resource fork give the offset of its map, high byte first. The casts to
  // uint8_t matter: a char of 0x80 or more could otherwise be sign-extended and spoil the sum.
  uint32_t map = (uint8_t(fork[4]) << 24) | (uint8_t(fork[5]) << 16) | (uint8_t(fork[6]) << 8) |
                 uint8_t(fork[7]);
  // The attributes take two bytes, at map offsets 22 and 23. The read-only flag, 0x80, is in the
  // low one, hence 23. The other bits are kept.
  fork[map + 23] = char(uint8_t(fork[map + 23]) | 0x80);
  test_env::write_file(file + ".#res", fork);

  g_curr_setting.set_video_data_rate(2000);
  setting_mark_modified();
  EXPECT_NE(settings_save_curr_file(false), 0);
  EXPECT_FALSE(g_settings.settings_saved);
  EXPECT_EQ(g_reports.size(), 1u);
  // Compared with the altered fork rather than with the original bytes, since the test itself set
  // the flag. The refused write must not have changed anything beyond that.
  EXPECT_EQ(test_env::read_file(file + ".#res"), fork);
  // Save itself fails the same way and leaves the setting marked modified.
  EXPECT_NE(settings_save(), 0);
  EXPECT_TRUE(g_settings.settings_modified);
  EXPECT_FALSE(g_settings.settings_saved);
  EXPECT_EQ(test_env::read_file(file + ".#res"), fork);
}

// Each row starts from the same three settings, runs one command and then checks its result, the
// current name, the files on disk and the alerts. To add a case, add a row; its replies must be
// used up exactly.
TEST_F(SettingsStore, CommandsAsATable) {
  struct command_case {
    const char* what;
    std::vector<scripted_answer> answers;
    // settings_new returns true or false, so its rows turn that into 0 or -1 to fit this
    // signature.
    std::function<OSErr()> run;
    OSErr want;
    const char* current;              // the current setting's name afterwards
    std::vector<std::string> exist;   // paths below the settings folder
    std::vector<std::string> absent;
    // Alert ids in the order shown. In the row that asks again, ".hidden" gives 1403, the
    // 27-character name 1404, "a:b" 1405 and the listed "Base" 1402; "Good 2" passes without an
    // alert.
    std::vector<int> alerts;
  } cases[] = {
      {"new in a group folder", {{"Web 1", "QuickTime WWW"}},
       [] { return OSErr(settings_new(nullptr) ? 0 : -1); }, 0, "Web 1",
       {"QuickTime WWW/Web 1", "Base"}, {}, {}},
      {"new cancelled", {{"", "", true}},
       [] { return OSErr(settings_new(nullptr) ? 0 : -1); }, -1, "Base", {"Base"}, {}, {}},
      {"new asks again until the name passes",
       {{".hidden", ""}, {std::string(27, 'x'), ""}, {"a:b", ""}, {"Base", ""}, {"Good 2", ""}},
       [] { return OSErr(settings_new(nullptr) ? 0 : -1); }, 0, "Good 2", {"Good 2"}, {".hidden"},
       {1403, 1404, 1405, 1402}},
      {"a slash becomes a tilde", {{"Audio 8/16", ""}},
       [] { return OSErr(settings_new(nullptr) ? 0 : -1); }, 0, "Audio 8~16", {"Audio 8~16"}, {}, {}},
      {"a folder outside the settings folder is refused", {{"Escape", "../.."}},
       [] { return OSErr(settings_new(nullptr) ? 0 : -1); }, -1, "Base", {}, {"Escape"}, {}},
      {"save as", {{"Copy", ""}}, [] { return settings_save_as("Base"); }, 0, "Copy",
       {"Copy", "Base"}, {}, {}},
      {"save as cancelled", {{"", "", true}}, [] { return settings_save_as("Base"); }, -998, "Base",
       {"Base"}, {"Copy"}, {}},
      {"rename the current setting", {{"Renamed", ""}},
       [] { g_selected = "Base"; return settings_rename(); }, 0, "Renamed", {"Renamed"}, {"Base"}, {}},
      {"rename to a listed name", {{"Other", ""}, {"Fresh", ""}},
       [] { g_selected = "Base"; return settings_rename(); }, 0, "Fresh", {"Fresh", "Other"}, {"Base"},
       {1402}},
      {"rename another setting leaves the current one", {{"Other 2", ""}},
       [] { g_selected = "Other"; return settings_rename(); }, 0, "Base", {"Other 2", "Base"}, {"Other"},
       {}},
      {"rename with nothing selected", {}, [] { g_selected = ""; return settings_rename(); }, -1, "Base",
       {"Base"}, {}, {}},
      {"delete", {}, [] { return settings_delete("Other"); }, 0, "Base", {"Base"}, {"Other"}, {}},
      {"delete a folder's name", {}, [] { return settings_delete("Group"); }, -1, "Base",
       {"Group/Inner"}, {}, {}},
      {"delete an unknown name", {}, [] { return settings_delete("Nobody"); }, -1, "Base", {"Base"},
       {}, {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder());
    // The folder has just been deleted, so the store must forget that it knows it; settings_init
    // then sets it up afresh.
    g_settings.settings_folder_known = false;
    settings_init();
    make_setting("", "Other", 5);
    make_setting("Group", "Inner", 6);
    // Made last, so that "Base" is the current setting when the command runs. Most rows rely on
    // this.
    make_setting("", "Base", 7);
    // Brings the catalogue up to date with the three new files, so that commands which look up a
    // name or check for a clash can find them.
    catalogue_refresh();
    // Cleared after the preparation, so the row sees alerts from its own command alone.
    g_alerts.clear();
    g_answers.assign(c.answers.begin(), c.answers.end());

    EXPECT_EQ(c.run(), c.want) << c.what;
    EXPECT_STREQ(g_settings.curr_setting_name, c.current) << c.what;
    for (const auto& p : c.exist) EXPECT_TRUE(fs::exists(folder() + "/" + p)) << c.what << ": " << p;
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(folder() + "/" + p)) << c.what << ": " << p;
    EXPECT_EQ(g_alerts, c.alerts) << c.what;
    // A reply left here means that the command stopped asking too early.
    EXPECT_TRUE(g_answers.empty()) << c.what;
    // The current setting's file is where the store believes it to be.
    EXPECT_TRUE(fs::exists(fspath_of(g_settings.curr_setting_file))) << c.what;
    // The row with "../.." aims two levels above the settings folder, so the file is looked for
    // there as well as inside the folder.
    EXPECT_FALSE(fs::exists(dir.root() + "/Escape")) << c.what;
  }
}

TEST_F(SettingsStore, RenamedSettingFileCarriesItsNewNameInside) {
  settings_init();
  make_setting("", "Base", 7);
  g_selected = "Base";
  g_answers = {{"After", ""}};
  ASSERT_EQ(settings_rename(), 0);
  // Wipes the rate in memory, so the 7 checked below has to come from the renamed file.
  set_curr_deflt();
  char name[kSettingNameMax + 1] = {};
  FSSpec spec{};
  fspath_set(&spec, folder() + "/After");
  SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_GT(ref, 0);
  // Takes no path: it reads from the current resource file, which is why the file is opened just
  // before and closed just after.
  ASSERT_EQ(settings_read_curr_file_rsrc(name), 0);
  CloseResFile(ref);
  EXPECT_STREQ(name, "After");
  EXPECT_EQ(g_curr_setting.video_data_rate(), 7u);
  // catalogue_find gives an index, or a negative number when the name isn't listed. The rename
  // must have updated the catalogue too, without a refresh by the caller.
  EXPECT_GE(catalogue_find("After"), 0);
  EXPECT_LT(catalogue_find("Base"), 0);
}

TEST_F(SettingsStore, DuplicateNamesAreMovedAsideAndNeverDeleted) {
  settings_init();
  make_setting("A", "Twin", 1);
  make_setting("B", "Twin", 2);
  // An older duplicate already waiting there is kept too.
  std::string dup = dir.program() + "/Duplicate Settings";
  fs::create_directories(dup);
  test_env::write_file(dup + "/Twin", "older");

  // A stored time of 0 can't match the folder's real time, so the refresh scans again instead of
  // keeping its list.
  g_settings.settings_folder_time = 0;
  catalogue_refresh();
  int files = 0;
  // Resource forks are kept in companion files ending in ".#res". They are skipped so that each
  // setting counts once: the older "Twin" and the moved "Twin 2" make 2.
  for (const auto& e : fs::directory_iterator(dup))
    if (e.path().extension() != ".#res") ++files;
  EXPECT_EQ(files, 2);
  EXPECT_EQ(test_env::read_file(dup + "/Twin"), "older");
  EXPECT_TRUE(fs::exists(dup + "/Twin 2"));
  // Adds two booleans: exactly one of the twins must remain. The test leaves open which, since
  // that depends on the order of the scan.
  EXPECT_EQ(fs::exists(folder() + "/A/Twin") + fs::exists(folder() + "/B/Twin"), 1);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("Duplicate"), std::string::npos);
}

// A duplicate at the top of the settings folder is moved out of it during the
// scan, which moves the folder's time on: the scan must not start again inside
// itself and take every setting it already listed for a duplicate.
TEST_F(SettingsStore, MovingADuplicateDuringTheScanMovesThatFileAlone) {
  settings_init();
  const char* names[] = {"AVI-1X CDROM", "AVI-2X CDROM", "Cinepak", "Sorenson", "Web"};
  for (const char* n : names) make_setting("AVI", n, 3);
  make_setting("", "AVI-1X CDROM", 4);  // found after the group folder "AVI"
  // The folder was last changed long ago, so the move gives it a later time.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // Sets both the access and the modification time to a second long past.
  ASSERT_EQ(utimensat(AT_FDCWD, folder().c_str(), old, 0), 0);

  g_settings.settings_folder_time = 0;
  ASSERT_TRUE(catalogue_refresh());
  std::string dup = dir.program() + "/Duplicate Settings";
  std::vector<std::string> moved;
  for (const auto& e : fs::directory_iterator(dup))
    if (e.path().extension() != ".#res") moved.push_back(e.path().filename().string());
  // One file moves and no more. Had the scan restarted inside itself, names from the group folder
  // would appear here too.
  EXPECT_EQ(moved, std::vector<std::string>{"AVI-1X CDROM"});
  for (const char* n : names) {
    EXPECT_TRUE(fs::exists(folder() + "/AVI/" + n)) << n;
    int listed = 0;
    // Counts the entries with this name. One is right; two would mean that a nested scan had added
    // the setting again.
    for (int i = 0; i < g_settings.catalogue.count; ++i)
      listed += std::string(g_settings.catalogue.entries[i].name) == n;
    EXPECT_EQ(listed, 1) << n;
  }
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(SettingsStore, NameRules) {
  settings_init();
  // Static, so the pointer from c_str() in the table stays valid. 26 characters is the longest
  // name that passes; 27 is refused below.
  static const std::string k26(26, 'a');
  struct name_case {
    const char* name;
    SInt16 want;
  } cases[] = {
      {"9 lives", 0},           {"Untitled", kMsgNameTaken},
      {".dot", kMsgNameFirstChar}, {"", kMsgNameFirstChar},
      {k26.c_str(), 0},
      {"a\\b", kMsgNameBadChar}, {"a:b", kMsgNameBadChar}, {"a/b", kMsgNameBadChar},
      {"tab\there", kMsgNameBadChar},
  };
  // "Untitled" counts as taken because settings_init has just made it.
  for (const auto& c : cases) EXPECT_EQ(settings_check_name(c.name, true), c.want) << c.name;
  EXPECT_EQ(settings_check_name(std::string(27, 'a').c_str(), true), kMsgNameTooLong);
  EXPECT_EQ(settings_check_name("untitled", true), 0);  // names differ by case
}

// The steps build on each other: a value set early stays in force in the later checks, so their
// order matters.
TEST_F(SettingsStore, VideoRateFollowsTheFormat) {
  g_curr_setting.set_video_data_rate(5000);
  EXPECT_EQ(setting_video_rate(), 5000);
  // Switching panel (5,18) off makes the result -1 for the default format. It stays off from here
  // on.
  setting_set_enabled(5, 18, 0);
  EXPECT_EQ(setting_video_rate(), -1);
  g_curr_setting.set_output_format(2);
  g_curr_setting.set_rm_audiences(0x12);  // audiences 1 and 4: the highest is 4
  // 0x12 is binary 10010, so bits 1 and 4 are set. Audience 4 has a default of 120, which gives
  // 120 * 128 = 15360. The disabled panel has no effect in this format.
  EXPECT_EQ(setting_video_rate(), 120 * 128);
  g_curr_setting.set_rm_player_level(4);
  // At player level 4 the audiences no longer count, and the rate of 5000 set at the top is used
  // again.
  EXPECT_EQ(setting_video_rate(), 5000);
  g_curr_setting.set_output_format(201);
  EXPECT_EQ(setting_video_rate(), 0);
  g_curr_setting.set_output_format(9);
  EXPECT_EQ(setting_video_rate(), -1);
}

}  // namespace

namespace {

TEST(SettingsSearchPath, NamesTheSettingsFolderBesideTheProgramAndNeverOverflows) {
  test_env::ProgramFolder dir;
  char buffer[260];
  win_set_folder_search_path(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), dir.program() + "/Brixel Settings/*.*");
  char small[8];
  std::memset(small, 'z', sizeof small);
  win_set_folder_search_path(small, sizeof small);
  // The path doesn't fit in 8 bytes, and the result is an empty string, not a shortened path that
  // would name another place. The 'z' fill proves that both the first and last byte were written.
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[7], 0);
}

}  // namespace

namespace {

// Replaces (or adds) one resource of a settings file.
void put_resource(const std::string& path, ResType type, SInt16 id, const std::string& data) {
  FSSpec spec{};
  fspath_set(&spec, path);
  SInt16 saved = CurResFile();
  SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
  ASSERT_GT(ref, 0);
  // The old resource goes first, so the file doesn't end up with two of the same type and id.
  // RemoveResource detaches the handle from the file, which leaves it to be disposed of here.
  if (Handle old = Get1Resource(type, id)) {
    RemoveResource(old);
    DisposeHandle(old);
  }
  Handle h = NewHandle(Size(data.size()));
  std::memcpy(*h, data.data(), data.size());
  // The name is a Pascal string: the length byte 4, then four characters. From here on the handle
  // belongs to the resource file and is released when that closes, so it isn't disposed of.
  AddResource(h, type, id, reinterpret_cast<const unsigned char*>("\x04name"));
  WriteResource(h);
  CloseResFile(ref);
  UseResFile(saved);
}

TEST_F(SettingsStore, TheFileHoldsThePackedSettingAndItsKind) {
  settings_init();
  g_curr_setting.set_output_format(9);
  make_setting("", "Shape", 77);
  Handle packed = nullptr;
  // Packed after make_setting, which has put the rate of 77 in the record; packing earlier would
  // give other bytes than the file holds.
  ASSERT_EQ(setting_pack(&packed), 0);
  std::string want = bytes_of(packed);
  DisposeHandle(packed);

  FSSpec spec{};
  fspath_set(&spec, folder() + "/Shape");
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), 0);
  EXPECT_EQ(info.fdType, FOUR_CC("Sett"));
  EXPECT_EQ(info.fdCreator, 0x427278A8u);
  SInt16 saved = CurResFile();
  SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_GT(ref, 0);
  Handle st = Get1Resource(kSettingResType, kSettingSavedId);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(bytes_of(st), want);
  SInt16 id;
  ResType type;
  Str255 name;
  GetResInfo(st, &id, &type, name);
  // The first byte of a Str255 is its length and the text begins at index 1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Shape");
  ASSERT_EQ(Count1Resources(kSettingKindType), 1);
  Handle kind = Get1IndResource(kSettingKindType, 1);
  // The kind is a single byte holding the output format, here the 9 set at the top.
  EXPECT_EQ(bytes_of(kind), std::string(1, '\x09'));
  GetResInfo(kind, &id, &type, name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Setting Type");
  // Closing releases the handles that came from this file, so st and kind must not be used after
  // it.
  CloseResFile(ref);
  UseResFile(saved);
}

TEST_F(SettingsStore, ADamagedOrForeignFileIsRefusedAndTheCurrentSettingStays) {
  settings_init();
  make_setting("", "Broken", 1);
  make_setting("", "NoKind", 2);
  // Made last, so "Current" is the setting that has to survive both refused reads.
  make_setting("", "Current", 3);
  put_resource(folder() + "/Broken", kSettingResType, kSettingSavedId, "\x40\x9c\x00\x00tteS\xff\xff");
  {
    FSSpec spec{};
    fspath_set(&spec, folder() + "/NoKind");
    SInt16 saved = CurResFile();
    SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_GT(ref, 0);
    // Works on the current resource file, which the open above has made current. What remains is a
    // file with a setting but no kind.
    res_remove_all_of_type(kSettingKindType);
    ASSERT_EQ(Count1Resources(kSettingKindType), 0);
    CloseResFile(ref);
    UseResFile(saved);
  }

  setting_record before = g_curr_setting;
  EXPECT_EQ(settings_read_curr_file("Broken", kReadFromSettingsFolder), -1);
  EXPECT_EQ(settings_read_curr_file("NoKind", kReadFromSettingsFolder), -1);
  // A refused read must leave the record, the name and the file together as they were. A half-done
  // change would let a later save write one setting into another's file.
  EXPECT_TRUE(g_curr_setting == before);
  EXPECT_STREQ(g_settings.curr_setting_name, "Current");
  EXPECT_EQ(fspath_of(g_settings.curr_setting_file), folder() + "/Current");

  // Forces a new scan. The catalogue goes by the kind resource, so "NoKind" drops out, while
  // "Broken" is still listed although it can't be read.
  g_settings.settings_folder_time = 0;
  EXPECT_LT(catalogue_find("NoKind"), 0);
  EXPECT_GE(catalogue_find("Broken"), 0);
}

}  // namespace

namespace {

TEST_F(SettingsStore, ReservedAndUnnamedBytesSurviveAReadAndAWrite) {
  settings_init();
  // Bytes no field names, as a later program may have used them.
  for (size_t at : {size_t(0x009), size_t(0x415), size_t(0x744), size_t(0x12f8), size_t(0x13f7)})
    g_curr_setting.bytes[at] = uint8_t(0xA0 + (at & 0x0f));
  // Set through its accessor, besides the raw bytes above, which each get 0xA0 plus the low four
  // bits of their offset: 0x009 holds 0xA9, 0x415 holds 0xA5.
  g_curr_setting.set_unnamed_bc6(1234);
  setting_record written = g_curr_setting;
  // make_setting overwrites the rate, so it is handed the one already there; any other value would
  // make the file differ from the copy.
  make_setting("", "Keeper", written.video_data_rate());

  set_curr_deflt();
  ASSERT_EQ(settings_read_curr_file("Keeper", kReadFromSettingsFolder), 0);
  EXPECT_TRUE(g_curr_setting == written);
  setting_mark_modified();
  // The second round writes a record that itself came from a file, so bytes lost in either
  // direction would show in the last comparison.
  ASSERT_EQ(settings_save(), 0);
  set_curr_deflt();
  ASSERT_EQ(settings_read_curr_file("Keeper", kReadFromSettingsFolder), 0);
  EXPECT_TRUE(g_curr_setting == written);
}

}  // namespace
