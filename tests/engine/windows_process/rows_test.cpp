// The Process list's rows: their texts, the selection, the sort (which is the
// order the batch is processed in) and the alternates marks.
#include "procwin_fixture.h"

namespace {

// Checks how a batch entry becomes the texts of a row, and how sorting, selecting and removing
// rows reorder the batch itself. The row tests use entries built in memory by make_entry and need
// no window. The ProcessSort tests put four files in the window, give them known values with
// set(), and call sorted(), which writes the key and the direction into g_procwin before it runs
// the sort. A sort moves entries within g_batch, so items are followed by leaf name or resource id
// and not by row.
batch_entry make_entry(const char* path, SInt16 status, SInt16 priority, SInt8 kind,
                       const char* setting) {
  batch_entry e{};
  e.clear();
  e.set_file_name(path);
  e.set_status(status);
  e.set_priority(priority);
  e.set_media_kind(kind);
  e.set_setting_name(setting);
  return e;
}

TEST(ProcessRows, EachStatusHasItsTextAndColour) {
  struct row_case {
    SInt16 status;
    const char* text;
    SInt16 colour;
  };
  // Only the status differs between the cases. Code 7 gets the text "Unknown" and the same colour
  // number as "Error", 205.
  const row_case cases[] = {
      {0, "No Setting", 205},   {1, "Ready...", 33},    {2, "Compressing", 341},
      {3, "Analyzed", 341},     {4, "Setting Error", 205}, {5, "Flattening", 341},
      {11, "Suspended", 205},   {12, "Unflattened", 205}, {13, "Done", 341},
      {14, "Error", 205},       {15, "Flattened", 341},   {7, "Unknown", 205},
  };
  for (const row_case& c : cases) {
    procwin_row_text t = win_process_row_text(make_entry("/m/clip.mov", c.status, 5, 1, "Web"));
    EXPECT_EQ(t.status, c.text) << c.status;
    EXPECT_EQ(t.display, c.colour) << c.status;
  }
}

TEST(ProcessRows, NamePrioritySettingAndKind) {
  struct row_case {
    SInt8 kind;
    SInt16 priority;
    const char* setting;
    const char* name;
  };
  // Only the leaf of the path is shown. Kind 0 adds "(Unknown)", while kind 9 adds no word at all
  // and leaves just the asterisk.
  const row_case cases[] = {
      {0, 5, "", "clip.mov*(Unknown)"},       {1, 10, "Modem", "clip.mov*(Movie)"},
      {2, 1, "CD-ROM", "clip.mov*(Sound)"},   {3, 7, "x", "clip.mov*(Audio)"},
      {4, 2, "Still", "clip.mov*(Picture)"},  {9, 3, "", "clip.mov*"},
  };
  for (const row_case& c : cases) {
    procwin_row_text t = win_process_row_text(make_entry("/media/in/clip.mov", 1, c.priority, c.kind, c.setting));
    EXPECT_EQ(t.name, c.name);
    EXPECT_EQ(t.priority, std::to_string(c.priority));
    EXPECT_EQ(t.setting, c.setting);
  }
}

class ProcessSort : public ProcessWindow {
 protected:
  void SetUp() override {
    ProcessWindow::SetUp();
    // name, setting, status, priority, group
    add({source("b.mov"), source("d.mov"), source("a.mov"), source("c.mov")});
    set("a.mov", "Web", kStatusDone, 3, 0);
    set("b.mov", "CD", kStatusReady, 9, 0);
    set("c.mov", "Web", kStatusNoSetting, 9, 0);
    set("d.mov", "", kStatusError, 1, 0);
  }
  // Finds the row by leaf name, because add() has already sorted the list and rows no longer
  // follow the order of adding. It calls no sort after writing the entry, so a test uses sorted()
  // to put the new values into effect. A name that matches no row fails the test.
  void set(const std::string& leaf_name, const char* setting, SInt16 status, SInt16 priority,
           SInt16 group) {
    for (SInt16 n = 0; n < g_batch.count; ++n) {
      if (leaf(n) != leaf_name) continue;
      batch_entry e = entry(n);
      e.set_setting_name(setting);
      e.set_status(status);
      e.set_priority(priority);
      e.set_alt_group(group);
      ASSERT_EQ(batch_put_entry(n, &e), noErr);
      return;
    }
    FAIL() << leaf_name;
  }
  // Columns count from 1 but the array from 0, so column 2 puts the key flag in columns[1]. The
  // fifth entry, columns[4], holds the direction instead: kColumnSortKey there means reversed.
  std::vector<std::string> sorted(SInt32 column, bool reversed) {
    g_procwin.sort_column = column;
    for (SInt32 i = 0; i < 4; ++i)
      g_procwin.columns[i].flags = i + 1 == column ? kColumnSortKey : kColumnShown;
    g_procwin.columns[4].flags = reversed ? kColumnSortKey : kColumnShown;
    win_process_sort();
    return leaves();
  }
  using names = std::vector<std::string>;
};

TEST_F(ProcessSort, EachColumnOrdersTheBatch) {
  struct sort_case {
    SInt32 column;
    bool reversed;
    names order;
  };
  // Ties are part of the data: b.mov and c.mov share priority 9, and a.mov and c.mov share the
  // setting "Web", so columns 1 and 3 both need the name to decide.
  const sort_case cases[] = {
      {1, false, {"d.mov", "a.mov", "b.mov", "c.mov"}},  // priority, then name
      {2, false, {"a.mov", "b.mov", "c.mov", "d.mov"}},
      {2, true, {"d.mov", "c.mov", "b.mov", "a.mov"}},
      {3, false, {"d.mov", "b.mov", "a.mov", "c.mov"}},  // setting, then name
      {4, false, {"c.mov", "b.mov", "a.mov", "d.mov"}},  // status codes 0, 1, 13, 14
      {4, true, {"d.mov", "a.mov", "b.mov", "c.mov"}},
  };
  for (const sort_case& c : cases)
    EXPECT_EQ(sorted(c.column, c.reversed), c.order) << c.column << (c.reversed ? " reversed" : "");
}

TEST_F(ProcessSort, GroupsStayTogetherAfterUngroupedItemsWhateverTheColumn) {
  set("a.mov", "Web", kStatusDone, 3, 2);
  set("d.mov", "", kStatusError, 1, 2);
  set("c.mov", "Web", kStatusNoSetting, 9, 1);
  // The group is compared before the column: b.mov has 0, c.mov 1, a.mov and d.mov 2. The column
  // decides only inside a group, so by priority d.mov (1) goes ahead of a.mov (3) but stays behind
  // c.mov (9).
  EXPECT_EQ(sorted(2, false), (names{"b.mov", "c.mov", "a.mov", "d.mov"}));
  EXPECT_EQ(sorted(1, false), (names{"b.mov", "c.mov", "d.mov", "a.mov"}));
  // Reversing reverses the groups too.
  EXPECT_EQ(sorted(2, true), (names{"d.mov", "a.mov", "c.mov", "b.mov"}));
  // A group id of -1 sorts before the ungrouped items.
  set("b.mov", "CD", kStatusReady, 9, -1);
  EXPECT_EQ(sorted(2, false), (names{"b.mov", "c.mov", "a.mov", "d.mov"}));
  // A row alone in its group is marked 4, which here covers b.mov in group -1 and c.mov in group
  // 1. In the pair, the first row is marked 1 and the last 3.
  EXPECT_EQ(entry(0).alt_position(), 4);
  EXPECT_EQ(entry(1).alt_position(), 4);
  EXPECT_EQ(entry(2).alt_position(), 1);
  EXPECT_EQ(entry(3).alt_position(), 3);
}

TEST_F(ProcessSort, SelectionAndIconsMoveWithTheirItems) {
  sorted(2, false);
  select_only({0, 2});  // a.mov, c.mov
  Handle icon = NewHandle(4);
  batch_set_icon(2, icon);
  sorted(2, true);
  EXPECT_EQ(leaves(), (names{"d.mov", "c.mov", "b.mov", "a.mov"}));
  // Reversing four rows sends row n to 3 - n: a.mov goes from 0 to 3, and c.mov goes from 2 to 1
  // with its icon. Row 2 now holds b.mov, which has no icon.
  EXPECT_EQ(selected(), (std::vector<SInt16>{1, 3}));
  EXPECT_EQ(batch_icon(1), icon);
  EXPECT_EQ(batch_icon(2), nullptr);
}

TEST_F(ProcessSort, TheRunningItemIsFollowedByItsIdThroughSortsDropsAndRemovals) {
  sorted(2, false);
  g_batch.curr_entry = 0;  // a.mov
  g_batch.curr_res_id = entry(0).res_id();
  g_batch.state = kBatchRunning;
  // The id is saved because the row changes. After each step below, the entry at
  // g_batch.curr_entry must still carry this id.
  SInt16 running = entry(0).res_id();
  // The running item's row does not move the batch's current item when clicked.
  select_only({3});
  win_process_row_state_changed();
  EXPECT_EQ(g_batch.curr_entry, 0);
  sorted(2, true);
  EXPECT_EQ(entry(g_batch.curr_entry).res_id(), running);
  // A drop ends in a sort; "0.mov" now sorts last, ahead of the running a.mov.
  win_process_drop_begin();
  ASSERT_EQ(win_process_add_dropped(source("0.mov").c_str()), noErr);
  win_process_drop_end();
  ASSERT_EQ(g_batch.count, 5);
  // The sort is still by name and reversed, and a digit orders before letters, so the new file
  // takes row 4, below a.mov.
  EXPECT_EQ(leaf(4), "0.mov");
  EXPECT_EQ(entry(g_batch.curr_entry).res_id(), running);
  // Alternates made of the running item and the sort after them.
  select_only({g_batch.curr_entry});
  win_proc_apply_settings({"Web", "CD"}, 1);
  // Two settings for one selected item need one more item, so the count goes from 5 to 6.
  ASSERT_EQ(g_batch.count, 6);
  EXPECT_EQ(entry(g_batch.curr_entry).res_id(), running);
  // All six rows are selected, yet the running item survives both this removal and the clearing of
  // the list, and its row becomes 0.
  select_only({0, 1, 2, 3, 4, 5});
  win_process_remove_selected();  // answered Yes while the batch runs
  ASSERT_EQ(g_batch.count, 1);
  EXPECT_EQ(entry(0).res_id(), running);
  EXPECT_EQ(g_batch.curr_entry, 0);
  win_process_clear_all();
  ASSERT_EQ(g_batch.count, 1);
  EXPECT_EQ(entry(0).res_id(), running);
  EXPECT_EQ(g_batch.curr_entry, 0);
  // g_batch is global, so the running state is taken back before TearDown disposes of the window.
  g_batch.state = kBatchStopped;
}

TEST_F(ProcessSort, HeaderClicksPickTheKeyOrReverse) {
  win_process_init_columns(kLayoutList);
  ASSERT_EQ(g_procwin.sort_column, 2);
  // The native header: the current column reverses; another becomes the key.
  win_process_sort_by_column(2);
  // Column 2 was already the key, so the click sets the reversed flag. Picking column 3 next moves
  // the key but keeps that direction.
  EXPECT_EQ(g_procwin.columns[4].flags, kColumnSortKey);
  win_process_sort_by_column(3);
  EXPECT_EQ(g_procwin.sort_column, 3);
  EXPECT_EQ(g_procwin.columns[2].flags, kColumnSortKey);
  EXPECT_EQ(g_procwin.columns[1].flags, kColumnShown);
  EXPECT_EQ(g_procwin.columns[4].flags, kColumnSortKey);
  EXPECT_EQ(g_prefs.process_sort_column, 2);  // the native header leaves the preferences
  // The strip above the list: the current column changes nothing, another is stored.
  SInt16 v = SInt16(g_procwin.list_rect.top - 10);
  // Walks along the strip: 8 to the first column, widths 55 and 138 with a gap of 1 after each,
  // then 5 into the third column, 208 in all.
  SInt16 setting_h = SInt16(8 + 55 + 1 + 138 + 1 + 5);
  EXPECT_TRUE(win_process_header_click(Point{v, setting_h}));
  EXPECT_EQ(g_procwin.sort_column, 3);
  EXPECT_EQ(g_procwin.columns[4].flags, kColumnSortKey);
  EXPECT_TRUE(win_process_header_click(Point{v, 10}));
  EXPECT_EQ(g_procwin.sort_column, 1);
  EXPECT_EQ(g_prefs.process_sort_column, 1);
  // The direction column flips and is stored.
  SInt16 dir_h = SInt16(8 + 55 + 1 + 138 + 1 + 138 + 1 + 82 + 1 + 5);
  EXPECT_TRUE(win_process_header_click(Point{v, dir_h}));
  EXPECT_EQ(g_procwin.columns[4].flags, kColumnShown);
  EXPECT_EQ(g_prefs.process_sort_state, kColumnShown);
  // This point is 40 above the list, which is off the strip, so the click is not taken.
  EXPECT_FALSE(win_process_header_click(Point{SInt16(v - 30), 10}));
}

TEST_F(ProcessSort, SelectionQuestions) {
  sorted(2, false);
  select_only({});
  EXPECT_FALSE(win_process_has_selection());
  EXPECT_EQ(win_process_selected_id(), 0);
  win_process_set_current();
  // No selection is reported as id 0 but as row -1, since row 0 is a real row.
  EXPECT_EQ(g_batch.curr_entry, -1);
  select_only({2});
  EXPECT_TRUE(win_process_has_selection());
  EXPECT_EQ(win_process_selected_id(), entry(2).res_id());
  // The batch is not running here, so the selection does move its current item, unlike in the test
  // of the running item.
  win_process_row_state_changed();
  EXPECT_EQ(g_batch.curr_entry, 2);
  EXPECT_EQ(entry(2).selected(), 1);
  EXPECT_EQ(entry(1).selected(), 0);
  g_batch.curr_entry = 3;
  win_process_select_current(3);
  // Selecting the current row replaces the selection, so row 2 is dropped.
  EXPECT_EQ(selected(), (std::vector<SInt16>{3}));
  win_process_select_all();
  EXPECT_EQ(selected(), (std::vector<SInt16>{0, 1, 2, 3}));
  SInt16 row = 4;
  win_process_select_row(1, row);  // past the last row: nothing
  EXPECT_EQ(selected().size(), 4u);
}

TEST_F(ProcessSort, ChangingPriorityResortsWhenThePriorityIsTheKey) {
  sorted(1, false);
  select_only({0});  // d.mov, priority 1
  win_process_set_priority(10);
  // With 10, d.mov falls behind priorities 3, 9 and 9, from row 0 to row 3, and the selection goes
  // with it.
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "c.mov", "d.mov"}));
  EXPECT_EQ(entry(3).priority(), 10);
  EXPECT_EQ(selected(), (std::vector<SInt16>{3}));
  sorted(2, false);
  select_only({0});
  win_process_set_priority(1);  // not the key: the order stays
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "c.mov", "d.mov"}));
  EXPECT_EQ(entry(0).priority(), 1);
}

}  // namespace
