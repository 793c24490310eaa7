// The Process window's list: one row per batch item, the selection, the two
// layouts and the sort, which is also the order the batch is processed in.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/fspath.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/winlayer/list.h"
#include "shell/trace.h"
#include "shell/util/str.h"

namespace {

batch_entry* entries() { return win_process_entries(); }

bool have_rows() { return g_procwin.window && entries() && g_batch.count > 0; }

// With 0 as its first argument the list is asked about this very row; with 1 it searches onward
// from it. A copy is passed because the call may write to the row number.
bool row_selected(SInt16 n) {
  SInt16 row = n;
  return list_get_next_selected(0, &row) != 0;
}

bool icon_layout() { return g_prefs.process_list_icons == kLayoutIcons; }

int compare_names(const std::string& a, const std::string& b) {
  // The comparison takes 16-bit lengths, so longer strings are compared by their first 32767
  // bytes.
  return str_compare_text(a.data(), b.data(), SInt16(std::min<size_t>(a.size(), 32767)),
                          SInt16(std::min<size_t>(b.size(), 32767)));
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Each column has two titles because the first two show different things in each layout. The
// untitled fifth column is the button for the sort direction.
struct column_def {
  const char* list_title;
  const char* icon_title;
  SInt16 width;
};
const column_def kColumns[5] = {
    {"Priority", "Icon", 55}, {"Name", "Name/Type", 138}, {"Setting", "Setting", 138},
    {"Status", "Status", 82}, {"", "", 17},
};

}  // namespace

// The pointer leads into a handle's block and lasts only until that block moves or is resized,
// which is why the code here mostly fetches it afresh instead of keeping it.
batch_entry* win_process_entries() {
  return g_batch.entries ? reinterpret_cast<batch_entry*>(*g_batch.entries) : nullptr;
}

// Collects the selected rows in ascending order from the list itself, not from the copies kept in
// the entries.
std::vector<SInt16> win_process_selected_rows() {
  std::vector<SInt16> rows;
  if (!g_procwin.window || !entries()) return rows;
  SInt16 n = 0;
  // The row is checked again after the search, since the list could answer with a row beyond the
  // batch's count.
  while (n < g_batch.count && list_get_next_selected(1, &n) && n < g_batch.count) {
    rows.push_back(n);
    // The search includes the row it starts from, so without this step the same row would be found
    // for ever.
    n = SInt16(n + 1);
  }
  return rows;
}

// ---- rows ----

procwin_row_text win_process_row_text(const batch_entry& e) {
  procwin_row_text t;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%d", int(e.priority()));
  t.priority = buffer;
  // Emptied so that the priority's digits cannot show up as the media kind if the next call writes
  // nothing.
  buffer[0] = 0;
  str_media_kind_name(buffer, e.media_kind());
  // Leaf name and kind travel in one string split by an asterisk, as in "clip.mov*" followed by
  // the kind's name.
  t.name = fspath_leaf(e.file_name()) + "*" + buffer;
  t.setting = e.setting_name();
  SInt16 colour = 0;
  str_batch_status_name(buffer, e.status(), &colour);
  t.status = buffer;
  t.display = colour;
  return t;
}

// The entry must already be in the batch at position `n`, since the row's text is read from there.
// Returns -1 when it is not.
SInt16 win_process_insert_row(SInt16 n) {
  if (!entries() || n < 0 || n >= g_batch.count) return -1;
  procwin_row_text t = win_process_row_text(entries()[n]);
  return SInt16(list_insert_row(n, entries()[n].priority(), t.name.c_str(), t.setting.c_str(),
                                t.status.c_str(), t.display, 0));
}

void win_process_update_row(SInt16 n) {
  if (!entries() || n < 0 || n >= g_batch.count) return;
  // The stored copy of the selection follows the list (a click that unselects a
  // row tells nobody), so writing the row never selects it again.
  if (g_procwin.window) entries()[n].set_selected(row_selected(n));
  const batch_entry& e = entries()[n];
  procwin_row_text t = win_process_row_text(e);
  list_update_row(n, e.selected() != 0, e.priority(), t.name.c_str(), t.setting.c_str(),
                  t.status.c_str(), t.display);
}

// Makes the window's port current first, so it can be called while another port is in use; the
// earlier port is not put back here.
void win_process_redraw_row(SInt16 n) {
  if (!g_procwin.window) return;
  win_process_set_port();
  win_process_update_row(n);
}

void win_process_refresh_rows() {
  if (!entries()) return;
  bool focused = false;
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    win_process_update_row(n);
    // Read after the row's update, which has just brought the flag in line with the list. Only the
    // first selected row gets the focus.
    if (!focused && entries()[n].selected()) {
      list_focus_row(n);
      focused = true;
    }
  }
}

void win_proc_list_update() {
  if (!g_procwin.window) return;
  trace_msg("win_proc_list_update");
  win_process_refresh_rows();
  trace_msg("\xC3" "win_proc_list_update");
}

// Zero for both arguments empties the whole list; any other pair deletes row `n`, so 0 and 3
// delete row 3 alone.
void win_process_delete_row(SInt16 single, SInt16 n) {
  if (single == 0 && n == 0)
    list_clear();
  else
    list_delete_row(n);
}

void win_process_list_enable(Boolean flag) { list_enable(flag); }

void win_process_list_size(SInt16 width, SInt16 height) {
  list_set_size(width, height);
}

// ---- selection ----

void win_process_select_row(Boolean selected, SInt16 n) {
  if (!entries() || n < 0 || n >= g_batch.count) {
    trace_msg("theCell.v too high");
    return;
  }
  entries()[n].set_selected(selected ? 1 : 0);
  // Has to be asked before the list is told, because afterwards the two would agree and no change
  // would be seen.
  const bool changed = row_selected(n) != (selected != 0);
  list_select_row(selected, n);
  // The list tells nobody of a selection the program makes: the summary pane,
  // which names the first selected item's setting, is drawn again here.
  if (changed && g_batch.state != kBatchRunning && g_batch.state != kBatchPickNext) win_process_draw_summary();
}

Boolean win_process_next_selected(Boolean advance, SInt16* n) {
  if (!n || !g_procwin.window) return 0;
  return list_get_next_selected(advance, n);
}

SInt16 win_process_next_selected_after(SInt16* n) {
  if (!n) return -1;
  SInt16 row = list_find_selected(*n);
  *n = SInt16(*n + 1);
  return row;
}

Boolean win_process_has_selection() {
  if (!have_rows()) return 0;
  SInt16 row = 0;
  return list_get_next_selected(1, &row);
}

// Returns the resource id of the first selected item, with 0 standing for no selection.
SInt16 win_process_selected_id() {
  if (!have_rows()) return 0;
  SInt16 row = 0;
  if (!list_get_next_selected(1, &row) || row >= g_batch.count) return 0;
  return entries()[row].res_id();
}

// Makes the first selected row the current item, or -1 when nothing is selected.
void win_process_set_current() {
  SInt16 row = 0;
  g_batch.curr_entry = have_rows() && list_get_next_selected(1, &row) ? row : SInt16(-1);
}

void win_process_select_all() {
  if (!have_rows()) return;
  for (SInt16 n = 0; n < g_batch.count; ++n) win_process_select_row(1, n);
}

void win_process_select_single() {
  if (g_procwin.window && entries() && g_batch.count == 1) win_process_select_row(1, 0);
}

// Leaves the current item as the only selected one. With curr_entry at -1 no row matches and all
// are unselected. The argument is ignored.
void win_process_select_current(SInt16) {
  if (!have_rows()) return;
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    trace_printf("win_process_select_current: the_cell.v=%d, g_batch.curr_entry=%d\r", n,
                 g_batch.curr_entry);
    win_process_select_row(n == g_batch.curr_entry, n);
  }
}

// Clears both the list and the entries' copies. It talks to the list directly, so unlike
// win_process_select_row it does not redraw the summary pane.
void win_process_clear_selection() {
  if (!entries()) return;
  for (SInt16 n = 0; n < g_batch.count; ++n) {
    if (row_selected(n)) list_select_row(0, n);
    entries()[n].set_selected(0);
  }
}

// Carries the selection from the list into the entries, the opposite direction to
// win_process_select_row.
void win_process_row_state_changed() {
  if (!have_rows()) return;
  for (SInt16 n = 0; n < g_batch.count; ++n) entries()[n].set_selected(row_selected(n));
  // During a run curr_entry marks the item being processed, so a change of selection must not move
  // it.
  if (g_batch.state == kBatchRunning || g_batch.state == kBatchPickNext) return;
  win_process_set_current();
  win_process_draw_summary();
}

// ---- layout and columns ----

void win_process_set_layout(SInt16 layout) {
  if (layout != kLayoutList && layout != kLayoutIcons) return;
  if (layout == g_prefs.process_list_icons) return;
  // Must be set before the icons are made: win_process_prepare reads it and returns without an
  // icon in any other layout.
  g_prefs.process_list_icons = layout;
  g_procwin.layout_popup.chosen = layout;
  if (layout == kLayoutIcons) win_process_make_icons();
  win_process_init_columns(layout);
  win_process_refresh_rows();
  list_make_image_lists(layout == kLayoutIcons);
}

void win_process_init_columns(SInt16 layout) {
  for (int i = 0; i < 5; ++i) {
    procwin_column& c = g_procwin.columns[i];
    const char* title = layout == kLayoutIcons ? kColumns[i].icon_title : kColumns[i].list_title;
    std::snprintf(c.title, sizeof c.title, "%s", title);
    c.height = 18;
    c.width = kColumns[i].width;
    c.flags = kColumnShown;
  }
  // A stored flag other than "reversed" reads as the normal order.
  g_procwin.columns[4].flags = g_prefs.process_sort_state == kColumnSortKey ? kColumnSortKey
                                                                          : kColumnShown;
  SInt32 sort = g_prefs.process_sort_column;
  // Sort columns count from 1. A stored value outside 1 to 4 falls back to 2, the name.
  g_procwin.sort_column = sort >= 1 && sort <= 4 ? sort : 2;
  g_procwin.columns[g_procwin.sort_column - 1].flags = kColumnSortKey;
}

// ---- sorting ----

void win_process_sort_by_column(SInt16 column) {
  if (column < 1 || column > 4) return;
  // Only the first four flags mark the sort key. The fifth holds the direction and has to survive
  // this loop.
  for (int i = 0; i < 4; ++i) g_procwin.columns[i].flags = kColumnShown;
  g_procwin.columns[column - 1].flags = kColumnSortKey;
  // Choosing a new column keeps the direction, while choosing the same one again flips it. The
  // rows themselves move only when win_process_sort runs.
  if (column != g_procwin.sort_column) {
    g_procwin.sort_column = column;
  } else {
    UInt16& dir = g_procwin.columns[4].flags;
    dir = dir == kColumnSortKey ? kColumnShown : kColumnSortKey;
  }
}

// Returns 1 when the click lands in a column, even if that column is already the sort key and
// nothing changes. Clicks outside, in the gaps or while processing is busy give 0.
Boolean win_process_header_click(Point where) {
  if (!g_procwin.window || process_is_busy()) return 0;
  // The header strip is 18 pixels high and starts 20 above the list: with the list at 100 it
  // covers 80 to 97.
  SInt16 top = SInt16(g_procwin.list_rect.top - 20);
  if (where.v < top || where.v >= top + 18) return 0;
  SInt16 left = 8;
  for (SInt16 i = 0; i < 5; ++i) {
    // Columns start at 8 with one pixel between them, so widths 55 and 138 cover 8 to 62 and 64 to
    // 201.
    SInt16 right = SInt16(left + g_procwin.columns[i].width);
    if (where.h >= left && where.h < right) {
      if (i == 4) {
        UInt16& dir = g_procwin.columns[4].flags;
        dir = dir == kColumnSortKey ? kColumnShown : kColumnSortKey;
        g_prefs.process_sort_state = int16_t(dir);
        win_process_sort();
      } else if (i + 1 != g_procwin.sort_column) {
        for (int c = 0; c < 4; ++c) g_procwin.columns[c].flags = kColumnShown;
        g_procwin.columns[i].flags = kColumnSortKey;
        g_procwin.sort_column = i + 1;
        g_prefs.process_sort_column = int16_t(i + 1);
        win_process_sort();
      }
      return 1;
    }
    left = SInt16(right + 1);
  }
  return 0;
}

// Negative puts `a` first. Ties on the chosen column are settled by name, unless the name was the
// column.
int win_process_compare_entries(const batch_entry& a, const batch_entry& b) {
  int r = 0;
  switch (g_procwin.sort_column) {
    case 1:
      r = icon_layout() ? sign(a.media_kind() - b.media_kind()) : sign(a.priority() - b.priority());
      break;
    case 2: r = sign(compare_names(fspath_leaf(a.file_name()), fspath_leaf(b.file_name()))); break;
    case 3: r = sign(compare_names(a.setting_name(), b.setting_name())); break;
    case 4: r = sign(a.status() - b.status()); break;
    default: break;
  }
  if (r == 0 && g_procwin.sort_column != 2)
    r = sign(compare_names(fspath_leaf(a.file_name()), fspath_leaf(b.file_name())));
  // The group overrides the column's result, which keeps a group's members next to each other, as
  // win_process_mark_alternates needs. The reversal below comes after it, so groups change order
  // too but stay together.
  if (a.alt_group() != b.alt_group()) r = a.alt_group() < b.alt_group() ? -1 : 1;
  if (g_procwin.columns[4].flags & kColumnSortKey) r = -r;
  return r;
}

// Reorders the entries and their icons, then rewrites the rows from the new order. The selection
// is stored in the entries first, so it moves with the items.
void win_process_sort() {
  if (!g_procwin.window || !entries()) return;
  win_process_list_enable(0);
  for (SInt16 n = 0; n < g_batch.count; ++n) entries()[n].set_selected(row_selected(n));
  // Cleared while the old positions still hold; otherwise the marks would stay on rows that now
  // show other items.
  for (SInt16 n = 0; n < g_batch.count; ++n)
    if (row_selected(n)) list_select_row(0, n);

  // The current item (the one running, when the batch runs) is followed by its id,
  // so moving it never loses it.
  SInt16 curr_id = g_batch.curr_entry >= 0 && g_batch.curr_entry < g_batch.count
                       ? entries()[g_batch.curr_entry].res_id()
                       : SInt16(0);
  size_t count = size_t(g_batch.count);
  // Positions are sorted rather than entries, so that one order can move both arrays: with {2, 0,
  // 1}, row 0 receives old entry 2 and old icon 2.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t(0));
  std::vector<batch_entry> old(entries(), entries() + count);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return win_process_compare_entries(old[x], old[y]) < 0;
  });
  std::vector<Handle> icons(count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    entries()[i] = old[order[i]];
    // The icon array may be shorter than the batch; items beyond its end get null.
    if (order[i] < g_batch.icons.size()) icons[i] = g_batch.icons[order[i]];
  }
  g_batch.icons = icons;
  if (curr_id) g_batch.curr_entry = batch_find_entry(curr_id);

  // Must come before win_process_refresh_rows, which copies the list's selection back into the
  // entries and would otherwise wipe the flags.
  for (SInt16 n = 0; n < g_batch.count; ++n)
    if (entries()[n].selected()) list_select_row(1, n);
  win_process_mark_alternates();
  win_process_list_enable(1);
  win_process_refresh_rows();
}

// Marks each run of neighbours sharing a non-zero group: 4 for a lone item, else 1 for the first,
// 2 for those between and 3 for the last. A run of four gets 1, 2, 2, 3. Items in group 0 keep the
// position they have.
void win_process_mark_alternates() {
  batch_entry* e = entries();
  if (!e) return;
  SInt16 n = 0;
  while (n < g_batch.count) {
    SInt16 group = e[n].alt_group();
    SInt16 end = SInt16(n + 1);
    if (group == 0) {
      n = end;
      continue;
    }
    while (end < g_batch.count && e[end].alt_group() == group) ++end;
    if (end - n == 1) {
      e[n].set_alt_position(4);
    } else {
      for (SInt16 i = n; i < end; ++i) e[i].set_alt_position(i == n ? 1 : i == end - 1 ? 3 : 2);
    }
    n = end;
  }
}
