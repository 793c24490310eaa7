// The settings summary pane at the bottom of the Process window. It only reads:
// the selected item's setting is read into a scratch record and summarised from
// there, so drawing never changes the current or the working setting.
#include <cstring>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/media.h"
#include "engine/windows/win_process.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/summary.h"
#include "settings/ui/win_set.h"
#include "shell/draw.h"
#include "shell/stubs.h"
#include "shell/util/res.h"
#include "shell/winlayer/generic_window.h"
#include "processing/video/gworld.h"

namespace {

constexpr SInt16 kTabNames = 3000;
// Pixels the window gains when the pane opens, provided there is room below.
constexpr SInt16 kGrowBy = 148;

// The record and its panels are filled together by read_scratch and belong to one drawing pass.
struct scratch_setting {
  setting_record record;
  panel_list panels;
};

}  // namespace

// The tabs the Advanced Settings window would show for the item's setting.
std::vector<SInt16> win_process_summary_tabs(const setting_record& s, const panel_list& p) {
  // Indexed by tab number, which starts at 1, hence the extra element.
  UInt8 visible[kSetTabCount + 1] = {};
  winset_tabs_visible(s, p, visible);
  std::vector<SInt16> tabs;
  for (SInt16 t = 1; t <= 10; ++t)
    if (visible[t]) tabs.push_back(t);
  return tabs;
}

namespace {

// Copies the setting name of the first selected item. True means only that the item was read: its
// name may be empty, which read_scratch checks. On false `name` is not touched.
bool selected_setting(std::string* name) {
  SInt16 row = 0;
  if (!g_procwin.window || !g_batch.entries || g_batch.count == 0 ||
      !win_process_next_selected(1, &row) || row >= g_batch.count)
    return false;
  batch_entry e{};
  if (batch_get_entry(row, &e) != noErr) return false;
  *name = e.setting_name();
  return true;
}

void draw_cstr(const char* text, SInt16 h, SInt16 v) {
  MoveTo(h, v);
  DrawText(text, 0, SInt16(std::strlen(text)));
}

// Draws the lines and finds the tab under `where` in the same pass, so a click is judged by
// exactly the geometry on screen. A null `s` just clears the pane, and a null `found` turns the
// search off. It draws into the current port.
void pane_lines(const scratch_setting* s, Point where, SInt16* found) {
  const Rect& pane = g_procwin.summary_rect;
  SInt16 w, h;
  win_process_content_size(&w, &h);
  RgnHandle saved = NewRgn();
  GetClip(saved);
  ClipRect(&pane);
  win_process_summary_rule(SInt16(pane.top + 20));
  SInt16 top = SInt16(pane.top + 22);
  // Shared by all calls and overwritten for each tab, so the text must be drawn before the next
  // summary is built.
  static char text[kSummaryTextSize];
  RGBColor black{0, 0, 0};
  std::vector<SInt16> tabs;
  if (s) tabs = win_process_summary_tabs(s->record, s->panels);
  for (SInt16 t : tabs) {
    // Areas are deeper than the 17 pixels from one line to the next, so they overlap and each tab
    // erases the space that the following ones draw in.
    SInt16 depth = t == 8 ? 41 : t == 5 ? 65 : 53;
    Rect area{top, 10, SInt16(top + depth), SInt16(w - 10)};
    EraseRect(&area);
    text[0] = 0;
    setting_summary(text, t, 0, s->record, s->panels);
    char name[256];
    res_get_ind_string(name, kTabNames, t);
    RGBForeColor(&black);
    TextSize(12);
    draw_cstr(name, SInt16(area.left + 15), SInt16(area.top + 11));
    TextSize(9);
    draw_cstr(text, SInt16(area.left + 100), SInt16(area.top + 11));
    // No early exit, so the last area containing the point wins. With areas 100 to 153 and 117 to
    // 170, a click at 120 lies in both and picks the second tab, whose line it is on.
    if (found && PtInRect(where, &area)) *found = t;
    win_process_summary_rule(SInt16(top + 15));
    top = SInt16(top + 17);
  }
  Rect rest{top, pane.left, pane.bottom, pane.right};
  if (rest.top < rest.bottom) EraseRect(&rest);
  // ClipRect replaced the port's clip above, so the saved one has to return before the region is
  // disposed of.
  SetClip(saved);
  DisposeRgn(saved);
}

// Reads the item's setting apart; false when it has none or it cannot be read.
bool read_scratch(const std::string& name, scratch_setting* s) {
  return !name.empty() && settings_read_named_scratch(name.c_str(), &s->record, &s->panels) == noErr;
}

}  // namespace

std::string win_process_summary_name() {
  std::string name;
  selected_setting(&name);
  return name;
}

// Draws a black line at `v` with a white one right below, and leaves the foreground black for the
// text that follows.
void win_process_summary_rule(SInt16 v) {
  const Rect& pane = g_procwin.summary_rect;
  RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&black);
  MoveTo(pane.left, v);
  LineTo(SInt16(pane.right - 1), v);
  RGBForeColor(&white);
  MoveTo(pane.left, SInt16(v + 1));
  LineTo(SInt16(pane.right - 1), SInt16(v + 1));
  RGBForeColor(&black);
}

void win_process_summary_empty() {
  const Rect& pane = g_procwin.summary_rect;
  win_process_summary_rule(SInt16(pane.top + 20));
  // Starts just below the rule, which takes up the pixel rows at 20 and 21.
  Rect below{SInt16(pane.top + 22), pane.left, pane.bottom, pane.right};
  EraseRect(&below);
  TextSize(9);
  draw_cstr("Double click on setting column to select setting", 100, SInt16(pane.top + 50));
}

// Redraws the lines while looking for the tab at `where`. Returns 0 if none is there or the
// setting cannot be read.
SInt16 win_process_summary_lines(Point where) {
  std::string name;
  scratch_setting s;
  bool have = selected_setting(&name) && read_scratch(name, &s);
  SInt16 found = 0;
  pane_lines(have ? &s : nullptr, where, &found);
  return found;
}

void win_process_draw_summary() {
  if (!g_procwin.window) return;
  CGrafPtr saved = nullptr;
  GDHandle saved_dev = nullptr;
  GetGWorld(&saved, &saved_dev);
  gworld_set(g_procwin.window, nullptr);
  const Rect& pane = g_procwin.summary_rect;
  Rect erase = pane;
  // When open, only the header is erased here; pane_lines or win_process_summary_empty clears what
  // lies below it.
  if (g_procwin.summary_open) erase.bottom = SInt16(erase.top + 20);
  EraseRect(&erase);
  draw_twist_icon(SInt16(pane.left + 5), SInt16(pane.top + 5), g_procwin.summary_open);
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  RGBColor grey{0x8000, 0x8000, 0x8000};
  if (!generic_window_is_active(g_procwin.window)) RGBForeColor(&grey);
  TextSize(12);
  std::string name;
  bool selected = selected_setting(&name);
  std::string header = "Summary of Settings: " + name;
  draw_cstr(header.c_str(), SInt16(pane.left + 20), SInt16(pane.top + 15));
  // Back to black, as the header may have been drawn in grey for an inactive window.
  RGBForeColor(&black);
  if (g_procwin.summary_open) {
    scratch_setting s;
    // No selection, an item without a setting and a setting that cannot be read all lead to the
    // same hint.
    if (!selected || !read_scratch(name, &s)) {
      win_process_summary_empty();
    } else {
      win_process_summary_rule(SInt16(pane.top + 25));
      pane_lines(&s, Point{0, 0}, nullptr);
    }
  }
  SetGWorld(saved, saved_dev);
}

// What opening the pane added to the window's height, which closing takes back:
// a pane opened without growing the window gives its space back to the list, so
// toggling it near the bottom of the screen never shrinks the window.
static SInt16 g_pane_grew = 0;

// Opens or closes the pane, changing the window's height if it can and otherwise only laying out
// the contents again.
void win_process_toggle_summary() {
  if (!g_procwin.window) return;
  g_procwin.summary_open = !g_procwin.summary_open;
  // Closing takes back just what opening added: -148 after a grown opening, 0 after one that found
  // no room.
  SInt16 by = g_procwin.summary_open ? kGrowBy : SInt16(-g_pane_grew);
  HWND native = GetPortNativeWindow(g_procwin.window);
  RECT outer{}, desk{};
  GetWindowRect(native, &outer);
  if (HWND parent = GetParent(native)) GetWindowRect(parent, &desk);
  // A zero desk.bottom means no parent rectangle was obtained, so no limit applies. With a parent
  // ending at 1000 and the window at 900, 900 + 148 is too much and the window keeps its height.
  bool room = by != 0 && (desk.bottom == 0 || outer.bottom + by <= desk.bottom);
  g_pane_grew = g_procwin.summary_open && room ? kGrowBy : SInt16(0);
  if (!room) {
    win_process_relayout();
    return;
  }
  win_process_register_resize(0);
  POINT origin{0, 0};
  // GetWindowRect answers in screen coordinates while MoveWindow expects a child's position
  // relative to its parent's client area, so the parent's origin is subtracted. Without a parent
  // it stays 0,0.
  if (HWND parent = GetParent(native)) ClientToScreen(parent, &origin);
  MoveWindow(native, outer.left - origin.x, outer.top - origin.y, outer.right - outer.left,
             outer.bottom - outer.top + by, 1);
  Rect old = g_procwin.summary_rect;
  // A negative inset widens the rectangle by two pixels on each side. The pane is invalidated at
  // both its old and its new size.
  InsetRect(&old, -2, -2);
  InvalWindowRect(g_procwin.window, &old);
  g_procwin.summary_rect.bottom = SInt16(g_procwin.summary_rect.bottom + by);
  Rect now = g_procwin.summary_rect;
  InsetRect(&now, -2, -2);
  InvalWindowRect(g_procwin.window, &now);
  // The list keeps its size: the pane grows or shrinks at its bottom edge.
  win_process_register_resize(1);
}

// Returns 1 only for a click on the twist icon; opening a tab still returns 0. The event's point
// must be in the window's own coordinates, as it is compared with summary_rect directly.
Boolean win_process_summary_click(EventRecord* event) {
  if (!g_procwin.window || !event) return 0;
  Point p = event->where;
  const Rect& pane = g_procwin.summary_rect;
  if (!PtInRect(p, &pane)) return 0;
  // Starts at the same offset of 5,5 at which win_process_draw_summary places the icon, and is 12
  // pixels square.
  Rect twist{SInt16(pane.top + 5), SInt16(pane.left + 5), SInt16(pane.top + 17),
             SInt16(pane.left + 17)};
  if (PtInRect(p, &twist)) {
    win_process_toggle_summary();
    return 1;
  }
  // The lines start 22 pixels below the pane's top, so clicks on the header are not searched for a
  // tab.
  if (win_process_has_selection() && p.v >= pane.top + 22) {
    SInt16 tab = win_process_summary_lines(p);
    if (tab) win_set_select(tab);
  }
  return 0;
}
