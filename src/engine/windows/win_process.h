// The Process window: the open batch as a list of items, its status line, the
// Start and Stop buttons, the two pop-ups below the list, the settings summary
// pane, and the commands through which the user builds the batch.
#pragma once

#include <string>
#include <vector>

#include "platform/quickdraw/quickdraw.h"
#include "shell/winlayer/macstub.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/stdfile.h"
#include "platform/toolbox/windows.h"

struct batch_entry;

constexpr SInt16 kProcessMenuMethod = 12000;
constexpr SInt16 kProcessMenuLayout = 12001;
constexpr SInt16 kProcessMenuPriority = 12002;
constexpr SInt16 kProcessPictStatus = 10001;
constexpr SInt16 kProcessPictAiff = 8102;
constexpr SInt16 kProcessPictNoPicture = 8103;
constexpr SInt16 kProcessPictOther = 8104;
constexpr SInt16 kProcessMsgFull = 2001;
constexpr SInt16 kProcessErrBatchFile = 1301;
constexpr const char* kUntitledBatchName = "Untitled Batch";
constexpr const char* kTranslatedFolderName = "Brixel Translated Files";

enum procwin_layout : SInt16 { kLayoutList = 1, kLayoutIcons = 2 };
enum procwin_method : SInt16 { kMethodAdvanced = 1, kMethodWizard = 2 };

// Column flags; on the fifth (direction) column kColumnSortKey means reversed.
enum : UInt16 { kColumnInactive = 1, kColumnShown = 2, kColumnSortKey = 4 };

struct procwin_column {
  char title[33];
  SInt16 height;
  SInt16 width;
  UInt16 flags;
};

struct procwin_popup {
  WindowPtr window;
  Rect rect;
  SInt16 menu_id;
  SInt16 chosen;  // 1-based
};

struct procwin_record {
  WindowPtr window;  // null while the window does not exist
  Rect status_rect, list_rect, summary_rect;
  procwin_popup method_popup, layout_popup;
  SInt32 start_button, stop_button;  // control-table slots
  SInt32 sort_column;                // 1 to 4
  SInt16 settings_method;            // procwin_method
  char status_text[256];
  procwin_column columns[5];
  UInt8 summary_open;
  UInt8 icons_pending;
  Handle color_table;
};
extern procwin_record g_procwin;

// The Movie Toolbox has been started.
extern Boolean g_movies_started;

// --- the window (module hooks and services) ---
void win_process_init();
OSErr win_process_new();
OSErr win_process_open_batch(const FSSpec* file);
OSErr win_process_show();
WindowPtr win_process_window();
void win_process_update(SInt16 trace_code);
void win_process_update_proc();
void win_process_activate();
void win_process_deactivate(WindowPtr window);
void win_process_key(WindowPtr window, EventRecord* event);
void win_process_edit(WindowPtr window, SInt16 item);
void win_process_idle(WindowPtr window);
void win_process_dispose(WindowPtr window);
void win_process_set_status(const char* text);
void win_process_update_buttons();
SInt32 win_process_min_height();
void win_process_set_port();
void win_process_idle_status();
void win_process_calc_rects(SInt16 width, SInt16 height);
void win_process_relayout();
// Takes the window's resize handler out of its event table (0) or puts it back (1).
void win_process_register_resize(Boolean on);
void win_process_control_action(WindowPtr window, SInt32 reference);
Boolean win_process_popup_click(procwin_popup* popup, Point where, SInt32 code);
void win_process_mouse_down(EventRecord* event);
void win_process_content_click(EventRecord* event);
void win_process_grow(Point where);
// The content size of the window (0, 0 without it).
void win_process_content_size(SInt16* width, SInt16* height);
// The text a pop-up shows for its chosen item: the item's text cut at its first
// blank, "Settings" shown as "Wizard".
std::string win_process_popup_text(const procwin_popup& popup);
// Whether the files the idle pass is to prepare are waiting.
Boolean win_process_refresh_requested();
void win_process_clear_refresh();

// --- rows, selection and sorting ---
// The open batch's items (null when no batch is open).
batch_entry* win_process_entries();
// Rows selected in the list, in row order.
std::vector<SInt16> win_process_selected_rows();
// What a row shows of an item: the name text ("<name>*<kind>"), the status text and
// its colour number.
struct procwin_row_text {
  std::string priority, name, setting, status;
  SInt16 display;
};
procwin_row_text win_process_row_text(const batch_entry& e);
SInt16 win_process_insert_row(SInt16 n);
void win_process_update_row(SInt16 n);
void win_process_redraw_row(SInt16 n);
void win_process_refresh_rows();
void win_proc_list_update();
// (0, 0) deletes every row; any other pair deletes row n.
void win_process_delete_row(SInt16 single, SInt16 n);
void win_process_list_enable(Boolean flag);
void win_process_list_size(SInt16 width, SInt16 height);
void win_process_select_row(Boolean selected, SInt16 n);
// Selects row n (what the paths that add one item ask for).
inline void win_process_select_row(SInt16 n) { win_process_select_row(1, n); }
Boolean win_process_next_selected(Boolean advance, SInt16* n);
// The first selected row from *n on (-1 for none, never confused with row 0); *n
// moves on by one.
SInt16 win_process_next_selected_after(SInt16* n);
Boolean win_process_has_selection();
SInt16 win_process_selected_id();
void win_process_set_current();
void win_process_select_all();
void win_process_select_single();
void win_process_select_current(SInt16 item);
void win_process_clear_selection();
void win_process_row_state_changed();
void win_process_set_layout(SInt16 layout);
void win_process_init_columns(SInt16 layout);
void win_process_sort_by_column(SInt16 column);
Boolean win_process_header_click(Point where);
void win_process_sort();
int win_process_compare_entries(const batch_entry& a, const batch_entry& b);
void win_process_mark_alternates();

// --- batch item commands ---
// Appends an item for the file (empty setting, No Setting) and its row at the
// end, selected when asked; the new index, or -1 when the batch refused it.
SInt16 win_process_add_item(const FSSpec* file, Boolean make_icon, Boolean select);
OSErr win_process_add();
void win_process_get_open_file(const char* title, Boolean media, Boolean images,
                               StandardFileReply* reply);
// The filter text of the open-file dialog.
std::string win_process_open_filter(Boolean media, Boolean images);
OSErr win_proc_add_list(AEDescList* list, long count);
// The same over the files the request holds.
OSErr win_proc_add_files(const std::vector<FSSpec>& files);
void win_process_remove_selected();
// The question Remove asks for `selected` of `count` items ("" for none).
std::string win_process_remove_question(SInt32 selected, SInt32 count);
void win_process_clear_all();
void win_process_set_priority(SInt16 priority);
Boolean win_process_priority_popup(Point where);
void win_process_clear_status();
void win_process_apply_named_setting(const char* name);
void win_process_load_item_setting();
OSErr win_process_open_selected(SInt16 with_settings);
void win_process_open_current();
void win_process_edit_item_setting();
void win_process_group_alternates();
void win_process_ungroup_alternates();
// The lowest group id no item uses (1 up); -1 when every id is taken.
SInt16 win_process_new_group_id();
void win_proc_apply_settings(const std::vector<std::string>& names, SInt16 group);

// --- the settings summary pane ---
void win_process_draw_summary();
Boolean win_process_summary_click(EventRecord* event);
void win_process_toggle_summary();
SInt16 win_process_summary_lines(Point where);
void win_process_summary_empty();
void win_process_summary_rule(SInt16 v);
// The setting name the pane's header names: the first selected item's ("" none).
std::string win_process_summary_name();
// The Advanced Settings tabs (1 to 10) that the setting shows, each a line of the pane.
struct setting_record;
struct panel_list;
std::vector<SInt16> win_process_summary_tabs(const setting_record& s, const panel_list& panels);

// --- dropped files ---
void win_process_drop_begin();
OSErr win_proc_rcv_hW();
void win_process_drop_end();
// The path buffer the drop fills for each file (zero-terminated); as long as any
// path the system makes, so that every path too long to use reaches its message.
extern char g_procwin_drop_path[4096];
// The per-file step over a path (a second start's hand-over, a dropped file).
OSErr win_process_add_dropped(const char* path);
// Says that the file's path is too long to be used (named by its file name).
void win_process_report_long_path(const std::string& path);
void win_process_drop(HDROP drop);
// The drag manager's path (the handler slots stay empty without a drag manager).
void win_process_drag_init();
void win_process_drag_exit();
OSErr win_process_drag_install(WindowPtr window);
OSErr win_process_drag_remove(WindowPtr window);
Boolean win_process_drag_installed();
OSErr win_process_drag_track(SInt16 message, WindowPtr window, void* refcon, DragRef drag);
OSErr win_proc_rcv_handler(WindowPtr window, void* refcon, DragRef drag);
OSErr win_process_drag_acceptable(DragRef drag, Boolean* acceptable);
OSErr win_process_drag_hilite(DragRef drag, WindowPtr window);
void win_process_add_folder(const FSSpec* folder);
void win_proc_it_filt(CInfoPBRec* entry, UInt8* abort, void* unused);
Boolean win_process_file_acceptable(OSType type, UInt16 finder_flags);

// --- item preparation, media kinds and icons ---
// Prepares item n (translation, kind and icon) and writes its record back.
void win_process_prepare_item(SInt16 n);
OSErr win_process_prepare(FSSpec* file, batch_entry* entry, Handle* icon);
OSErr win_process_translate_omf(FSSpec* file, const batch_entry& entry);
// The translated file's name for a source's name: its extension becomes ".mov"
// (".mov" is added to a name without one).
std::string win_process_translated_name(const std::string& leaf);
void win_process_make_icons();
OSErr win_process_icon_from_image(GWorldPtr buffer, PicHandle* out);
OSErr win_process_icon_from_poster(PicHandle* picture);
void win_process_fit_rect(const Rect* source, Rect* target);
