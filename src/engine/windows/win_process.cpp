// The Process window: creation, layout, the status line, the buttons, the two
// pop-ups, the event table and the module hooks.
#include "engine/windows/win_process.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_place.h"
#include "platform/companion/winapi_drop.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/menus.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "processing/video/gworld.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/draw.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/window.h"
#include "shell/winlayer/app_process.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/list.h"
#include "shell/winlayer/window_native.h"
#include "shell/winlayer/winshell.h"

// Shared by every part of the window. win_process_init zeroes it before the window is made, and a
// null window field means closed: most functions here test that field and return early.
procwin_record g_procwin;
// Set to 1 only after EnterMovies has succeeded, so win_process_dispose calls ExitMovies just when
// there is a start to pair it with.
Boolean g_movies_started = 0;

namespace {

// These button references and the pop-up codes below share one switch in
// win_process_control_action, so the four values must stay distinct.
constexpr SInt32 kStartRef = 1;
constexpr SInt32 kStopRef = 2;
constexpr SInt32 kMethodPopupCode = 4;
constexpr SInt32 kLayoutPopupCode = 5;

// Leaves the current port alone while the window is closed. It does not restore the old port;
// callers that must give it back save it with GetGWorld first.
void set_window_port() {
  if (g_procwin.window) gworld_set(g_procwin.window, nullptr);
}

// Content height the open pane asks for, by settings method.
SInt16 open_pane_min_height() {
  return g_procwin.settings_method == kMethodAdvanced ? 440 : 360;
}

// `chosen` is a menu item number counted from 1, because win_process_popup_click compares it with
// the menu's answer, where 0 means that nothing was picked.
void popup_init(procwin_popup* p, SInt16 menu, const Rect& r, SInt16 chosen) {
  p->window = g_procwin.window;
  p->rect = r;
  p->menu_id = menu;
  p->chosen = chosen;
}

void popup_move(procwin_popup* p, SInt16 left, SInt16 top) {
  SInt16 w = SInt16(p->rect.right - p->rect.left), h = SInt16(p->rect.bottom - p->rect.top);
  p->rect = Rect{top, left, SInt16(top + h), SInt16(left + w)};
}

void popup_draw(const procwin_popup& p) {
  if (!p.window) return;
  bool active = generic_window_is_active(p.window);
  RGBColor frame = active ? RGBColor{0, 0, 0} : RGBColor{0x8000, 0x8000, 0x8000};
  RGBColor fill{0xDDDD, 0xDDDD, 0xDDDD};
  RGBColor black{0, 0, 0};
  Rect r = p.rect;
  RGBForeColor(&frame);
  FrameRect(&r);
  // A QuickDraw rectangle does not include its bottom and right edges, so these two lines fall
  // just outside the frame and form a one-pixel shadow.
  MoveTo(SInt16(r.left + 1), r.bottom);
  LineTo(r.right, r.bottom);
  LineTo(r.right, SInt16(r.top + 1));
  Rect inside = r;
  InsetRect(&inside, 1, 1);
  RGBForeColor(&fill);
  PaintRect(&inside);
  RGBForeColor(&black);
  SInt16 mid = SInt16((r.top + r.bottom) / 2 - 3);
  // The arrow is six rows, each starting one pixel further right and ending one pixel further
  // left. Row 0 runs from right - 15 to right - 5, 11 pixels; row 5 is the single pixel at right -
  // 10.
  for (SInt16 i = 0; i < 6; ++i) {
    SInt16 x = SInt16(r.right - 15 + i);
    MoveTo(x, SInt16(mid + i));
    LineTo(SInt16(x + 10 - 2 * i), SInt16(mid + i));
  }
  std::string text = win_process_popup_text(p);
  // The clip keeps a long item name inside the frame. It belongs to the port, so it must be put
  // back or later drawing in the window would be cut to this box.
  RgnHandle saved = NewRgn();
  GetClip(saved);
  ClipRect(&inside);
  TextSize(9);
  TextFace(0);
  MoveTo(SInt16(r.left + 5), SInt16(r.bottom - 4));
  DrawText(text.data(), 0, SInt16(text.size()));
  SetClip(saved);
  DisposeRgn(saved);
}

void draw_status() {
  if (!g_procwin.window) return;
  Rect r = g_procwin.status_rect;
  Rect erase = r;
  // With the status rectangle's left edge at 10, erasing starts at 44 and the text at 48, which
  // leaves the strip on the left to the picture drawn at 10, 10.
  erase.left = SInt16(erase.left + 34);
  erase.bottom = SInt16(erase.bottom - 4);
  EraseRect(&erase);
  draw_pict_at(kProcessPictStatus, 10, 10);
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  TextSize(9);
  TextFace(bold);
  Rect text = r;
  text.left = SInt16(text.left + 38);
  text_draw_wrapped(g_procwin.status_text, &text);
  // The text face stays with the port, so it goes back to plain here; otherwise text drawn next
  // that sets no face would come out bold.
  TextFace(0);
}

// Event-table handlers.
void on_row_state(intptr_t, intptr_t, intptr_t) { win_process_row_state_changed(); }
void on_open_row(intptr_t, intptr_t, intptr_t) {
  win_process_row_state_changed();
  win_process_open_current();
}
void on_edit_setting(intptr_t, intptr_t, intptr_t) {
  win_process_row_state_changed();
  win_process_edit_item_setting();
}
void on_ctrl_key(intptr_t key, intptr_t, intptr_t) { menu_command_vkey(SInt32(key)); }
void on_delete_key(intptr_t, intptr_t, intptr_t) { win_process_remove_selected(); }
void on_priority(intptr_t value, intptr_t, intptr_t) { win_process_set_priority(SInt16(value)); }
// Builds a Toolbox event from the native record. Point takes the vertical coordinate first, hence
// y before x, and the fields not set here, such as the modifiers, stay zero.
void on_mouse(intptr_t rec, intptr_t, intptr_t) {
  auto* m = reinterpret_cast<const winshell_mouse_record*>(rec);
  if (!m) return;
  EventRecord e{};
  e.what = mouseDown;
  e.where = Point{SInt16(m->y), SInt16(m->x)};
  e.when = m->time;
  win_process_mouse_down(&e);
}
void on_drop(intptr_t drop, intptr_t, intptr_t) { win_process_drop(reinterpret_cast<HDROP>(drop)); }
// A later start's files arrive as a drop does: a folder gives the files in it.
void on_second_start(intptr_t, intptr_t, intptr_t) {
  std::string path;
  std::vector<std::string> files;
  while (app_take_second_start_path(&path)) WINAPI_ExpandDroppedPath(path, &files);
  // Every waiting path has been expanded by now, so all the files count as one drop:
  // win_process_drop_end runs once after the last file, and not at all when there were none.
  if (files.empty()) return;
  for (const std::string& f : files) win_process_add_dropped(f.c_str());
  win_process_drop_end();
}
void on_resized(intptr_t width, intptr_t height, intptr_t) {
  win_process_relayout();
  g_prefs.process_size = Point{SInt16(height), SInt16(width)};
}
// Columns are counted from 1 here, while the handler names count from 0: event code 12 reaches
// on_header_0, which passes 1.
void on_header(SInt16 column) {
  win_process_sort_by_column(column);
  win_process_sort();
}
void on_header_0(intptr_t, intptr_t, intptr_t) { on_header(1); }
void on_header_1(intptr_t, intptr_t, intptr_t) { on_header(2); }
void on_header_2(intptr_t, intptr_t, intptr_t) { on_header(3); }
void on_header_3(intptr_t, intptr_t, intptr_t) { on_header(4); }
void on_advanced(intptr_t, intptr_t, intptr_t) { win_set_select(11); }
void on_wizard(intptr_t, intptr_t, intptr_t) { winwiz_show(); }
// Keeps a column from being stored too narrow to see: a width of 0 is saved as 8, while 120 stays
// 120. win_process_show hands the saved widths to list_create at the next opening.
SInt16 at_least_8(intptr_t w) { return SInt16(w < 8 ? 8 : w); }
// A handler receives three values at most, so the four column widths arrive as two events: code 18
// for the first three and code 19 for the last.
void on_widths_012(intptr_t a, intptr_t b, intptr_t c) {
  g_prefs.process_columns[0] = at_least_8(a);
  g_prefs.process_columns[1] = at_least_8(b);
  g_prefs.process_columns[2] = at_least_8(c);
}
void on_width_3(intptr_t a, intptr_t, intptr_t) { g_prefs.process_columns[3] = at_least_8(a); }

// Binds each event code to its handler. Code 11 is also switched off and on by
// win_process_register_resize, so the handler named there must stay the same as the one in this
// table.
void register_handlers() {
  const struct {
    SInt16 code;
    winshell_event_handler handler;
  } table[] = {
      {1, on_row_state},     {2, on_open_row},      {3, on_edit_setting},  {4, on_ctrl_key},
      {5, on_delete_key},    {6, on_priority},      {7, on_mouse},         {8, on_ctrl_key},
      {9, on_drop},          {10, on_second_start}, {11, on_resized},      {12, on_header_0},
      {13, on_header_1},     {14, on_header_2},     {15, on_header_3},     {16, on_advanced},
      {17, on_wizard},       {18, on_widths_012},   {19, on_width_3},
  };
  for (const auto& row : table) winshell_set_process_handler(row.code, row.handler);
}

void control_action_proc(WindowPtr window, SInt32 ref, SInt32, SInt32) {
  win_process_control_action(window, ref);
}

// The program's own folder (where the untitled batch lives).
OSErr program_folder(std::string* out) {
  ProcessSerialNumber psn{};
  OSErr err = GetCurrentProcess(&psn);
  if (err) return err;
  FSSpec app{};
  ProcessInfoRec info{};
  info.processInfoLength = sizeof info;
  // The call writes the program's file spec through this pointer, so it must be set beforehand.
  info.processAppSpec = &app;
  if (app_get_process_info(&psn, &info) != noErr) return 1;
  *out = fspath_folder(fspath_of(app));
  return noErr;
}

// Compares the whole path, so a file of the same name in another folder does not count as the
// untitled batch and is never moved aside.
bool is_untitled_batch(const FSSpec& spec) {
  std::string folder;
  return program_folder(&folder) == noErr && fspath_of(spec) == folder + "/" + kUntitledBatchName;
}

// Moves a batch file the program cannot read (and its fork) to a free name beside
// it, "Untitled Batch (damaged)" or "... (damaged 2)" and on; false when it stays.
bool set_aside_damaged_batch(const FSSpec& spec, std::string* kept) {
  std::string base = fspath_of(spec) + " (damaged";
  for (int n = 1; n < 100; ++n) {
    FSSpec aside{};
    if (!fspath_set(&aside, base + (n == 1 ? "" : " " + std::to_string(n)) + ")")) return false;
    FInfo info{};
    // Only fnfErr shows that a name is free. Any other answer, success included, moves on to the
    // next number, up to 99.
    if (FSpGetFInfo(&aside, &info) != fnfErr) continue;
    // The rename takes a bare name, so the file stays in its folder. `kept` is filled only once
    // this has succeeded.
    if (FSpRename(&spec, aside.name) != noErr) return false;
    *kept = fspath_leaf(fspath_of(aside));
    return true;
  }
  return false;
}

}  // namespace

// ---- start-up and the first batch ----

void win_process_init() {
  g_movies_started = 0;
  if (OSErr err = EnterMovies()) {
    report_error(err, "Unable to start up QuickTime.  Please make sure QuickTime is installed");
    app_exit_now();
    return;
  }
  g_movies_started = 1;
  // Wipes everything in the record, so it has to come before the settings method, the status text
  // and the window are stored.
  std::memset(&g_procwin, 0, sizeof g_procwin);
  g_procwin.settings_method = g_prefs.settings_method == kMethodAdvanced ? kMethodAdvanced
                                                                          : kMethodWizard;
  // No window exists yet, so the text is only stored and passed to the shell; the window shows it
  // when it is first drawn.
  win_process_set_status("Starting...");
  win_process_drag_init();
  // The window and its list must exist before win_process_new, since opening a batch inserts rows
  // and sets the window title.
  win_process_show();
  trace_msg("win_process_show done");
  win_process_new();
  trace_msg("win_process_new done");
}

// Tries the batch remembered in the preferences first, then the untitled batch in the program's
// folder. A failure to open the untitled one still returns noErr, because win_process_open_batch
// has already reported it.
OSErr win_process_new() {
  trace_msg("win_process_new 1");
  if (g_prefs.last_batch_alias_size && g_prefs_last_batch) {
    trace_msg("win_process_new 2");
    FSSpec last{};
    Boolean changed = 0;
    if (ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(g_prefs_last_batch), &last,
                     &changed) == noErr &&
        win_process_open_batch(&last) == noErr)
      return noErr;
  }
  trace_msg("win_process_new 3");
  std::string folder;
  OSErr err = program_folder(&folder);
  if (err == 1) return noErr;
  if (err) return err;
  trace_msg("win_process_new 4");
  FSSpec untitled{};
  std::string path = folder + "/" + kUntitledBatchName;
  // An error alone does not end the attempt, only one that also leaves the spec empty. With a
  // usable spec, win_process_open_batch creates the file if it is missing.
  if (NativePathNameToFSSpec(path.c_str(), &untitled, 0) != noErr &&
      fspath_of(untitled).empty())
    return noErr;
  trace_msg("win_process_new 5");
  win_process_open_batch(&untitled);
  trace_msg("win_process_new 6");
  return noErr;
}

// Replaces the open batch with the one in `file`, creating it when the file does not exist.
// Returns -1 for a null spec and -999 after reporting a failure; win_process_new relies on that
// nonzero result to fall back to the untitled batch.
OSErr win_process_open_batch(const FSSpec* file) {
  trace_msg("win_process_open_batch");
  if (!file) return -1;
  // Copied before the old batch is closed, so the spec stays usable even if the caller's pointer
  // leads into g_batch.
  FSSpec spec = *file;
  trace_msg("win_process_batch 1");
  if (g_batch.entries) {
    win_process_delete_row(0, 0);
    batch_close();
  }
  trace_msg("win_process_batch 2");
  OSErr err = batch_open(&spec);
  if (err == fnfErr) err = batch_new(&spec);
  // An untitled batch that cannot be read would refuse every start, and the files
  // given with it: it is kept aside, whole, and a new untitled batch begun.
  std::string kept;
  if (err && is_untitled_batch(spec) && set_aside_damaged_batch(spec, &kept)) {
    err = batch_new(&spec);
    if (!err) {
      report_error_context(kept.c_str(), nullptr);
      report_error(-1, "The untitled batch could not be read. It is kept as \"%s\" and a new untitled batch "
                       "has been started.");
    }
  }
  // The earlier batch is closed by this point, so a failure here does not bring it back.
  if (err) {
    report_error_res(err, kProcessErrBatchFile);
    win_process_delete_row(0, 0);
    trace_msg("\xC3" "win_process_open_batch");
    return -999;
  }
  trace_msg("win_process_batch 3");
  AliasHandle alias = nullptr;
  // The old alias is released only when a new one exists, so a failure keeps the earlier choice.
  // g_prefs_last_batch then owns the new handle, and a nonzero size tells win_process_new at the
  // next start that there is an alias to resolve.
  if (NewAlias(nullptr, &g_batch.file, &alias) == noErr && alias) {
    if (g_prefs_last_batch) DisposeHandle(g_prefs_last_batch);
    g_prefs_last_batch = reinterpret_cast<Handle>(alias);
    g_prefs.last_batch_alias_size = uint32_t(GetHandleSize(g_prefs_last_batch));
    prefs_update();
  }
  trace_msg("win_process_batch 4");
  for (SInt16 n = 0; n < g_batch.count; ++n) win_process_insert_row(n);
  if (g_prefs.process_list_icons == kLayoutIcons) win_process_make_icons();
  std::string leaf = fspath_leaf(fspath_of(g_batch.file));
  if (g_procwin.window) window_set_title_cstr(g_procwin.window, leaf == kUntitledBatchName ? "" : leaf.c_str());
  win_process_update_buttons();
  // The pane names nothing of the batch that was open before.
  win_process_draw_summary();
  trace_msg("\xC3" "win_process_open_batch");
  return noErr;
}

// ---- the window ----

WindowPtr win_process_window() { return g_procwin.window; }

// Creates the window once; later calls only bring it forward. The order matters: the window gives
// the content size, the size gives the rectangles, and the buttons, pop-ups and list are placed
// from those.
OSErr win_process_show() {
  if (g_procwin.window) {
    SelectReferencedWindow(g_procwin.window);
    set_window_port();
    return noErr;
  }
  WindowPtr w = generic_window_open(kWindowProcess, kDescriptorProcess, 0, win_process_update_proc,
                                    nullptr);
  if (!w) return -1;
  g_procwin.window = w;
  g_procwin.color_table = GetResource(FOUR_CC("wctb"), kDescriptorProcess);
  // Detaching takes the table away from the Resource Manager, so the record owns the handle and
  // win_process_dispose can release it with DisposeHandle.
  if (g_procwin.color_table) DetachResource(g_procwin.color_table);
  macstub_SetWinColor(w, g_procwin.color_table);
  win_place_move_to(w, g_prefs.place_process);
  window_ensure_visible(w);
  window_keep_inside_frame(w);
  // Must be cleared before win_process_calc_rects, which reads it to choose the summary's height.
  g_procwin.summary_open = 0;
  SInt16 width, height;
  win_process_content_size(&width, &height);
  win_process_calc_rects(width, height);
  win_process_init_columns(g_prefs.process_list_icons);

  // Both buttons are 75 by 20 and keep 10 from the right edge: in a content width of 451 they run
  // from 366 to 441.
  Rect start{4, SInt16(width - 85), 24, SInt16(width - 10)};
  Rect stop{28, SInt16(width - 85), 48, SInt16(width - 10)};
  if (OSErr err = control_create(&g_procwin.start_button, w, kControlPushButton, &start, nullptr,
                                 1900, 0, 0, control_action_proc, nullptr, kStartRef, 1))
    return err;
  if (OSErr err = control_create(&g_procwin.stop_button, w, kControlPushButton, &stop, nullptr,
                                 1901, 0, 0, control_action_proc, nullptr, kStopRef, 1))
    return err;

  const Rect& list = g_procwin.list_rect;
  Rect layout{SInt16(list.bottom + 2), 8, SInt16(list.bottom + 18), 85};
  Rect method{layout.top, SInt16(layout.left + 200), layout.bottom, SInt16(layout.right + 220)};
  popup_init(&g_procwin.layout_popup, kProcessMenuLayout, layout, g_prefs.process_list_icons);
  popup_init(&g_procwin.method_popup, kProcessMenuMethod, method, g_procwin.settings_method);
  win_process_update_buttons();

  list_create(list.top, list.bottom, list.left, list.right, 0, 0, g_prefs.process_columns[0],
              g_prefs.process_columns[1], g_prefs.process_columns[2], g_prefs.process_columns[3]);
  list_make_image_lists(g_prefs.process_list_icons == kLayoutIcons);
  // Registered only after the list and pop-ups exist, so the size changes made while placing the
  // window do not reach win_process_relayout through this table.
  register_handlers();
  list_set_priority_ids(40070, 40079);
  list_enable(1);
  SelectReferencedWindow(w);
  ShowReferencedWindow(w);
  win_process_drag_install(w);
  // The first run is over once the user has seen the Process window.
  g_first_run = false;
  return noErr;
}

// Answers 0 by 0 when there is no window or it has no native counterpart.
void win_process_content_size(SInt16* width, SInt16* height) {
  *width = *height = 0;
  HWND native = g_procwin.window ? GetPortNativeWindow(g_procwin.window) : nullptr;
  if (!native) return;
  RECT r{};
  GetClientRect(native, &r);
  *width = SInt16(r.right - r.left);
  *height = SInt16(r.bottom - r.top);
}

// The layout is worked out from the bottom up. For 451 by 360 with the summary closed, the summary
// spans 310 to 335 and the list 72 to 280; with it open, the summary starts at 162 and the list
// ends at 132.
void win_process_calc_rects(SInt16 w, SInt16 h) {
  g_procwin.status_rect = Rect{10, 10, 44, SInt16(w - 100)};
  SInt16 summary_top = SInt16(g_procwin.summary_open ? h - 198 : h - 50);
  g_procwin.summary_rect = Rect{summary_top, 10, SInt16(h - 25), SInt16(w - 15)};
  g_procwin.list_rect = Rect{72, 10, SInt16(summary_top - 30), SInt16(w - 15)};
}

void win_process_register_resize(Boolean on) {
  winshell_set_process_handler(11, on ? on_resized : nullptr);
}

void win_process_relayout() {
  if (!g_procwin.window) return;
  SInt16 w, h;
  win_process_content_size(&w, &h);
  if (g_procwin.summary_open && h < open_pane_min_height()) {
    h = open_pane_min_height();
    // The resize handler is off while the window is made taller; otherwise the size change could
    // come back through on_resized, start a second relayout inside this one and store the forced
    // size in the preferences.
    win_process_register_resize(0);
    win_place_size_content(g_procwin.window, w, h);
    win_process_register_resize(1);
  }
  win_process_calc_rects(w, h);
  const Rect& list = g_procwin.list_rect;
  win_process_list_size(SInt16(list.right - list.left), SInt16(list.bottom - list.top));
  popup_move(&g_procwin.layout_popup, 10, SInt16(list.bottom + 2));
  popup_move(&g_procwin.method_popup, 210, SInt16(list.bottom + 2));
  win_process_update(8);
}

// Redraws the whole window and gives back the caller's port. `code` only marks the caller in the
// trace and does not change what is drawn.
void win_process_update(SInt16 code) {
  if (!g_procwin.window) return;
  trace_printf("win_process_update %d", code);
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved, &saved_dev);
  set_window_port();
  generic_window_clear_exclusions();
  // The background pattern leaves out these three areas, which are drawn separately below. The
  // exclusions are cleared again afterwards so that they do not affect later pattern drawing.
  generic_window_exclude_rect(&g_procwin.status_rect);
  generic_window_exclude_rect(&g_procwin.list_rect);
  generic_window_exclude_rect(&g_procwin.summary_rect);
  win_pattern_draw(g_procwin.window, nullptr);
  generic_window_clear_exclusions();
  SInt16 w, h;
  win_process_content_size(&w, &h);
  // Clips the grow icon to the 15 by 15 corner, the same square that win_process_mouse_down tests
  // for a resize.
  Rect grow{SInt16(h - 15), SInt16(w - 15), h, w};
  RgnHandle clip = NewRgn();
  GetClip(clip);
  ClipRect(&grow);
  macstub_DrawGrowIcon(g_procwin.window);
  SetClip(clip);
  DisposeRgn(clip);
  draw_status();
  popup_draw(g_procwin.method_popup);
  win_proc_list_update();
  popup_draw(g_procwin.layout_popup);
  win_process_draw_summary();
  control_redraw(g_procwin.start_button);
  control_redraw(g_procwin.stop_button);
  adjust_menus();
  SetGWorld(saved, saved_dev);
}

void win_process_update_proc() { win_process_update(3); }

// A null text keeps the current message and only redraws it. A text too long for the buffer is
// cut, and the shell is given the cut version.
void win_process_set_status(const char* text) {
  if (text) {
    std::snprintf(g_procwin.status_text, sizeof g_procwin.status_text, "%s", text);
    winshell_set_status_text(0, g_procwin.status_text);
  }
  if (!g_procwin.window) return;
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved, &saved_dev);
  set_window_port();
  draw_status();
  SetGWorld(saved, saved_dev);
}

void win_process_idle_status() {
  // Fills in a hint only when the status is empty, so a message still standing is never
  // overwritten.
  if (g_procwin.status_text[0]) return;
  win_process_set_status(batch_item_count() == 0
                             ? "Open media to be processed, or drag it to this window."
                             : "Double-click on a file's settings to change, or click on Start to begin.");
}

void win_process_update_buttons() {
  if (!g_procwin.window) return;
  bool active = FrontDocumentWindow() == g_procwin.window && g_foreground;
  // Start stays available for an empty batch because win_process_control_action then opens the
  // wizard instead of starting. Both buttons need this window in front and the program in the
  // foreground.
  control_set_enabled(g_procwin.start_button,
                      active && (process_can_start() || batch_item_count() == 0));
  control_set_enabled(g_procwin.stop_button, active && process_can_stop());
  control_redraw(g_procwin.start_button);
  control_redraw(g_procwin.stop_button);
}

SInt32 win_process_min_height() {
  return g_procwin.settings_method == kMethodAdvanced ? 240 : 160;
}

// The caller's port is restored, so what lasts is the text size of 9 set in the window's own port.
void win_process_set_port() {
  if (!g_procwin.window) return;
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved, &saved_dev);
  set_window_port();
  TextSize(9);
  SetGWorld(saved, saved_dev);
}

// The pop-up cases switch to the other of two values and do not look at which item was picked.
// They are right only when called for a real change, which win_process_popup_click makes sure of.
void win_process_control_action(WindowPtr, SInt32 reference) {
  switch (reference) {
    case kStartRef:
      if (batch_item_count() == 0)
        winwiz_show();
      else
        cmd_start();
      break;
    case kStopRef: cmd_suspend(); break;
    case kMethodPopupCode:
      g_procwin.settings_method =
          g_procwin.settings_method == kMethodAdvanced ? kMethodWizard : kMethodAdvanced;
      g_prefs.settings_method = g_procwin.settings_method;
      break;
    case kLayoutPopupCode:
      win_process_set_layout(g_prefs.process_list_icons == kLayoutList ? kLayoutIcons : kLayoutList);
      break;
    default: break;
  }
}

std::string win_process_popup_text(const procwin_popup& p) {
  std::string text;
  if (MenuHandle menu = GetMenu(p.menu_id)) {
    Str255 item{};
    // The item text is a Pascal string: the first byte holds the length and the characters follow
    // it.
    GetMenuItemText(menu, UInt16(p.chosen), item);
    text.assign(reinterpret_cast<const char*>(item + 1), item[0]);
  }
  // Only the first word is shown, to fit the box. An item whose first word is "Settings" is shown
  // as "Wizard", and a menu that cannot be loaded gives an empty text.
  size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  if (text == "Settings") text = "Wizard";
  return text;
}

// Returns 1 for any click inside the box, even if the menu is left without a choice, so that the
// caller does not offer the click to anything else.
Boolean win_process_popup_click(procwin_popup* p, Point where, SInt32 code) {
  if (!PtInRect(where, &p->rect)) return 0;
  SInt16 pick = 0;
  if (MenuHandle menu = GetMenu(p->menu_id)) {
    Point corner{p->rect.top, p->rect.left};
    set_window_port();
    LocalToGlobal(&corner);
    // The low word of the answer is the item number, 0 when nothing was picked. The menu wants a
    // screen position, so the corner was converted while this window's port was current.
    pick = SInt16(PopUpMenuSelect(menu, corner.v, corner.h, p->chosen) & 0xFFFF);
    DisposeMenu(menu);
  }
  // Picking the current item again must do nothing: the action switches to the other value, so
  // acting on it would leave the setting at odds with the text shown.
  if (pick && pick != p->chosen) {
    p->chosen = pick;
    set_window_port();
    popup_draw(*p);
    win_process_control_action(p->window, code);
  }
  return 1;
}

// The platform tracks no new size (only the relayout happens), but a size it does
// report is taken.
void win_process_grow(Point where) {
  if (!g_procwin.window) return;
  // The rectangle holds limits, not a place: top and left are the least height and width, bottom
  // and right the greatest. With 451 on both sides the width is fixed and only the height can
  // change.
  Rect limits{360, 451, 32767, 451};
  if (g_procwin.settings_method == kMethodAdvanced && g_procwin.summary_open) limits.top = 440;
  long size = macstub_GrowWindow(g_procwin.window, where, &limits);
  // The answer packs the height in the high word and the width in the low word; 0 means no change.
  if (size) win_place_size_content(g_procwin.window, SInt16(size & 0xFFFF), SInt16(size >> 16));
  win_process_relayout();
}

// The parts are asked in turn and the first to take the click ends the search. The layout pop-up
// comes last, so its answer is not needed.
void win_process_content_click(EventRecord* event) {
  Point local = event->where;
  if (win_process_header_click(local)) return;
  if (win_process_summary_click(event)) return;
  if (win_process_popup_click(&g_procwin.method_popup, local, kMethodPopupCode)) return;
  win_process_popup_click(&g_procwin.layout_popup, local, kLayoutPopupCode);
}

// Mouse-downs reach the window from its content (the native frame keeps its own
// zoom box), so the size box is told by its corner square.
void win_process_mouse_down(EventRecord* event) {
  if (!g_procwin.window || !event) return;
  SInt16 w, h;
  win_process_content_size(&w, &h);
  Rect grow{SInt16(h - 15), SInt16(w - 15), h, w};
  if (PtInRect(event->where, &grow))
    win_process_grow(event->where);
  else
    win_process_content_click(event);
}

// ---- module hooks ----

namespace {
// Only the inactive bit of each column's flags changes; the others are kept. The areas are marked
// for redrawing, not drawn here, and the pop-ups then pick a black or grey frame from the window's
// active state.
void activation(bool active) {
  if (!g_procwin.window) return;
  set_window_port();
  win_process_update_buttons();
  for (procwin_column& c : g_procwin.columns)
    c.flags = UInt16(active ? c.flags & ~kColumnInactive : c.flags | kColumnInactive);
  InvalWindowRect(g_procwin.window, &g_procwin.method_popup.rect);
  InvalWindowRect(g_procwin.window, &g_procwin.layout_popup.rect);
  InvalWindowRect(g_procwin.window, &g_procwin.list_rect);
  InvalWindowRect(g_procwin.window, &g_procwin.summary_rect);
}
}  // namespace

void win_process_activate() { activation(true); }
void win_process_deactivate(WindowPtr) { activation(false); }

void win_process_key(WindowPtr, EventRecord* event) {
  if (event && (event->message & charCodeMask) == 8) win_process_remove_selected();
}

void win_process_edit(WindowPtr, SInt16 item) {
  if (item == 5) win_process_select_all();
  if (item == 6) win_process_remove_selected();
}

void win_process_idle(WindowPtr) {}

// Acts only on the open Process window, so a second call with the same pointer returns at once.
// Drag handling is removed while the window still exists, and the colour table is released only
// after the window that was given it.
void win_process_dispose(WindowPtr window) {
  if (!window || window != g_procwin.window) return;
  trace_msg("win_process_dispose 1");
  batch_close();
  trace_msg("win_process_dispose 2");
  win_process_drag_remove(window);
  win_process_drag_exit();
  trace_msg("win_process_dispose 3");
  generic_window_dispose(window);
  trace_msg("win_process_dispose 4");
  if (g_procwin.color_table) DisposeHandle(g_procwin.color_table);
  g_procwin.color_table = nullptr;
  trace_msg("win_process_dispose 5");
  // From here on, functions that test this field do nothing, and win_process_show would build a
  // new window.
  g_procwin.window = nullptr;
  g_procwin.start_button = 0;
  g_procwin.stop_button = 0;
  trace_msg("win_process_dispose 6");
  if (g_movies_started) ExitMovies();
  g_movies_started = 0;
  trace_msg("win_process_dispose 8");
}

Boolean win_process_refresh_requested() { return g_procwin.icons_pending; }
void win_process_clear_refresh() { g_procwin.icons_pending = 0; }
