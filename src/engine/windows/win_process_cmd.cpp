// The batch item commands of the Process window: adding, removing, priorities,
// statuses, settings, alternates groups and opening an item.
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/batch.h"
#include "engine/batch_control.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "shell/aevent.h"
#include "shell/alert.h"
#include "shell/cmd.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/cursor.h"
#include "shell/winlayer/winshell.h"
#include "settings/settings_store.h"

namespace {

batch_entry* entries() { return win_process_entries(); }
std::vector<SInt16> selected_rows() { return win_process_selected_rows(); }

// The current item is followed by its id across removals.
struct current_keeper {
  // 0 stands for no current item; the destructor then leaves curr_entry as it is.
  SInt16 id;
  current_keeper()
      : id(g_batch.curr_entry >= 0 && g_batch.curr_entry < g_batch.count && entries()
               ? entries()[g_batch.curr_entry].res_id()
               : SInt16(0)) {}
  // Runs when the caller's block closes, after the last removal, so anything that needs a right
  // curr_entry must come after that block. With item 7 current at index 2, removing row 0 moves it
  // to index 1, and the lookup by id stores that.
  ~current_keeper() {
    if (id) g_batch.curr_entry = batch_find_entry(id);
  }
};

}  // namespace

// Relies on batch_add putting the item last, so that its index is count - 1. Sorting and writing
// the batch list are left to the caller, and the returned index holds only until the next sort or
// removal.
SInt16 win_process_add_item(const FSSpec* file, Boolean make_icon, Boolean select) {
  if (batch_add(file, "", kStatusNoSetting, make_icon ? 1 : 0) != noErr) return -1;
  SInt16 n = SInt16(g_batch.count - 1);
  win_process_insert_row(n);
  if (select) win_process_select_row(1, n);
  return n;
}

// ---- adding ----

std::string win_process_open_filter(Boolean media, Boolean images) {
  // Descriptions and patterns alternate with underscores between them, semicolons part the
  // patterns of one entry, and two underscores end the text. With neither flag set the result is
  // just "All Files (*.*)_*.*__".
  std::string f;
  if (media) f += "Media Files_*.mov;*.qt;*.avi;*.wav;*.aif;*.aiff";
  if (media && images) f += "_";
  if (images) f += "Image Files_*.gif;*.bmp;*.jpg;*.pict;*.pct;*.pic;*.psd";
  if (media || images) f += "_";
  f += "All Files (*.*)_*.*__";
  return f;
}

// The reply is zeroed first and sfGood is set last, so a cancelled dialog, a path that is too long
// and any other error all reach the caller as sfGood 0.
void win_process_get_open_file(const char* title, Boolean media, Boolean images,
                               StandardFileReply* reply) {
  if (!reply) return;
  std::memset(reply, 0, sizeof *reply);
  std::string filter = win_process_open_filter(media, images);
  // The dialog's path is kept whole: a path too long for a file specification is
  // refused by name rather than cut.
  char path[1024] = {};
  SInt32 chosen = WINAPI_GetOpenFileName(winshell_frame_hwnd(), title ? title : "", filter.c_str(),
                                         g_prefs.default_folder, path, sizeof path);
  if (!chosen || !path[0]) return;
  OSErr err = NativePathNameToFSSpec(path, &reply->sfFile, 0);
  if (err == bdNamErr) {
    win_process_report_long_path(path);
    return;
  }
  // A missing file (fnfErr) passes, so a well-formed path to a file that does not exist still
  // gives a good reply.
  if (err && err != fnfErr) return;
  std::string folder = fspath_folder(path);
  // A folder too long for the preference leaves the remembered one unchanged; the file itself is
  // still accepted.
  if (folder.size() < sizeof g_prefs.default_folder)
    std::snprintf(g_prefs.default_folder, sizeof g_prefs.default_folder, "%s/", folder.c_str());
  reply->sfGood = 1;
}

// Returns -1 without a window, with a full batch or when no file was chosen; any other error comes
// from batch_add. Only a successful add gets a row and writes the list.
OSErr win_process_add() {
  if (!g_procwin.window) return -1;
  if (g_batch.count >= kBatchMaxItems) {
    alert_info_res(kProcessMsgFull);
    return -1;
  }
  trace_msg("win_process_add");
  cursor_set_busy(1);
  StandardFileReply reply{};
  win_process_get_open_file("Add", 1, 1, &reply);
  if (!reply.sfGood) return -1;
  OSErr err = batch_add(&reply.sfFile, "", kStatusNoSetting, 1);
  if (err == noErr) {
    win_process_insert_row(SInt16(g_batch.count - 1));
    batch_write_list();
  }
  trace_msg("\xC3" "win_process_add");
  return err;
}

OSErr win_proc_add_list(AEDescList* list, long count) {
  std::vector<FSSpec> files;
  // Apple event lists count from 1. An entry that cannot be read as a file specification is
  // skipped, and a null list gives an empty vector, which still goes through win_proc_add_files.
  for (long i = 1; list && i <= count; ++i) {
    FSSpec spec{};
    AEKeyword key = 0;
    DescType type = 0;
    Size size = 0;
    if (macstub_AEGetNthPtr(list, i, FOUR_CC("fss "), &key, &type, &spec, sizeof spec, &size) ==
        noErr)
      files.push_back(spec);
  }
  return win_proc_add_files(files);
}

OSErr win_proc_add_files(const std::vector<FSSpec>& files) {
  // The destructor pairs aevent_end with aevent_begin on every return below, including the early
  // ones for a busy process or a window that could not be made.
  struct scripted {
    scripted() { aevent_begin(); }
    ~scripted() { aevent_end(); }
  } mark;
  win_process_update(6);
  if (process_is_busy()) return -1;
  if (!g_procwin.window) {
    if (OSErr err = win_process_new()) return err;
  }
  trace_msg("win_proc_add_list");
  win_process_clear_selection();
  char status[64];
  std::snprintf(status, sizeof status, "Adding %ld movies", long(files.size()));
  win_process_set_status(status);
  for (const FSSpec& file : files) {
    // A full batch ends the adding without a message and the result is still noErr; files added so
    // far stay.
    if (g_batch.count >= kBatchMaxItems) break;
    FSSpec spec = file;
    FInfo info{};
    if (FSpGetFInfo(&spec, &info) != noErr) continue;
    if (!win_process_file_acceptable(info.fdType, info.fdFlags)) continue;
    win_process_add_item(&spec, 0, 1);
  }
  // The items were added without icons, so this flag leaves their preparation for later instead of
  // holding up the request.
  g_procwin.icons_pending = 1;
  // The last item becomes current, even if no file was accepted. An empty batch gives -1, which
  // current_keeper reads as no current item.
  g_batch.curr_entry = SInt16(g_batch.count - 1);
  win_process_set_status("");
  batch_write_list();
  win_process_sort();
  return noErr;
}

// ---- removing ----

std::string win_process_remove_question(SInt32 selected, SInt32 count) {
  char text[96];
  if (selected <= 0) return "";
  // Tested before the "all" case, so a batch of one item gets the singular question. With three
  // items, selecting three asks about "all 3 items" and selecting two about "2 items".
  if (selected == 1)
    return "Remove this item from the list?";
  if (selected == count)
    std::snprintf(text, sizeof text, "Remove all %ld items from the list?", long(count));
  else
    std::snprintf(text, sizeof text, "Remove %ld items from the list?", long(selected));
  return text;
}

void win_process_remove_selected() {
  if (!g_procwin.window || !entries()) return;
  std::string question =
      win_process_remove_question(SInt32(selected_rows().size()), g_batch.count);
  // The question is empty when nothing is selected, so that case ends here without an alert.
  if (question.empty() || !alert_yes_no(question.c_str())) return;
  win_process_update(7);
  {
    // The block ends before the sort below, so curr_entry is right again by the time rows are
    // reordered.
    current_keeper keep;
    SInt16 pos = 0;
    // After a removal the next row slides into the same place, so pos stays; it moves on only past
    // a row that was kept. With rows 1 and 3 selected, removing row 1 turns row 3 into row 2, and
    // the search from 1 finds it.
    for (;;) {
      SInt16 row = pos;
      if (row >= g_batch.count || !win_process_next_selected(1, &row) || row >= g_batch.count)
        break;
      // batch_remove may keep an item, and a count that has not dropped is how this shows. The
      // list row is deleted only when the item is gone, which keeps rows and items in step.
      SInt16 before = g_batch.count;
      batch_remove(row);
      if (g_batch.count < before) {
        win_process_delete_row(1, row);
        pos = row;
      } else {
        // The running item stays; it only loses its selection.
        win_process_select_row(0, row);
        pos = SInt16(row + 1);
      }
    }
  }
  win_process_sort();
  win_process_refresh_rows();
  // The pane (and its header, open or closed) forgets the removed items' setting.
  win_process_draw_summary();
  win_process_set_status("");
  win_process_update_buttons();
  batch_write_list();
}

void win_process_clear_all() {
  win_out_dispose();
  win_in_dispose();
  {
    current_keeper keep;
    // Going from the end down means a removal never shifts a row still to be visited. An item that
    // batch_remove keeps also keeps its row.
    for (SInt16 n = SInt16(g_batch.count - 1); n >= 0; --n) {
      SInt16 before = g_batch.count;
      batch_remove(n);
      if (g_batch.count < before) win_process_delete_row(1, n);
    }
  }
  win_process_draw_summary();
  win_process_update_buttons();
  batch_write_list();
}

// ---- priority, status, settings ----

void win_process_set_priority(SInt16 priority) {
  if (!entries() || priority < 1 || priority > 10) return;
  for (SInt16 n : selected_rows()) {
    entries()[n].set_priority(priority);
    win_process_redraw_row(n);
  }
  // Done after the loop, because a sort inside it would change the row numbers still to be
  // visited. It is needed only when the first column, which shows the priority, is the sort key.
  if (g_procwin.columns[0].flags & kColumnSortKey) win_process_sort();
}

// The list-manager cells this pop-up would sit over do not exist here (the native
// list opens its own priority menu), so no point is ever on one.
Boolean win_process_priority_popup(Point) { return 0; }

void win_process_clear_status() {
  if (!g_procwin.window || !entries()) return;
  // Ready requires a setting name, so an item without one goes back to No Setting instead.
  for (SInt16 n : selected_rows())
    batch_set_status(n, entries()[n].setting_name().empty() ? kStatusNoSetting : kStatusReady, 0);
}

// An empty name (a menu entry that no longer exists) would make items Ready
// without a setting, so it changes nothing.
void win_process_apply_named_setting(const char* name) {
  if (!name || !name[0] || !entries()) return;
  for (SInt16 n : selected_rows()) {
    // Cuts the name to kBatchSettingNameSize - 1 bytes, without reading past that limit.
    entries()[n].set_setting_name(std::string(name, strnlen(name, kBatchSettingNameSize - 1)));
    entries()[n].set_status(kStatusReady);
  }
}

void win_process_load_item_setting() {
  std::vector<SInt16> rows = selected_rows();
  if (rows.empty()) return;
  std::string name = entries()[rows[0]].setting_name();
  // Only the first selected item counts; one without a setting loads "Untitled".
  settings_load_named(name.empty() ? "Untitled" : name.c_str());
}

// Acts on the first selected row only and returns fnfErr when there is none.
OSErr win_process_open_selected(SInt16 with_settings) {
  std::vector<SInt16> rows = selected_rows();
  if (rows.empty()) return fnfErr;
  SInt16 n = rows[0];
  if (with_settings) return batch_omws(n, 0, 0);
  win_in_dispose();
  FSSpec spec{};
  // On failure win_in_dispose has already run, but curr_res_id still has its old value.
  if (OSErr err = batch_resolve_alias(n, &spec, 0)) return err;
  g_batch.curr_res_id = entries()[n].res_id();
  return batch_open_movie(&spec, 0, 0);
}

void win_process_open_current() {
  win_process_set_current();
  win_process_open_selected(1);
}

void win_process_edit_item_setting() {
  // Without a selection this loads nothing, and the command below still runs.
  win_process_load_item_setting();
  cmd_specify_settings();
}

// ---- alternates ----

SInt16 win_process_new_group_id() {
  std::set<SInt16> used;
  for (SInt16 n = 0; entries() && n < g_batch.count; ++n) used.insert(entries()[n].alt_group());
  // The set also holds 0 from ungrouped items, which does no harm as the search starts at 1. Ids
  // 0, 1, 1 and 3 in use give 2. The bound keeps the counter from overflowing SInt16.
  for (SInt16 id = 1; id < 32767; ++id)
    if (!used.count(id)) return id;
  return -1;
}

void win_process_group_alternates() {
  std::vector<SInt16> rows = selected_rows();
  if (rows.empty()) return;
  // Taken once before the loop so that all rows share it. Rows already in another group move to
  // this one.
  SInt16 id = win_process_new_group_id();
  for (SInt16 n : rows) entries()[n].set_alt_group(id);
  win_process_sort();
}

void win_process_ungroup_alternates() {
  // Only the selected items leave; others with the same group id keep it.
  for (SInt16 n : selected_rows()) {
    entries()[n].set_alt_group(0);
    entries()[n].set_alt_position(0);
  }
  win_process_sort();
}
