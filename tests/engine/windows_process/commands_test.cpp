// The item commands over a small batch: adding, removing, priorities, settings,
// statuses and alternates.
#include "procwin_fixture.h"

#include <cstdio>

#include "platform/toolbox/memory.h"

namespace {

using names = std::vector<std::string>;

// Drives the item commands of the process list against a real small batch and checks the rows they
// leave behind. The first tests call pure helpers that need no window; the fixtures then add
// c.mov, a.mov and b.mov, select rows by index and run a command on the shared g_batch. Answers to
// dialogs are scripted before the command that asks, since the question comes up inside the call.
// Sorting and grouping move rows, so an index holds only until the next such command. The last
// part runs a table of commands and compares the whole list as text, which also catches changes to
// rows that were not selected.
TEST(ProcessCommands, RemoveAsksByHowManyAreSelected) {
  struct question_case {
    SInt32 selected, count;
    const char* text;
  };
  // The single-item wording wins over the "all" wording: 1 of 1 still says "this item", while 3 of
  // 3 says "all 3". Nothing selected gives an empty question.
  const question_case cases[] = {
      {0, 3, ""},
      {1, 1, "Remove this item from the list?"},
      {1, 3, "Remove this item from the list?"},
      {2, 3, "Remove 2 items from the list?"},
      {3, 3, "Remove all 3 items from the list?"},
  };
  for (const question_case& c : cases)
    EXPECT_EQ(win_process_remove_question(c.selected, c.count), c.text) << c.selected;
}

TEST(ProcessCommands, OpenDialogFilters) {
  // The first argument adds the media group and the second the image group. The "All Files" group
  // closes the string in all three combinations, so it is never empty.
  EXPECT_EQ(win_process_open_filter(1, 1),
            "Media Files_*.mov;*.qt;*.avi;*.wav;*.aif;*.aiff_"
            "Image Files_*.gif;*.bmp;*.jpg;*.pict;*.pct;*.pic;*.psd_All Files (*.*)_*.*__");
  EXPECT_EQ(win_process_open_filter(0, 1),
            "Image Files_*.gif;*.bmp;*.jpg;*.pict;*.pct;*.pic;*.psd_All Files (*.*)_*.*__");
  EXPECT_EQ(win_process_open_filter(0, 0), "All Files (*.*)_*.*__");
}

TEST(ProcessCommands, AcceptableFiles) {
  EXPECT_TRUE(win_process_file_acceptable(FOUR_CC("MooV"), 0));
  EXPECT_FALSE(win_process_file_acceptable(FOUR_CC("BtCH"), 0));
  EXPECT_FALSE(win_process_file_acceptable(FOUR_CC("Sett"), 0));
  EXPECT_FALSE(win_process_file_acceptable(FOUR_CC("APPL"), 0));
  // The same type passed above with flags 0, so here the flag alone causes the refusal.
  EXPECT_FALSE(win_process_file_acceptable(FOUR_CC("MooV"), 0x4000));
}

class ProcessCommands2 : public ProcessWindow {
 protected:
  // The files go in out of order on purpose: the tests below count on rows 0, 1 and 2 being a.mov,
  // b.mov and c.mov after the add has sorted them.
  void SetUp() override {
    ProcessWindow::SetUp();
    add({source("c.mov"), source("a.mov"), source("b.mov")});
  }
  // Gives the first row with that name, or -1 if there is none. Alternates share one file name, so
  // this finds only the first of them; tests look rows up again after a command that may reorder
  // the list.
  SInt16 row_of(const std::string& leaf_name) {
    for (SInt16 n = 0; n < g_batch.count; ++n)
      if (leaf(n) == leaf_name) return n;
    return -1;
  }
};

TEST_F(ProcessCommands2, AddedFilesAreSelectedSortedAndWaitForTheirIcons) {
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "c.mov"}));
  EXPECT_EQ(selected(), (std::vector<SInt16>{0, 1, 2}));
  EXPECT_EQ(g_procwin.icons_pending, 1);
  for (SInt16 n = 0; n < 3; ++n) {
    EXPECT_EQ(entry(n).status(), kStatusNoSetting);
    EXPECT_EQ(entry(n).priority(), 5);
    EXPECT_EQ(entry(n).setting_name(), "");
  }
  // Invisible files (and batch and settings files) are not taken from a list.
  add({source(".hidden.mov"), source("d.mov")});
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "c.mov", "d.mov"}));
  // Only the newly added row stays selected; the three rows selected by the earlier add are
  // dropped from the selection.
  EXPECT_EQ(selected(), (std::vector<SInt16>{3}));
}

TEST_F(ProcessCommands2, RemoveAsksThenRemovesTheSelectedItemsAndKeepsTheOthersWhole) {
  select_only({0, 2});
  // Answering no must leave both the items and the selection alone, otherwise the second call
  // could not ask about 2 items again.
  responder_script("message", "Remove 2 items", responder_answer{IDNO});
  win_process_remove_selected();
  EXPECT_EQ(g_batch.count, 3);
  responder_script("message", "Remove 2 items", responder_answer{IDYES});
  win_process_remove_selected();
  EXPECT_EQ(leaves(), (names{"b.mov"}));
  EXPECT_TRUE(selected().empty());
  // The list reached the batch file.
  batch_close();
  // Closing and reopening by path forces the list to be read from disk, so a removal made only in
  // memory would show up here as three rows.
  FSSpec spec = spec_of(folder_.program() + "/" + kUntitledBatchName);
  ASSERT_EQ(batch_open(&spec), noErr);
  EXPECT_EQ(leaves(), (names{"b.mov"}));
}

TEST_F(ProcessCommands2, SettingsStatusesAndTheirClearing) {
  select_only({0, 1});
  win_process_apply_named_setting("A name longer than thirty-one characters");
  // The name is cut to its first 31 characters rather than refused: "A name longer than thirty-one
  // " is 30, and the "c" is the last one kept.
  EXPECT_EQ(entry(0).setting_name(), "A name longer than thirty-one c");
  EXPECT_EQ(entry(0).status(), kStatusReady);
  EXPECT_EQ(entry(2).status(), kStatusNoSetting);
  batch_set_status(0, kStatusDone, 0);
  win_process_apply_named_setting("A name longer than thirty-one characters");
  EXPECT_EQ(entry(0).status(), kStatusReady);  // the same name again makes it Ready
  batch_set_status(0, kStatusError, -1);
  batch_set_status(2, kStatusError, -1);
  select_only({0, 2});
  // The new status depends on whether the row has a setting: row 0 has one and turns Ready, row 2
  // has none and goes back to NoSetting. The stored error code is reset along with it.
  win_process_clear_status();
  EXPECT_EQ(entry(0).status(), kStatusReady);
  EXPECT_EQ(entry(2).status(), kStatusNoSetting);
  EXPECT_EQ(entry(2).error(), 0);
  win_process_apply_named_setting(nullptr);
  EXPECT_EQ(entry(2).setting_name(), "");
}

TEST_F(ProcessCommands2, GroupIdsReuseTheLowestFreeOne) {
  // Asking for an id does not reserve it, so the grouping below still receives 1.
  EXPECT_EQ(win_process_new_group_id(), 1);
  select_only({0, 1});
  win_process_group_alternates();
  // The group follows the ungrouped item.
  EXPECT_EQ(leaves(), (names{"c.mov", "a.mov", "b.mov"}));
  EXPECT_EQ(entry(1).alt_group(), 1);
  EXPECT_EQ(entry(1).alt_position(), 1);
  // Positions mark the place within a group: 1 for the first, 2 for those between and 3 for the
  // last. A pair therefore holds 1 and 3, a group of one holds 4, and an ungrouped item holds 0.
  EXPECT_EQ(entry(2).alt_position(), 3);
  // An item already holding the highest id leaves the lower ones free.
  SInt16 b = row_of("b.mov");
  // This is a copy of the row, so the changed group has no effect until batch_put_entry writes it
  // back.
  batch_entry e = entry(b);
  e.set_alt_group(32766);
  batch_put_entry(b, &e);
  // a.mov still holds 1 and b.mov now holds 32766, so the lowest gap is 2. Counting up from the
  // highest id would soon leave the SInt16 range.
  EXPECT_EQ(win_process_new_group_id(), 2);
  select_only({row_of("c.mov")});
  // Ungrouping an item that has no group is harmless: its group stays 0 and it stays selected.
  win_process_ungroup_alternates();
  EXPECT_EQ(entry(row_of("c.mov")).alt_group(), 0);
  EXPECT_EQ(selected(), (std::vector<SInt16>{row_of("c.mov")}));
  // A single item is a group of one.
  win_process_group_alternates();
  SInt16 c = row_of("c.mov");
  EXPECT_EQ(entry(c).alt_group(), 2);
  EXPECT_EQ(entry(c).alt_position(), 4);
  select_only({row_of("a.mov"), row_of("b.mov")});
  win_process_ungroup_alternates();
  EXPECT_EQ(entry(row_of("a.mov")).alt_group(), 0);
  EXPECT_EQ(entry(row_of("a.mov")).alt_position(), 0);
  // Only c.mov is still grouped, with id 2, so 1 is free again although a higher id is in use.
  EXPECT_EQ(win_process_new_group_id(), 1);
}

TEST_F(ProcessCommands2, AlternatesCarryTheItemsOwnRecords) {
  SInt16 a = row_of("a.mov"), b = row_of("b.mov");
  ASSERT_EQ(batch_put_inout(a, 600, 1200), noErr);
  Rect crop{1, 2, 30, 40};
  ASSERT_EQ(batch_put_manual_crop(a, &crop), noErr);
  ASSERT_EQ(batch_put_poster_time(a, 90), noErr);
  ASSERT_EQ(batch_put_source_time(a, 45), noErr);
  Rect source_crop{5, 6, 70, 80};
  ASSERT_EQ(batch_put_source_crop(a, &source_crop), noErr);
  Handle keys = NewHandle(8);
  std::memcpy(*keys, "\1\2\3\4\5\6\7\10", 8);
  ASSERT_EQ(batch_put_keyframes(a, keys), noErr);
  // The handle is gone before the alternates are made, so the key bytes compared later must come
  // from the batch itself.
  DisposeHandle(keys);
  select_only({a, b});
  win_proc_apply_settings({"Modem", "ISDN", "T1"}, 1);
  // Two items with three settings give six rows, and the unselected c.mov makes seven. The test
  // stops here on a mismatch because the checks below index into the collected rows.
  ASSERT_EQ(g_batch.count, 7);
  std::vector<SInt16> of_a, of_b;
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    if (leaf(n) == "a.mov") of_a.push_back(n);
    if (leaf(n) == "b.mov") of_b.push_back(n);
  }
  ASSERT_EQ(of_a.size(), 3u);
  ASSERT_EQ(of_b.size(), 3u);
  // Alternates are grouped per source file; two items selected together do not end up in one
  // group.
  EXPECT_NE(entry(of_a[0]).alt_group(), entry(of_b[0]).alt_group());
  EXPECT_EQ(entry(of_a[0]).alt_position(), 1);
  EXPECT_EQ(entry(of_a[1]).alt_position(), 2);
  EXPECT_EQ(entry(of_a[2]).alt_position(), 3);
  names settings;
  for (SInt16 n : of_a) {
    EXPECT_EQ(entry(n).alt_group(), entry(of_a[0]).alt_group());
    EXPECT_EQ(entry(n).status(), kStatusReady);
    settings.push_back(entry(n).setting_name());
    // Declared inside the loop and zeroed, so values left from the previous row cannot satisfy a
    // check when a getter writes nothing.
    SInt32 in = 0, out = 0, poster = 0, position = 0;
    Rect r{}, sc{};
    Handle k = nullptr;
    EXPECT_EQ(batch_get_inout(n, &in, &out), noErr);
    EXPECT_EQ(in, 600);
    EXPECT_EQ(out, 1200);
    EXPECT_EQ(batch_get_manual_crop(n, &r), noErr);
    EXPECT_TRUE(EqualRect(&r, &crop));
    EXPECT_EQ(batch_get_poster_time(n, &poster), noErr);
    EXPECT_EQ(poster, 90);
    EXPECT_EQ(batch_get_source_time(n, &position), noErr);
    EXPECT_EQ(position, 45);
    EXPECT_EQ(batch_get_source_crop(n, &sc), noErr);
    EXPECT_TRUE(EqualRect(&sc, &source_crop));
    ASSERT_EQ(batch_get_keyframes(n, &k), noErr);
    ASSERT_EQ(GetHandleSize(k), 8);
    EXPECT_EQ(std::memcmp(*k, "\1\2\3\4\5\6\7\10", 8), 0);
    // batch_get_keyframes hands out a handle that the caller disposes of, once per row read.
    DisposeHandle(k);
  }
  // Sorted because the test requires that the three settings are all used, not which alternate
  // gets which.
  std::sort(settings.begin(), settings.end());
  EXPECT_EQ(settings, (names{"ISDN", "Modem", "T1"}));
  // b.mov had no records of its own, and its alternates get none.
  SInt32 in = 0, out = 0;
  EXPECT_NE(batch_get_inout(of_b[1], &in, &out), noErr);
  // c.mov was not selected and is untouched.
  EXPECT_EQ(entry(row_of("c.mov")).setting_name(), "");
}

TEST_F(ProcessCommands2, AddToBatchThroughTheDialog) {
  std::string d = source("d.mov");
  responder_script("open", "Add", responder_answer{1, d});
  EXPECT_EQ(win_process_add(), noErr);
  EXPECT_EQ(leaf(3), "d.mov");
  // A successful add stores the folder of the chosen file, with its closing slash, as the default
  // folder.
  EXPECT_EQ(std::string(g_prefs.default_folder), folder_.scratch() + "/");
  responder_script("open", "Add", responder_answer{0, ""});
  EXPECT_EQ(win_process_add(), -1);
  // A path too long for a file specification is refused whole, never cut.
  std::string dir = folder_.scratch();
  while (dir.size() < 260) dir += "/another_long_folder_name";
  ASSERT_EQ(test_env::run("mkdir -p " + test_env::shell_quote(dir)), 0);
  test_env::write_file(dir + "/e.mov", "x");
  responder_script("open", "Add", responder_answer{1, dir + "/e.mov"});
  EXPECT_EQ(win_process_add(), -1);
  // Three items from the setup plus d.mov: neither the cancelled dialog nor the refused path added
  // a row.
  EXPECT_EQ(g_batch.count, 4);
  ASSERT_FALSE(reports().empty());
  EXPECT_NE(reports().back().find("\"e.mov\" is longer than 255 bytes"), std::string::npos);
}

TEST_F(ProcessCommands2, AFullBatchTakesNoMore) {
  SInt16 real = g_batch.count;
  g_batch.count = kBatchMaxItems;  // only the count is read before refusing
  responder_script("message", "", responder_answer{IDOK});
  EXPECT_EQ(win_process_add(), -1);
  // The real count goes back before anything else walks the batch, as only three rows exist behind
  // the pretended full one.
  g_batch.count = real;
  ASSERT_FALSE(responder_log().empty());
  EXPECT_NE(responder_log().back().find("2000 items"), std::string::npos) << responder_log().back();
}

TEST_F(ProcessCommands2, ClearAllEmptiesTheBatch) {
  win_process_clear_all();
  EXPECT_EQ(g_batch.count, 0);
  EXPECT_FALSE(win_process_has_selection());
}

TEST_F(ProcessCommands2, EditMenuAndDeleteKey) {
  select_only({});
  win_process_edit(win_process_window(), 5);
  EXPECT_EQ(selected().size(), 3u);
  // The wording confirms that the edit command selected the whole list, and the key press goes
  // through the same question as the remove command.
  responder_script("message", "Remove all 3 items", responder_answer{IDYES});
  EventRecord key{};
  key.what = keyDown;
  key.message = 8;
  win_process_key(win_process_window(), &key);
  EXPECT_EQ(g_batch.count, 0);
}

}  // namespace

namespace {

// Each command over a fresh batch of a.mov, b.mov and c.mov (sorted by name, none
// selected): what every item holds afterwards, as "name setting status priority
// group/position".
class ProcessCommandRows;
// The callback is a plain function pointer, so the lambdas in the table cannot capture anything;
// they reach the fixture through the argument, which is why its class is declared beforehand.
struct command_case {
  const char* name;
  std::vector<SInt16> selection;
  void (*run)(ProcessCommandRows* w);
  std::vector<std::string> after;
};
// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const command_case& c, std::ostream* os) { *os << c.name; }

// Lists the rows in batch order, so a wrong order fails as well as a wrong value. An empty setting
// becomes "-" to keep the fields in place, and a line longer than 159 characters would be cut.
std::vector<std::string> describe() {
  std::vector<std::string> out;
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    batch_entry e{};
    batch_get_entry(n, &e);
    char text[160];
    std::snprintf(text, sizeof text, "%s %s %d %d %d/%d", fspath_leaf(e.file_name()).c_str(),
                  e.setting_name().empty() ? "-" : e.setting_name().c_str(), int(e.status()),
                  int(e.priority()), int(e.alt_group()), int(e.alt_position()));
    out.push_back(text);
  }
  return out;
}

class ProcessCommandRows : public ProcessWindow, public ::testing::WithParamInterface<command_case> {
 public:
  std::string file(const std::string& name) { return source(name); }
  std::string folder() { return folder_.scratch(); }

 protected:
  void SetUp() override {
    ProcessWindow::SetUp();
    add({source("c.mov"), source("a.mov"), source("b.mov")});
    // Fixes the sort to the name column, so the row numbers in the table mean 0 for a.mov, 1 for
    // b.mov and 2 for c.mov.
    g_procwin.sort_column = 2;
    win_process_sort();
  }
};

TEST_P(ProcessCommandRows, ChangesOnlyTheSelectedItems) {
  const command_case& c = GetParam();
  select_only(c.selection);
  c.run(this);
  EXPECT_EQ(describe(), c.after);
}

void yes(const char* question) { responder_script("message", question, responder_answer{IDYES}); }

// "b.mov CD 1 5 1/3" reads as setting CD, status Ready, priority 5, last item of group 1. The
// other statuses seen here are 0 for no setting, 13 for Done and 14 for Error.
const command_case kCommands[] = {
    {"add", {}, [](ProcessCommandRows* w) {
       FSSpec d = spec_of(w->file("0.mov"));
       win_proc_add_files({d});
     },
     {"0.mov - 0 5 0/0", "a.mov - 0 5 0/0", "b.mov - 0 5 0/0", "c.mov - 0 5 0/0"}},
    {"drop_nested_folder", {}, [](ProcessCommandRows* w) {
       std::string top = w->folder() + "/in";
       test_env::run("mkdir -p " + test_env::shell_quote(top + "/sub"));
       test_env::write_file(top + "/x.mov", "x");
       test_env::write_file(top + "/sub/y.mov", "y");
       DropFilesOn(GetPortNativeWindow(win_process_window()), {top});
       test_pump();
     },
     {"a.mov - 0 5 0/0", "b.mov - 0 5 0/0", "c.mov - 0 5 0/0", "x.mov - 0 5 0/0",
      "y.mov - 0 5 0/0"}},
    {"remove", {1}, [](ProcessCommandRows*) {
       yes("Remove this item");
       win_process_remove_selected();
     },
     {"a.mov - 0 5 0/0", "c.mov - 0 5 0/0"}},
    {"priority", {0, 2}, [](ProcessCommandRows*) { win_process_set_priority(9); },
     {"a.mov - 0 9 0/0", "b.mov - 0 5 0/0", "c.mov - 0 9 0/0"}},
    {"apply_named_setting", {1}, [](ProcessCommandRows*) { win_process_apply_named_setting("Web"); },
     {"a.mov - 0 5 0/0", "b.mov Web 1 5 0/0", "c.mov - 0 5 0/0"}},
    {"clear_status", {0, 2}, [](ProcessCommandRows*) {
       batch_set_setting_name(0, "Web");
       batch_set_status(0, kStatusDone, 0);
       // Row 1 is not selected, so it must keep its error status of 14 while row 2, given the same
       // error, is cleared to 0.
       batch_set_status(1, kStatusError, -1);
       batch_set_status(2, kStatusError, -1);
       win_process_clear_status();
     },
     {"a.mov Web 1 5 0/0", "b.mov - 14 5 0/0", "c.mov - 0 5 0/0"}},
    {"group_alternates", {0, 2}, [](ProcessCommandRows*) { win_process_group_alternates(); },
     {"b.mov - 0 5 0/0", "a.mov - 0 5 1/1", "c.mov - 0 5 1/3"}},
    {"apply_settings_as_alternates", {1}, [](ProcessCommandRows*) {
       // The first setting goes to the selected row itself and the second to a new row beside it;
       // the pair then moves behind the ungrouped items.
       win_proc_apply_settings({"Web", "CD"}, 1);
     },
     {"a.mov - 0 5 0/0", "c.mov - 0 5 0/0", "b.mov Web 1 5 1/1", "b.mov CD 1 5 1/3"}},
    {"apply_settings_same_name_keeps_status", {0}, [](ProcessCommandRows*) {
       // Unlike win_process_apply_named_setting, which makes a row Ready even for the same name,
       // this command leaves a Done row alone when its setting does not change.
       batch_set_setting_name(0, "Web");
       batch_set_status(0, kStatusDone, 0);
       win_proc_apply_settings({"Web"}, 0);
     },
     {"a.mov Web 13 5 0/0", "b.mov - 0 5 0/0", "c.mov - 0 5 0/0"}},
    {"apply_settings_to_a_missing_source", {0, 1}, [](ProcessCommandRows* w) {
       // With its file gone, a.mov can still take the first setting in its existing row, but no
       // second row is made for CD. b.mov gets both, giving four rows in all.
       std::remove((w->folder() + "/a.mov").c_str());
       win_proc_apply_settings({"Web", "CD"}, 0);
     },
     {"a.mov Web 1 5 0/0", "b.mov Web 1 5 0/0", "b.mov CD 1 5 0/0", "c.mov - 0 5 0/0"}},
    {"apply_settings_plain", {0}, [](ProcessCommandRows*) { win_proc_apply_settings({"Web", "CD"}, 0); },
     {"a.mov Web 1 5 0/0", "a.mov CD 1 5 0/0", "b.mov - 0 5 0/0", "c.mov - 0 5 0/0"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, ProcessCommandRows, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<command_case>& i) {
                           // GoogleTest builds the test name from this, so case names must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(i.param.name);
                         });

}  // namespace
