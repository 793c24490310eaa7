/*
 * Runs the Advanced Settings window: it opens and lays out the window, draws its tabs and summary,
 * routes clicks, keys and buttons to the settings store, and ends a session by applying or
 * cancelling. The chosen tab is held in g_set_tab and the tabs on show in g_set_tabs, which is
 * worked out from the current setting's output format; a change of either rebuilds the panel
 * group. Drawing, hit testing and control placement share g_set_layout, so compute_layout has to
 * run before them. win_set_show keeps a copy of the setting for Escape and disables the process
 * window; win_set_dismiss enables it again and hides this one. The store reaches the window
 * through hooks that win_set_init installs.
 */
#include "settings/ui/win_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_svq1.h"
#include "engine/media.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "platform/win32/win32.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/companion/winapi_windows.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/summary.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set_panels.h"
#include "settings/ui/winwiz.h"
#include "settings/win_set_path.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/draw.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/util/file.h"
#include "shell/util/folder.h"
#include "shell/util/res.h"
#include "shell/util/str.h"
#include "shell/window.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/tree.h"
#include "shell/winlayer/window_native.h"
#include "shell/winlayer/winshell.h"

// Indexed by tab number from 1, hence the extra slot; the loops here skip entry 0.
set_tab_rec g_set_tabs[kSetTabCount + 1];
SInt16 g_set_tab = kSetSummaryTab;
// Set before a button's action runs, so that win_set_dismiss can tell Alternates from OK;
// win_set_dismiss then clears it.
SInt32 g_set_last_button = 0;
set_layout g_set_layout;

namespace {

// Null until the first show and again after win_set_dispose. Dismissing only hides the window and
// keeps this pointer, so non-null does not mean visible; win_set_visible tests both.
WindowPtr g_set_window = nullptr;
// Control-table indexes: the eight buttons (1 to 8) and the panel scroll bar (9).
SInt32 g_set_controls[10];
RGBColor g_back{0xEEEE, 0xEEEE, 0xEEEE};
// The setting as it was when the window was shown, whole, for Escape.
std::vector<uint8_t> g_opened_setting;
// State at the last show. cancel_edits puts both flags back, and compares the write counter to
// learn whether the setting's file was written meanwhile.
Boolean g_opened_modified = false, g_opened_saved = true;
uint32_t g_opened_writes = 0;
char g_opened_name[kSettingNameMax + 1];

struct button_def {
  SInt16 text_id, width;
};
// Entry 0 is a placeholder, so a button's item number indexes its text and smallest width
// directly.
const button_def kButtons[] = {{0, 0},      {1500, 67}, {1501, 67}, {1502, 67}, {1503, 67},
                               {1504, 67},  {1505, 67}, {1506, 67}, {1507, 85}};

void content_size(SInt16* w, SInt16* h) {
  *w = kSetWindowWidth;
  *h = kSetWindowHeight;
  // Before the window exists, or when its client area is empty, the default size stands, so the
  // layout never comes from a zero size.
  HWND native = g_set_window ? GetPortNativeWindow(g_set_window) : nullptr;
  RECT r{};
  if (native && GetClientRect(native, &r) && r.right > 0 && r.bottom > 0) {
    *w = SInt16(r.right);
    *h = SInt16(r.bottom);
  }
}

// The tree takes all the extra width and the other columns slide right; extra height goes to the
// tree and the panel area. With 100 pixels more than kSetWindowWidth, dx is 100, the tree ends at
// 290 instead of 190, the tabs start at 309 and the panel area spans 392 to 728. A narrower window
// gives dx 0, not a negative shift.
void compute_layout() {
  SInt16 w, h;
  content_size(&w, &h);
  set_layout& l = g_set_layout;
  l.dx = SInt16(w - kSetWindowWidth < 0 ? 0 : w - kSetWindowWidth);
  l.tree = Rect{18, 18, SInt16(h - 40), SInt16(190 + l.dx)};
  l.buttons = Rect{SInt16(h - 155), l.tree.right, SInt16(h - 10), SInt16(l.tree.right + 80)};
  l.panel_area = Rect{8, SInt16(292 + l.dx), SInt16(h - 40), SInt16(628 + l.dx)};
  for (SInt16 n = 1; n <= kSetTabCount; ++n) {
    // Tabs are 20 high at a pitch of 21: tab 3 runs from 50 to 70. These places assume that no tab
    // is hidden; win_set_visible_tab_rect closes the gaps.
    SInt16 top = SInt16(8 + 21 * (n - 1));
    g_set_tabs[n].tab_rect = Rect{top, SInt16(209 + l.dx), SInt16(top + 20), SInt16(293 + l.dx)};
  }
}

// Runs fn with the window as the drawing port and then puts back the caller's port and device.
// Without a window fn still runs, in whatever port was current, so it must cope with that itself.
void with_port(const std::function<void()>& fn) {
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  if (g_set_window) gworld_set(g_set_window, nullptr);
  fn();
  SetGWorld(saved, dev);
}

void invalidate(const Rect& r) {
  if (g_set_window) InvalWindowRect(g_set_window, &r);
}

void invalidate_all() {
  if (!g_set_window) return;
  Rect r;
  GetPortBounds(g_set_window, &r);
  InvalWindowRect(g_set_window, &r);
}

void build_current() { with_port([] { win_set_build_group(g_set_tab); }); }

void read_back_colour() {
  RGBColor c;
  if (WINAPI_GetSysBackColor(&c)) g_back = c;
}

// --- hooks of the store ---

bool dialog_hook(const char* title, const char* initial, settings_dialog_answer* out) {
  WINAPI_SettingsRequest rq{};
  rq.instance = winshell_instance();
  rq.owner = winshell_settings_hwnd();
  rq.size = 304;
  rq.title = title;
  win_set_folder_search_path(rq.pattern, sizeof rq.pattern);
  rq.tree = winshell_settings_tree_hwnd();
  rq.folder_name = kSettingsFolderName;
  str_copy_cut(out->name, sizeof out->name, initial ? initial : "");
  // The dialog edits the name in place in the caller's answer, which is why the initial name is
  // copied there first.
  rq.name = out->name;
  rq.name_size = sizeof out->name;
  rq.folder = out->folder;
  rq.folder_size = sizeof out->folder;
  // Starts as failure, so a dialog that returns without setting a result counts as cancelled.
  rq.result = -1;
  WINAPI_Settings_Dialog(&rq);
  return SInt16(rq.result) == 0;
}

bool rename_hook(const char* old_name, int longest, char out[256]) {
  WINAPI_RenameRequest rq{};
  rq.instance = winshell_instance();
  rq.owner = winshell_settings_hwnd();
  rq.size = 28;
  rq.tree = winshell_settings_tree_hwnd();
  // The caller's buffer carries the old name in and the new name out, so after a cancel it need
  // not be empty; only the return value tells whether to use it.
  str_copy_cut(out, 256, old_name);
  rq.name = out;
  rq.max_length = longest;
  rq.result = -1;
  WINAPI_Settings_Rename_Dialog(&rq);
  return SInt16(rq.result) == 0;
}

void panel_switch_hook(uint8_t group, uint8_t panel, uint8_t enabled) {
  // A switch in a group that isn't on display has no controls to update here. win_set_dispose sets
  // the group to 0, which helps to keep this test true once the panels are gone.
  if (!win_set_visible() || g_panels.group != group) return;
  control_set_value(win_set_panel_control(panel, 0), enabled);
  if (panel_rec* p = win_set_panel(panel)) p->enabled = enabled;
  if (enabled)
    win_set_panel_update(panel, group);
  else
    win_set_panel_hide_items(panel, true);
}

// --- event-table handlers ---

void on_native_mouse(intptr_t rec, intptr_t, intptr_t) {
  auto* m = reinterpret_cast<const winshell_mouse_record*>(rec);
  if (!m || !g_set_window) return;
  EventRecord e{};
  e.what = mouseDown;
  // A Point holds the vertical coordinate first, so y comes before x.
  e.where = Point{SInt16(m->y), SInt16(m->x)};
  e.when = m->time;
  win_set_mousedown(g_set_window, &e);
}

// Every window's key handler takes (message time, virtual key, key data).
void on_native_key(intptr_t, intptr_t key, intptr_t) {
  // Ctrl combinations go to the menus and stop here, so Ctrl with Return or Escape neither applies
  // nor cancels.
  if (winshell_ctrl_down()) {
    menu_command_vkey(SInt32(key));
    return;
  }
  EventRecord e{};
  e.what = keyDown;
  e.message = key == VK_RETURN ? 13 : key == VK_ESCAPE ? 27 : UInt32(key);
  win_set_keydown(g_set_window, &e);
}

// The layout is brought up to date before the group is rebuilt. The whole window is then redrawn,
// because a wider tree moves every column to its right.
void on_resized() {
  if (!g_set_window) return;
  with_port([] {
    win_set_resize(g_set_window);
    win_set_build_group(g_set_tab);
  });
  invalidate_all();
}

void on_palette_changed() {
  read_back_colour();
  invalidate_all();
}

void button_action(WindowPtr window, SInt32 ref, SInt32, SInt32) { win_set_button_hit(window, SInt16(ref)); }

void scroll_action(WindowPtr, SInt32, SInt32, SInt32) {}

void update_proc() {
  // Contents first, controls second: the frame and the button area are painted as fills and would
  // otherwise cover the controls.
  if (g_set_window) app_window_update(g_set_window);
  if (g_set_window) control_draw_all(g_set_window);
}

// Closing hides the window without applying, and unlike Escape it does not restore the setting
// from the copy taken at show.
void close_proc() { win_set_dismiss(0); }

OSErr add_controls() {
  compute_layout();
  const set_layout& l = g_set_layout;
  control_set_font(1, nullptr);
  tree_settings_create(l.tree.top, l.tree.bottom, l.tree.left, l.tree.right, [] {
    win_set_select_select();
    win_set_buttons_enable(g_set_window);
    win_set_set_title();
  });
  win_set_fill_tree(false);
  for (SInt16 item = 1; item <= 8; ++item) {
    // Only the size matters here; win_set_resize gives the buttons their places.
    Rect r{0, 0, 20, kButtons[item].width};
    if (OSErr err = control_create(&g_set_controls[item], g_set_window, kControlPushButton, &r, nullptr,
                                   kButtons[item].text_id, 0, 0, button_action, nullptr, item, 1))
      return err;
    // At least the button's own width, and as wide as its title needs.
    control_rec* c = control_slot(g_set_controls[item]);
    SIZE need{};
    if (HDC dc = GetDC(winshell_settings_hwnd())) {
      HFONT old = SelectFont(dc, winshell_control_font());
      GetTextExtentPoint32A(dc, c->title, int(std::strlen(c->title)), &need);
      SelectFont(dc, old);
      ReleaseDC(winshell_settings_hwnd(), dc);
    }
    // Fourteen pixels are added for the margins. A title 80 wide turns a 67-pixel button into one
    // of 94, while one 50 wide needs 64 and leaves it at 67. If no device context is had, need
    // stays 0 and the table's width is kept.
    if (need.cx + 14 > r.right) {
      r.right = SInt16(need.cx + 14);
      control_set_rect(g_set_controls[item], &r);
    }
  }
  Rect sb{8, 612, 380, 628};
  if (OSErr err = control_create(&g_set_controls[9], g_set_window, kControlScrollBar, &sb, nullptr, 0, 0, 100,
                                 scroll_action, nullptr, 0, 1))
    return err;
  win_set_buttons_enable(g_set_window);
  return noErr;
}

void select_current_in_tree() { win_set_select_named(g_settings.curr_setting_name); }

// Runs at the end of each win_set_show, once the tree and tabs are settled, so Escape goes back to
// the latest show and not to the first.
void remember_opened() {
  setting_keep(&g_opened_setting);
  g_opened_modified = g_settings.settings_modified;
  g_opened_saved = g_settings.settings_saved;
  g_opened_writes = g_settings.file_writes;
  str_copy_cut(g_opened_name, sizeof g_opened_name, g_settings.curr_setting_name);
}

// Escape: everything the window changed of the setting goes back to what it was
// when the window was shown (record, switches, pictures, codec, export and effect
// blocks, and whether it waits to be written), so no later save writes a half-
// cancelled setting. A setting the window saved under another name stays.
void cancel_edits() {
  settings_state& st = g_settings;
  // A different name means that the user saved under another name or chose another setting, and
  // the copy must not be laid over that one. Then nothing is restored and the copy is just
  // dropped.
  const bool same = std::strcmp(g_opened_name, st.curr_setting_name) == 0 && !g_opened_setting.empty();
  // The restore is skipped when nothing differs. The flags go back only if the record already
  // matches or the restore succeeded, so a failed restore leaves the setting marked as it is.
  if (same && (!setting_differs_from_kept(g_opened_setting) || setting_restore_kept(g_opened_setting) == noErr)) {
    st.settings_modified = g_opened_modified;
    st.settings_saved = g_opened_saved;
    // Edits written while the window was open go too: the file gets back what it held.
    if (st.file_writes != g_opened_writes && g_opened_saved) {
      // With 4 writes counted at show and 5 now, the file holds edits that are being cancelled.
      // The restored setting is marked unsaved and written over them. If it was already waiting to
      // be written at show, the file is left alone.
      st.settings_saved = false;
      settings_save_curr_file(true);
    }
    if (g_settings_hooks.win_set_set_title) g_settings_hooks.win_set_set_title();
  }
  setting_forget(&g_opened_setting);
  win_set_dismiss(0);
}

void folder_changed() {
  FSSpec folder;
  OSErr err = settings_folder_spec(&folder);
  // A folder that had to be created is as good as one that was found: in both cases the spec can
  // be announced.
  if (err == noErr || err == kFolderCreated) file_changed_notify_spec(&folder);
  win_set_fill_tree(false);
  select_current_in_tree();
}

// Goes through the selected rows from the top, clearing each selection and stepping one row down
// so that the loop ends. The tree is refilled only afterwards, since doing it inside the loop
// would shift the rows still to be visited.
void delete_selected() {
  if (!alert_yes_no("Do you wish to delete the selected setting(s)?")) return;
  if (g_settings.catalogue.count == 0) catalogue_refresh();
  bool current = false;
  set_cell cell{0, 0};
  while (settings_tree_LGetSelect(true, &cell)) {
    char name[256] = {};
    // One less than the zeroed buffer, so the name keeps its terminator even at full length.
    SInt16 length = 255;
    settings_tree_LGetCell(&length, cell, nullptr, name);
    // "Untitled" is what every deletion falls back to: it is never deleted.
    if (std::strcmp(name, "Untitled") != 0) {
      settings_delete(name);
      if (std::strcmp(name, g_settings.curr_setting_name) == 0) current = true;
    }
    settings_tree_LSetSelect(false, cell);
    cell.v = SInt16(cell.v + 1);
  }
  if (current) {
    // The deleted setting may still be the current one in memory. Its pending-write mark and name
    // are cleared before the load, so that neither is carried into it.
    g_settings.settings_saved = true;
    g_settings.curr_setting_name[0] = 0;
    settings_load_named("Untitled");
  }
  win_set_fill_tree(false);
  settings_tree_LSetSelect(true, set_cell{0, 0});
}

void draw_tabs() {
  const set_layout& l = g_set_layout;
  // The clip ends at 290, just short of the tabs' right edge at 293 (both plus dx), so their
  // right-hand rounding is cut off and they run into the panel area.
  Rect clip{0, SInt16(209 + l.dx), 2000, SInt16(290 + l.dx)};
  RgnHandle saved = NewRgn();
  GetClip(saved);
  ClipRect(&clip);
  control_set_font(kControlStyleNativeFont | kControlStyleFont10, nullptr);
  SInt16 k = 0;
  for (SInt16 n = 1; n <= kSetTabCount; ++n) {
    if (!g_set_tabs[n].visible) continue;
    // k counts visible tabs only, so hidden ones leave no gap. win_set_mousedown counts the same
    // way; change both together or clicks will land on the wrong tab.
    Rect r = win_set_visible_tab_rect(k++);
    RGBColor grey{0x8888, 0x8888, 0x8888};
    RGBForeColor(n == g_set_tab ? &g_back : &grey);
    PaintRoundRect(&r, 8, 8);
    RGBForeColor(color_get_rgb(5));
    std::string name = win_set_tab_name(n, g_curr_setting);
    SInt16 w = TextWidth(name.data(), 0, SInt16(name.size()));
    MoveTo(SInt16(r.right - 8 - w), SInt16(r.top + 14));
    DrawText(name.data(), 0, SInt16(name.size()));
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    PenSize(2, 2);
    FrameRoundRect(&r, 8, 8);
    PenSize(1, 1);
    RGBForeColor(color_get_rgb(31));
    MoveTo(SInt16(r.left + 2), SInt16(r.bottom - 2));
    LineTo(SInt16(r.right - 3), SInt16(r.bottom - 2));
  }
  SetClip(saved);
  DisposeRgn(saved);
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

void draw_frame() {
  const set_layout& l = g_set_layout;
  // The background pattern must not paint over the tree, the buttons or the panels. The exclusion
  // list is cleared before it is filled, and again after use so that it can't affect a later
  // pattern draw.
  generic_window_clear_exclusions();
  generic_window_exclude_rect(&l.tree);
  generic_window_exclude_rect(&l.buttons);
  generic_window_exclude_rect(&l.panel_area);
  win_pattern_draw(g_set_window, nullptr);
  generic_window_clear_exclusions();
  Rect around = l.tree;
  InsetRect(&around, -10, -10);
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&white);
  PenSize(2, 2);
  FrameRoundRect(&around, 8, 8);
  PenSize(1, 1);
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  draw_tabs();
}

// The current tab joined to the panel area.
void join_current_tab() {
  SInt16 k = 0;
  for (SInt16 n = 1; n < g_set_tab && n <= kSetTabCount; ++n) k = SInt16(k + (g_set_tabs[n].visible ? 1 : 0));
  if (!g_set_tabs[g_set_tab].visible) return;
  Rect r = win_set_visible_tab_rect(k);
  const SInt16 x = g_set_layout.panel_area.left;
  RGBForeColor(&g_back);
  for (SInt16 dx : {-2, -1}) {
    MoveTo(SInt16(x + dx), SInt16(r.top + 2));
    LineTo(SInt16(x + dx), SInt16(r.bottom - 3));
  }
  RGBForeColor(color_get_rgb(0));
  MoveTo(SInt16(x - 2), r.top);
  LineTo(x, r.top);
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

}  // namespace

// --- the module ---

WindowPtr win_set_window() { return g_set_window; }

void win_set_init() {
  g_set_window = nullptr;
  compute_layout();
  for (SInt16 n = 1; n <= kSetTabCount; ++n) {
    set_tab_rec& t = g_set_tabs[n];
    t.visible = 1;
    t.height = 20;
    res_get_ind_string(t.name, kSetTabNames, n);
  }
  win_set_panels_init();
  g_set_tab = kSetSummaryTab;
  settings_hooks& h = g_settings_hooks;
  h.win_set_set_title = win_set_set_title;
  h.win_set_force_update = win_set_force_update;
  // The window is looked up when the hook is called, not when it is installed; at this point it is
  // still null.
  h.win_set_buttons_enable = [] { win_set_buttons_enable(g_set_window); };
  h.win_set_select_get_name = [](char out[256]) {
    out[0] = 0;
    win_set_select_get_name(out, 256);
    return out[0] != 0;
  };
  h.settings_dialog = dialog_hook;
  h.settings_rename_dialog = rename_hook;
  h.alert_info_res = alert_info_res;
  g_panel_list_window_hook = panel_switch_hook;
  g_vid_hooks.win_set_visible = [] { return bool(win_set_visible()); };
}

void win_set_shutdown() {
  if (g_set_window) win_set_dispose();
  win_set_panels_free();
}

// The callbacks are removed and g_set_window cleared before the window is destroyed, so a handler
// that runs during destruction finds null and returns. The control indexes are zeroed last, as
// they mean nothing without the window.
void win_set_dispose() {
  if (!g_set_window) return;
  WINAPI_SetPaletteChangeProc(nullptr);
  winshell_set_settings_size_proc(nullptr);
  WindowPtr w = g_set_window;
  g_set_window = nullptr;
  g_panels.group = 0;
  generic_window_dispose(w);
  std::memset(g_set_controls, 0, sizeof g_set_controls);
}

Boolean win_set_visible() { return g_set_window && GetWindowVisible(g_set_window); }

SInt32 win_set_button(SInt16 item) { return item >= 1 && item <= 9 ? g_set_controls[item] : 0; }

// Creates the window on the first call and only refreshes and raises it on later ones. Returns -1
// if it can't be opened, and then no copy is taken and the process window stays enabled.
SInt16 win_set_show() {
  if (win_wizard_window()) winwiz_dispose();
  if (g_set_window) {
    win_set_fill_tree(false);
    ShowReferencedWindow(g_set_window);
    SelectReferencedWindow(g_set_window);
    gworld_set(g_set_window, nullptr);
    select_current_in_tree();
    win_set_update_tabs();
    build_current();
    win_set_set_title();
  } else {
    WindowPtr w = generic_window_open(kWindowSettings, kDescriptorSettings, 0, update_proc, close_proc);
    if (!w) return -1;
    g_set_window = w;
    if (HWND native = GetPortNativeWindow(w)) {
      RECT outer{};
      GetWindowRect(native, &outer);
      Point at = g_prefs.place_settings;
      // Only the position comes from the preferences; the size the window was opened with is kept.
      MoveWindow(native, at.h, at.v, outer.right - outer.left, outer.bottom - outer.top, 1);
    }
    WINAPI_SetPaletteChangeProc(on_palette_changed);
    winshell_set_settings_handler(1, on_native_mouse);
    winshell_set_settings_handler(2, on_native_key);
    gworld_set(w, nullptr);
    add_controls();
    win_set_resize(w);
    ShowReferencedWindow(w);
    SelectReferencedWindow(w);
    read_back_colour();
    select_current_in_tree();
    window_ensure_visible(w);
    win_set_update_tabs();
    build_current();
    win_set_set_title();
    // Installed last, so that size changes while the window is being built don't reach on_resized
    // before the tree, controls and tabs are ready.
    winshell_set_settings_size_proc(on_resized);
  }
  remember_opened();
  win_set_buttons_enable(g_set_window);
  // Makes the window act as modal to the process window. win_set_dismiss undoes this before any of
  // its early returns, or the process window would stay dead to input.
  if (HWND process = winshell_process_hwnd()) EnableWindow(process, 0);
  return 0;
}

void win_set_select(SInt16 group) {
  // A group number out of range shows the summary. So does a group whose tab is hidden, as
  // win_set_show runs win_set_update_tabs.
  if (group < 1 || group > kSetTabCount) group = kSetSummaryTab;
  if (group != g_set_tab) {
    g_set_tab = group;
    if (g_set_window) {
      invalidate(g_set_layout.panel_area);
      build_current();
    }
  }
  win_set_show();
  adjust_menus();
}

void win_set_dismiss(SInt16 apply) {
  const bool alt = g_set_last_button == kSetButtonAlternates;
  g_set_last_button = 0;
  if (HWND process = winshell_process_hwnd()) EnableWindow(process, 1);
  if (g_quit_requested) return;
  if (alt && apply) {
    for (const std::string& name : win_set_checked_names()) {
      // Checking a name means loading it, so the current setting changes on the way through the
      // list.
      settings_load_named(name.c_str());
      const int f = g_curr_setting.output_format();
      if (f != 1 && f != 105) {
        alert_info("Alternate Movies can only contain settings for QuickTime movies and QuickTime Image Files (QTIF)");
        return;
      }
    }
  }
  if (win_wizard_window()) winwiz_dispose();
  win_set_select_select();
  if (g_set_window) {
    HideReferencedWindow(g_set_window);
    if (apply) {
      std::vector<std::string> names = win_set_checked_names(101);
      // At most 100 settings are applied in one go; names after the hundredth are dropped.
      if (names.size() > 100) names.resize(100);
      win_proc_apply_settings(names, alt ? 1 : 0);
    }
    adjust_menus();
    win_set_uncheck_all();
  }
  if (WindowPtr p = win_process_window()) winshell_set_focus(GetPortNativeWindow(p));
}

void win_set_set_title() {
  if (!g_set_window) return;
  // The summary shows the setting's values, so whatever changes the title may also have made its
  // text stale.
  if (g_set_tab == kSetSummaryTab) invalidate_all();
  char title[128];
  if (win_set_two_selected())
    std::snprintf(title, sizeof title, "Advanced Settings");
  else if (g_settings.settings_modified)
    std::snprintf(title, sizeof title, "Advanced Settings: %s%smod", g_settings.curr_setting_name, "~");
  else
    std::snprintf(title, sizeof title, "Advanced Settings: %s", g_settings.curr_setting_name);
  char now[256] = {};
  window_get_title_cstr(g_set_window, now);
  // The title is set only when it differs, as this runs after every button press and an equal
  // title needs no redraw.
  if (std::strcmp(now, title) != 0) window_set_title_cstr(g_set_window, title);
}

void win_set_buttons_enable(WindowPtr window) {
  // The store's hook may call this with no window open; null is then ignored.
  if (!window || window != g_set_window) return;
  const bool sel = win_set_something_selected();
  const bool mod = g_settings.settings_modified && sel;
  auto set = [](SInt16 item, bool on) { control_set_enabled(g_set_controls[item], on ? 1 : 0); };
  if (win_wizard_window()) {
    for (SInt16 i = 1; i <= 6; ++i) set(i, false);
    return;
  }
  char first[256] = {};
  win_set_select_get_name(first, sizeof first);
  set(kSetButtonNew, true);
  set(kSetButtonSave, mod);
  set(kSetButtonRevert, mod);
  set(kSetButtonSaveAs, sel);
  set(kSetButtonRename, sel);
  set(kSetButtonDelete, sel && std::strcmp(first, "Untitled") != 0);
}

void win_set_force_update() {
  if (!g_set_window) return;
  win_set_update_tabs();
  build_current();
  invalidate(g_set_layout.panel_area);
}

// Fills vis from the output format, the media kinds and the switched-on panels. The caller must
// pass a zeroed array: entry 11 is written only for format 6 and otherwise keeps what it held.
void winset_tabs_visible(const setting_record& s, const panel_list& panels, UInt8 vis[kSetTabCount + 1]) {
  const int f = s.output_format();
  const bool flatten_only = panel_list_is_on(panels, 2, 1);
  const media_format_flags m = media_format_flags_of(
      s, [](const void* p, int g, int n) {
        return panel_list_is_on(*static_cast<const panel_list*>(p), uint8_t(g), uint8_t(n));
      },
      &panels);
  const bool V = m.video, A = m.audio, S = m.still;
  vis[1] = 1;
  vis[3] = vis[4] = V;
  vis[8] = A;
  vis[2] = vis[5] = vis[6] = vis[7] = vis[9] = vis[10] = 0;
  // Bit 1 of a track mode means processed here: modes 2 and 3 pass, 0 and 1 don't.
  auto processed = [](UInt8 mode) { return (mode & 2) != 0; };
  switch (f) {
    case 1:
      vis[2] = 1;
      vis[5] = V && !flatten_only;
      vis[6] = s.video_codec() == FOUR_CC("SVQ1") && qt_svq1_custom_capable() && V;
      vis[9] = V || A;
      vis[10] = 1;
      break;
    case 105:
      vis[5] = V && !flatten_only;
      vis[10] = 1;
      break;
    case 8:
      vis[2] = 1;
      vis[5] = V && processed(s.track_mode_video()) && panel_list_is_on(panels, 2, 13);
      vis[7] = processed(s.asf_video_mode()) && panel_list_is_on(panels, 2, 14);
      vis[9] = V || A;
      break;
    case 9:
      vis[2] = 1;
      vis[5] = V;
      vis[9] = V || A;
      break;
    case 102: vis[3] = vis[4] = V; break;
    case 6:
      // The exporter decides here, and its answers replace the values already given to groups 3 to
      // 10, including the video and audio ones set above.
      for (UInt8 n = 3; n <= 11; ++n) vis[n] = qt_export_group_enabled(n) ? 1 : 0;
      break;
    default:
      vis[5] = V;
      // A still image gets group 9 only when the format also carries audio; moving video gets it
      // either way.
      vis[9] = (V && !S) || A;
      break;
  }
}

void winset_tabs_vis() {
  UInt8 vis[kSetTabCount + 1] = {};
  vis[kSetSummaryTab] = g_set_tabs[kSetSummaryTab].visible;
  // Comes before the visibility rules so that the format information matches the current setting.
  media_update_format_info();
  winset_tabs_visible(g_curr_setting, g_panel_list, vis);
  for (SInt16 n = 1; n <= kSetTabCount; ++n) g_set_tabs[n].visible = vis[n];
  // Keeps the rule that the chosen tab is a visible one. This changes only g_set_tab; rebuilding
  // the panels is left to win_set_update_tabs.
  if (!g_set_tabs[g_set_tab].visible) g_set_tab = kSetSummaryTab;
}

void win_set_update_tabs() {
  const SInt16 before = g_set_tab;
  winset_tabs_vis();
  const set_layout& l = g_set_layout;
  invalidate(Rect{8, SInt16(209 + l.dx), SInt16(8 + 22 * kSetTabCount), SInt16(292 + l.dx)});
  // The panels of a tab that went away give their place to the summary.
  if (g_set_tab != before && g_set_window) {
    build_current();
    invalidate(l.panel_area);
  }
}

std::string win_set_tab_name(SInt16 tab, const setting_record& s) {
  if (tab == 5 && s.output_format() == 8) return "Video 1";
  return tab >= 1 && tab <= kSetTabCount ? g_set_tabs[tab].name : "";
}

SInt16 win_set_tabs_height() {
  SInt16 h = 0;
  for (SInt16 n = 1; n <= kSetTabCount; ++n)
    if (g_set_tabs[n].visible) h = SInt16(h + g_set_tabs[n].height + 1);
  return h;
}

// k is a tab's place among the visible ones, from 0, not its number. If tab 2 is hidden, tab 4 has
// k 2 and its top is 8 + 42 = 50, not the 71 in its own tab_rect.
Rect win_set_visible_tab_rect(SInt16 k) {
  Rect r = g_set_tabs[1].tab_rect;
  OffsetRect(&r, 0, SInt16(21 * k));
  return r;
}

void win_set_get_curr_name(char* buffer) {
  // No length is passed, so the caller's buffer must hold the longest setting name and its
  // terminator.
  if (buffer) std::strcpy(buffer, g_settings.curr_setting_name);
}

void win_set_edit(SInt16 command) {
  if (!g_set_window || command < 1 || command > 5) return;
  with_port([&] { control_edit_command(g_set_window, command); });
}

void win_set_update(WindowPtr window) {
  if (!g_set_window || window != g_set_window) return;
  with_port([] {
    // The order counts: the frame lays down the background and borders, panels or summary fill
    // their area, and only then can the current tab be joined to it.
    compute_layout();
    draw_frame();
    win_set_draw_panels(g_set_window);
    if (g_set_tab == kSetSummaryTab) win_set_draw_summary();
    join_current_tab();
    RGBForeColor(color_get_rgb(3));
    PaintRect(&g_set_layout.buttons);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    control_set_font(1, nullptr);
  });
}

void win_set_draw_summary() {
  const Rect a = g_set_layout.panel_area;
  RgnHandle saved = NewRgn();
  GetClip(saved);
  ClipRect(&a);
  SInt16 y = a.top;
  static char text[kSummaryTextSize];
  for (SInt16 g = 1; g <= 10; ++g) {
    if (!g_set_tabs[g].visible) continue;
    Rect row{y, a.left, SInt16(y + 40), SInt16(a.right - 16)};
    RGBBackColor(&g_back);
    EraseRect(&row);
    draw_frame_raised(&row);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    control_set_font(kControlStyleFont12, nullptr);
    std::string name = win_set_tab_name(g, g_curr_setting);
    MoveTo(SInt16(row.left + 5), SInt16(row.top + 17));
    DrawText(name.data(), 0, SInt16(name.size()));
    // Emptied for each row because the buffer is static: a group that writes no summary would
    // otherwise show the text of the row above.
    text[0] = 0;
    setting_summary(text, g, 1, g_curr_setting, g_panel_list);
    control_set_font(1, nullptr);
    Rect wrap{SInt16(row.top + 2), SInt16(row.left + 80), SInt16(row.bottom - 2), SInt16(row.right - 3)};
    text_draw_wrapped(text, &wrap);
    // Kept for win_set_mousedown, which opens a group when its row is clicked. Hidden groups keep
    // an old rectangle, so that test checks visible first.
    g_set_tabs[g].summary_rect = row;
    y = SInt16(y + 41);
  }
  Rect rest{y, a.left, a.bottom, SInt16(a.right - 16)};
  if (rest.top < rest.bottom) {
    RGBForeColor(color_get_rgb(3));
    PaintRect(&rest);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
  }
  SetClip(saved);
  DisposeRgn(saved);
}

void win_set_activate() {}
void win_set_deactivate(WindowPtr) {}
void win_set_idle(WindowPtr) {}

void win_set_keydown(WindowPtr, EventRecord* event) {
  if (!event) return;
  const UInt32 c = event->message & 0xFF;
  // 13 is Return and 3 is Enter on the keypad; both act as OK. Escape goes to cancel_edits, which
  // restores before it hides.
  if (c == 13 || c == 3) win_set_dismiss(1);
  else if (c == 27) cancel_edits();
}

void win_set_resize(WindowPtr window) {
  if (!window || window != g_set_window) return;
  // Read before compute_layout overwrites it; the redraw at the end needs both the old and the new
  // bottom.
  const SInt16 old_bottom = g_set_layout.panel_area.bottom;
  compute_layout();
  const set_layout& l = g_set_layout;
  if (control_rec* sb = control_slot(g_set_controls[9])) {
    HWND bar = static_cast<HWND>(sb->handle);
    MoveWindow(bar, l.panel_area.right - 16, l.panel_area.top, 16, l.panel_area.bottom - l.panel_area.top, 1);
    Rect r{l.panel_area.top, SInt16(l.panel_area.right - 16), l.panel_area.bottom, l.panel_area.right};
    // The native bar was moved directly, so the control's own rectangle has to be brought into
    // step by hand.
    sb->rect = r;
  }
  group_resize(1);
  winset_tabs_vis();
  SInt16 w, h;
  content_size(&w, &h);
  for (SInt16 item = 1; item <= 6; ++item)
    control_move(g_set_controls[item], SInt16(l.buttons.left + 7), SInt16(l.buttons.top + 5 + 23 * (item - 1)));
  // OK at the right edge, Alternates to its left (each as wide as its title needs).
  Rect ok{}, alt{};
  control_get_rect(g_set_controls[7], &ok);
  control_get_rect(g_set_controls[8], &alt);
  // Keeps the right edge at least 30 pixels in. With w 640 and a 67-pixel button both terms give
  // 543; a title needing 90 moves the left edge to 520. Alternates then keeps 12 pixels clear of
  // it: 543 - 12 - 85 = 446.
  const SInt16 ok_left = SInt16(std::min<int>(w - 97, w - 30 - (ok.right - ok.left)));
  control_move(g_set_controls[7], ok_left, SInt16(h - 30));
  control_move(g_set_controls[8], SInt16(std::min<int>(w - 194, ok_left - 12 - (alt.right - alt.left))), SInt16(h - 30));
  tree_settings_move(l.tree.top, l.tree.bottom, l.tree.left, l.tree.right);
  // Starts at the higher of the two bottoms. Growing from 360 to 460 redraws from 360, where the
  // old bottom row stood; shrinking redraws from the new bottom.
  SInt16 from = std::min<SInt16>(old_bottom, SInt16(h - 40));
  invalidate(Rect{from, 0, h, w});
}

void win_set_button_hit(WindowPtr window, SInt16 item) {
  g_set_last_button = item;
  switch (item) {
    case kSetButtonNew:
      if (settings_new(nullptr)) folder_changed();
      break;
    case kSetButtonSave: settings_save(); break;
    case kSetButtonSaveAs:
      if (settings_save_as(g_settings.curr_setting_name) == noErr) folder_changed();
      break;
    case kSetButtonRename:
      // The renamed setting may be any checked one: the tree is filled again.
      if (settings_rename() == noErr) folder_changed();
      break;
    case kSetButtonRevert: settings_revert(); break;
    case kSetButtonDelete: delete_selected(); break;
    case kSetButtonOK: win_set_dismiss(1); break;
    case kSetButtonAlternates:
      if (win_set_two_selected()) {
        // Dismissed with apply set, as for OK; g_set_last_button, set on entry, is what makes it
        // check the formats and pass the alternates flag.
        win_set_dismiss(1);
      } else {
        std::string text = std::string("To create alternate movies, select several settings from the list (using the ") +
                           "Ctrl" + " key) and then press Alternates.";
        alert_info(text.c_str());
      }
      break;
    default: break;
  }
  // Saving, renaming or deleting changes what can be done next, so buttons and title are refreshed
  // after every action. This also holds after a dismiss, which hides the window but doesn't
  // destroy it.
  win_set_buttons_enable(window);
  win_set_set_title();
}

void win_set_tab_hit(WindowPtr, SInt16 index) {
  // index counts from 0 while tabs count from 1; the callers here pass n - 1. A click on the
  // current tab does nothing.
  const SInt16 t = SInt16(index + 1);
  if (t == g_set_tab || t < 1 || t > kSetTabCount) return;
  g_set_tab = t;
  if (win_wizard_window()) {
    SysBeep(30);
    return;
  }
  build_current();
  Rect a = g_set_layout.panel_area;
  // The 16 pixels of the scroll bar are left out of the redraw.
  a.right = SInt16(a.right - 16);
  invalidate(a);
  invalidate(Rect{a.top, SInt16(a.left - 84), SInt16(a.top + win_set_tabs_height()), a.left});
}

void win_set_mousedown(WindowPtr window, EventRecord* event) {
  if (!window || !event) return;
  const Point p = event->where;
  SInt16 k = 0;
  for (SInt16 n = 1; n <= kSetTabCount; ++n) {
    if (!g_set_tabs[n].visible) continue;
    Rect r = win_set_visible_tab_rect(k++);
    if (PtInRect(p, &r)) {
      win_set_tab_hit(window, SInt16(n - 1));
      return;
    }
  }
  // On the summary tab each row works as a shortcut to its group, using the rectangles stored when
  // the summary was last drawn.
  if (g_set_tab == kSetSummaryTab) {
    for (SInt16 n = 1; n <= 10; ++n)
      if (g_set_tabs[n].visible && PtInRect(p, &g_set_tabs[n].summary_rect)) {
        win_set_tab_hit(window, SInt16(n - 1));
        return;
      }
  }
}
