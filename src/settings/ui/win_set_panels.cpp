/*
 * Builds the controls of one settings group from its 'PANl' resources and stacks the panels down
 * the panel area. The table must be allocated by win_set_panels_init before win_set_build_group
 * fills it. A control is tied to its panel by its ref alone, so the routines find a panel's
 * controls by scanning the shared control table. After a click, a snapshot is taken, the group's
 * own routine runs, and the panels that differ from the snapshot are redrawn. Scrolling moves by
 * whole panels, counting the shown ones.
 */
#include "settings/ui/win_set_panels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set.h"
#include "shell/app.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/util/str.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"

// Records are used from index 1. `count` is the last panel built, while `first_shown` counts shown
// panels from 1 and so is not a panel number.
panel_table g_panels;
// Lets a hit routine report a change that lies outside the bytes of the setting record.
// win_set_panel_hit reads it after the routine and clears it.
bool g_panels_aux_changed = false;
panel_snapshot g_panel_snapshot;

// Every group's routines; a group that is not built yet keeps its panels hidden.
panel_group_routines g_panel_groups[11] = {
    {nullptr, nullptr, nullptr},
    {panel_output_update, panel_output_hit, win_set_format_rows_init},
    {panel_tracks_update, panel_tracks_hit, nullptr},
    {panel_image_update, panel_image_hit, nullptr},
    {panel_adjust_update, panel_adjust_hit, nullptr},
    {panel_video_update, panel_video_hit, nullptr},
    {panel_sorenson_update, panel_sorenson_hit, nullptr},
    {panel_stream2_update, panel_stream2_hit, nullptr},
    {panel_audio_update, panel_audio_hit, panel_audio_init},
    {panel_other_update, panel_other_hit, nullptr},
    {panel_alternate_update, panel_alternate_hit, nullptr},
};

namespace {
// The highest valid index into g_panel_groups; entry 0 is an empty row, so groups count from 1.
constexpr int kGroupCount = 10;

Rect area() { return g_set_layout.panel_area; }

// A ref below 10000 would decode to group 0, so it belongs to no panel. The group must also be the
// one now built.
bool is_panel_control(const control_rec& c, SInt16 panel) {
  if (c.owner != win_set_window() || c.ref < 10000) return false;
  UInt8 g, p;
  win_set_split_control_id(c.ref, &g, &p, nullptr);
  return g == g_panels.group && p == panel;
}

// Visits the controls in slot order. The snapshot bits depend on that order staying the same
// between two walks.
template <typename Fn>
void each_control_of(SInt16 panel, Fn fn) {
  for (SInt32 i = 1; g_controls.slots && i <= g_controls.high_water; ++i) {
    control_rec* c = control_slot(i);
    if (c && is_panel_control(*c, panel)) fn(i, *c);
  }
}

void hide_all(SInt16 panel) {
  each_control_of(panel, [](SInt32 i, control_rec& c) {
    if (c.visible) control_set_visible(i, 0);
  });
}

void invalidate(Rect r) {
  if (WindowPtr w = win_set_window()) InvalWindowRect(w, &r);
}

// The panel area less the scroll-bar strip.
Rect area_less_strip() {
  Rect r = area();
  r.right = SInt16(r.right - 16);
  return r;
}

// A bounded reader of a 'PANl' resource: big-endian words, zero-terminated texts.
struct panl_reader {
  // `p` is the next unread byte and `end` is one past the last.
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  // Bytes 01 2C give 300. A failed read returns 0 and `ok` stays false from then on, so a caller
  // can read several fields and test once.
  SInt16 word() {
    if (end - p < 2) {
      ok = false;
      return 0;
    }
    SInt16 v = SInt16((p[0] << 8) | p[1]);
    p += 2;
    return v;
  }
  std::string text() {
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
    if (!z) {
      ok = false;
      // Moving to the end makes the reads after a missing terminator fail too, rather than take
      // words from the middle of a text.
      p = end;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p), size_t(z - p));
    p = z + 1;
    return s;
  }
};

// One control as the resource describes it. The rectangle is relative to the panel and is moved
// into the window when the control is made.
struct panl_item {
  SInt16 type;
  std::string title, help;
  Rect rect;
  SInt16 min, max;
};

struct panl_layout {
  SInt16 always_on;
  std::string help;
  std::vector<panl_item> items;
};

// Reads the whole layout before anything is made: -1 for a bad count or a
// resource shorter than its items.
SInt16 parse_panl(const uint8_t* data, size_t size, panl_layout* out) {
  panl_reader r{data, data + size};
  out->always_on = r.word();
  out->help = r.text();
  SInt16 n = r.word();
  // The count is checked before the loop, so a damaged one cannot drive it. On -1 `out` may be
  // partly filled and must not be used.
  if (!r.ok || n < 0 || n > kPanelItemsMax) return -1;
  for (SInt16 k = 0; k < n; ++k) {
    panl_item it;
    it.type = r.word();
    it.title = r.text();
    // The resource stores left, top, right, bottom, but Rect takes top, left, bottom, right. The
    // four reads are separate declarators because those run in order; as arguments of one function
    // call they would not have to.
    SInt16 left = r.word(), top = r.word(), right = r.word(), bottom = r.word();
    it.rect = Rect{top, left, bottom, right};
    it.min = r.word();
    it.max = r.word();
    it.help = r.text();
    if (!r.ok) return -1;
    out->items.push_back(it);
  }
  return 0;
}

// The width of a static title in the font it is drawn in.
SInt16 static_title_width(const char* title) {
  // The port is switched so the text is measured in the settings window, then put back, because
  // the caller may be drawing elsewhere.
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  if (WindowPtr w = win_set_window()) SetGWorld(w, nullptr);
  control_set_font(kControlStyleFont12, nullptr);
  SInt16 w = TextWidth(title, 0, SInt16(std::strlen(title)));
  SetGWorld(saved, dev);
  return w;
}

// The width of a control's title in the font the window's native controls draw
// it in, so that boxes are sized from the text they hold.
SInt16 title_width(const char* title) {
  // Without a native window the size stays zero and the width is 0, so a box is then sized for its
  // mark alone.
  HWND native = winshell_settings_hwnd();
  HDC dc = native ? GetDC(native) : nullptr;
  SIZE size{};
  if (dc) {
    HFONT old = SelectFont(dc, winshell_control_font());
    GetTextExtentPoint32A(dc, title, int(std::strlen(title)), &size);
    SelectFont(dc, old);
    ReleaseDC(native, dc);
  }
  return SInt16(size.cx);
}

// Room a check box or radio button needs beside its text for its box.
constexpr SInt16 kBoxRoom = 24;

SInt16 shown_count() {
  SInt16 n = 0;
  for (SInt16 i = 1; i <= g_panels.count; ++i) n = SInt16(n + (g_panels.panels[i].shown ? 1 : 0));
  return n;
}

// How many shown panels are scrolled off the top, from 0 to g_scroll_max. It is kept one less than
// g_panels.first_shown.
SInt16 g_scroll_pos = 0;
SInt16 g_scroll_max = 0;

// Null unless the slot holds a scroll bar, so callers test the result before using it.
HWND scroll_bar() {
  control_rec* c = control_slot(win_set_button(9));
  return c && c->type == kControlScrollBar ? static_cast<HWND>(c->handle) : nullptr;
}

}  // namespace

const panel_group_routines* win_set_group_routines(SInt32 group) {
  return group >= 1 && group <= kGroupCount ? &g_panel_groups[group] : nullptr;
}

// A repeated call frees the old table first. It also sets the group to 0, after which
// win_set_clear_group finds nothing to do, so controls of a built group have to be disposed of
// before this runs.
void win_set_panels_init() {
  std::free(g_panels.panels);
  g_panels = panel_table{};
  g_panels.panels = static_cast<panel_rec*>(std::calloc(kPanelRecords, sizeof(panel_rec)));
  g_panel_snapshot = panel_snapshot{};
  g_panels.first_shown = 1;
  for (const auto& g : g_panel_groups)
    if (g.init) g.init();
}

void win_set_panels_free() {
  std::free(g_panels.panels);
  // Clearing the pointer with the rest makes later layout, scroll and draw calls return early
  // instead of using freed records.
  g_panels = panel_table{};
}

// Disposes of the controls whose ref carries the current group, and leaves the group number and
// panel count for the caller to reset.
SInt16 win_set_clear_group() {
  if (g_panels.group == 0) return 0;
  for (SInt32 i = 1; g_controls.slots && i <= g_controls.high_water; ++i) {
    control_rec* c = control_slot(i);
    if (!c || c->owner != win_set_window() || c->ref < 10000) continue;
    UInt8 g;
    win_set_split_control_id(c->ref, &g, nullptr, nullptr);
    if (g == g_panels.group) control_dispose(i);
  }
  return 0;
}

// Clearing comes first because it looks for the old group's number. The new number is then set
// before any panel is built, since win_set_control_id puts it into every ref. A snapshot of the
// old group means nothing here and is dropped.
SInt16 win_set_build_group(SInt32 group) {
  if (!g_panels.panels) return 0;
  SInt16 y = area().top;
  win_set_clear_group();
  g_panels.group = group;
  g_panels.count = 0;
  g_panel_snapshot.taken = 0;
  for (SInt16 i = 1; i < kPanelRecords; ++i) {
    panel_rec* p = &g_panels.panels[i];
    // The first panel that cannot be built ends the group, so resource numbers must run without a
    // gap: if panel 4 is missing, panel 5 is not tried.
    if (win_set_build_panel(p, group, i, y) != 0) break;
    y = SInt16(y + p->height);
    g_panels.count = i;
  }
  g_panels.first_shown = 1;
  g_scroll_pos = 0;
  win_set_adjust_scrolls(win_set_window());
  win_set_layout_panels();
  return 0;
}

SInt16 win_set_build_panel(panel_rec* p, SInt32 group, SInt16 panel, SInt16 top) {
  if (!p) return -1;
  // Group 7 panel 3 therefore reads resource 503, the same as group 5 panel 3, while its controls
  // carry refs from 70300.
  const SInt32 r = group == 7 ? 5 : group;
  p->top = top;
  p->shown = 1;
  SInt16 saved = CurResFile();
  if (g_app_resfile > 0) UseResFile(g_app_resfile);
  Handle h = Get1Resource(kPanelResType, SInt16(r * 100 + panel));
  // The caller's resource file is restored before the first early return, so a missing panel does
  // not leave the application's file current.
  UseResFile(saved);
  if (!h || !*h) return -1;
  SInt16 id;
  ResType type;
  Str255 name;
  GetResInfo(h, &id, &type, name);
  HLock(h);
  panl_layout layout;
  // The handle is locked while raw pointers walk its data. The parser copies the texts into
  // strings, so the resource can be released before the controls are made.
  SInt16 err = parse_panl(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)), &layout);
  HUnlock(h);
  ReleaseResource(h);
  if (err) return -1;

  // The title is the resource's name, a Pascal string with its length in byte 0.
  std::string title(reinterpret_cast<const char*>(name + 1), name[0]);
  if (g_curr_setting.output_format() == 1 && group == 3 && panel == 2) title = "Display Size:";
  str_copy_cut(p->title, sizeof p->title, title.c_str());
  p->always_on = UInt8(layout.always_on & 0xFF);
  // Group 7 lays out group 5's panels, but its switches are its own (the second
  // stream's), never the first stream's.
  p->enabled = p->always_on ? 1 : (setting_enabled(uint8_t(group), uint8_t(panel)) ? 1 : 0);

  const Rect a = area();
  WindowPtr w = win_set_window();
  Rect tr{SInt16(top + 4), SInt16(a.left + 4), SInt16(top + 20),
          SInt16(a.left + 4 + kBoxRoom +
                 (p->always_on ? static_title_width(p->title) : title_width(p->title)))};
  // The title is item 0 of the panel, and the items from the resource follow from 1. The same
  // callback serves both kinds of title.
  SInt32 index = 0;
  if (p->always_on) {
    trace_msg("+Label=text");
    tr.left = SInt16(tr.left + 5);
    err = control_create(&index, w, kControlStaticText, &tr, p->title, 0, kControlStyleFont12, 0,
                         win_set_panel_enable_hit, nullptr, win_set_control_id(UInt8(panel), 0), 0);
  } else {
    trace_msg("+Label=checkbox");
    err = control_create(&index, w, kControlCheckBox, &tr, p->title, 0, 0, 0, win_set_panel_enable_hit, nullptr,
                         win_set_control_id(UInt8(panel), 0), 0);
    if (!err) control_set_value(index, p->enabled);
  }
  if (err) return err;
  if (!layout.help.empty()) control_set_help(index, layout.help.c_str());

  // An item's number is its place in the resource plus 1. Group routines address controls by that
  // number, so reordering a resource's items changes what they reach.
  for (size_t k = 0; k < layout.items.size(); ++k) {
    const panl_item& it = layout.items[k];
    Rect rect = it.rect;
    OffsetRect(&rect, SInt16(a.left + 16), SInt16(top + 4));
    // A box or button is widened to its title, but never over the next control of
    // its row nor past the area: a title still wider is drawn narrower by the
    // control itself.
    if ((it.type == kControlCheckBox || it.type == kControlRadio || it.type == kControlPushButton) &&
        !it.title.empty()) {
      // With the area's left at 200, a box from 10 to 60 lands at 226 to 276. A title 80 wide
      // needs 104, which would reach 330; a neighbour starting at 100 lands at 316, so the box
      // stops at 315.
      SInt16 need = SInt16(title_width(it.title.c_str()) + kBoxRoom);
      SInt16 limit = SInt16(a.right - 17);
      for (const panl_item& other : layout.items) {
        const Rect& o = other.rect;
        // Only controls that start further right and share some height with this one can limit it.
        // Both rectangles are still relative to the panel here.
        if (&other == &it || o.left <= it.rect.left || o.top >= it.rect.bottom || o.bottom <= it.rect.top) continue;
        // Taking the larger value keeps a neighbour that already overlaps from making the box
        // narrower than the resource drew it.
        limit = std::min(limit, SInt16(std::max<int>(rect.right, o.left + a.left + 16 - 1)));
      }
      if (rect.right - rect.left < need) rect.right = SInt16(rect.left + need);
      if (rect.right > limit) rect.right = limit;
    }
    // On failure the controls made so far remain. Their refs carry the group, so the next
    // win_set_clear_group disposes of them.
    if (OSErr e = control_create(&index, w, it.type, &rect, it.title.c_str(), 0, it.min, it.max,
                                 win_set_panel_hit, nullptr,
                                 win_set_control_id(UInt8(panel), UInt8(k + 1)), 0))
      return e;
    if (!it.help.empty()) control_set_help(index, it.help.c_str());
  }

  // The group's routine sets values and may show items, so a switched-off panel has its items
  // hidden after it, not before.
  win_set_panel_update(panel, group);
  if (!p->enabled) win_set_panel_hide_items(panel, false);
  if (!p->shown) p->height = 0;
  // The top is already `top`, so nothing moves; this call measures the height that
  // win_set_build_group adds to find the next panel's place.
  win_set_place_panel(panel, top);
  return 0;
}

// Moves a panel's controls by the distance between its old and new top, then measures its height
// from them.
void win_set_place_panel(SInt16 panel, SInt16 y) {
  panel_rec* p = win_set_panel(panel);
  if (!p) return;
  const SInt16 old = p->top;
  p->top = y;
  // The title row ends 20 below the top, so this is the least bottom. With a top of 100 and the
  // lowest counted control ending at 150, the height is 54; with the title alone it is 24.
  SInt16 bottom = SInt16(y + 20);
  const SInt16 limit = area().bottom;
  bool overflow = false;
  each_control_of(panel, [&](SInt32 i, control_rec& c) {
    if (y != old) {
      SInt16 moved_bottom = SInt16(c.rect.bottom + (y - old));
      control_move(i, c.rect.left, SInt16(c.rect.top + (y - old)));
      if (moved_bottom > limit && c.visible) overflow = true;
    }
    // Height follows `in_layout`, not visibility, so a panel hidden for being scrolled off or cut
    // keeps its measured height.
    if (c.in_layout) bottom = std::max(bottom, c.rect.bottom);
  });
  // A panel is drawn only when it fits whole, its 4-pixel margin included (the
  // area then reads "more..." below the last one): its controls go with it.
  if (overflow || bottom + 4 > limit) hide_all(panel);
  // The height is kept even when the controls were just hidden for lack of room, because the
  // scroll range and the drawing both need it.
  p->height = p->shown ? SInt16(bottom - p->top + 4) : SInt16(0);
}

// Stacks the shown panels from the first one scrolled to, and hides the controls of the rest.
void win_set_layout_panels() {
  if (!g_panels.panels) return;
  SInt16 y = area().top;
  SInt16 k = 0;
  for (SInt16 i = 1; i <= g_panels.count; ++i) {
    panel_rec& p = g_panels.panels[i];
    // Hidden panels are not counted. With first_shown at 3 and panel 2 hidden, panels 1, 3 and 4
    // count as 1, 2 and 3, so stacking starts at panel 4.
    if (p.shown && ++k >= g_panels.first_shown) {
      win_set_place_panel(i, y);
      win_set_panel_update(i, g_panels.group);
      // The update may have shown or hidden items or the panel itself. The second placement
      // measures again and hides controls that no longer fit.
      win_set_place_panel(i, y);
      if (p.shown) y = SInt16(y + p.height);
    } else {
      hide_all(i);
    }
  }
  // Panels may have moved over what the area showed before ("more...", another
  // panel's lines): the whole area is drawn again, not only the rest below.
  invalidate(area_less_strip());
}

// Restacks from panel `first` down, leaving its top where it is. Panels above are not touched, so
// `first` must be the lowest-numbered panel whose height may have changed. It does not run the
// update routines.
SInt16 group_resize(SInt16 first) {
  if (!g_panels.panels) return 0;
  if (first == 1) invalidate(area());
  panel_rec* f = win_set_panel(first);
  SInt16 y = f ? f->top : area().top;
  for (SInt16 i = first; i >= 1 && i <= g_panels.count; ++i) {
    win_set_place_panel(i, y);
    y = SInt16(y + g_panels.panels[i].height);
  }
  win_set_adjust_scrolls(win_set_window());
  // Everything from the first panel that moved down is drawn again.
  Rect moved = area_less_strip();
  if (f) moved.top = std::max(moved.top, f->top);
  if (moved.top < moved.bottom) invalidate(moved);
  return 0;
}

// Finds the fewest panels to scroll off so that the last one fits, and sets the scroll range to
// that number.
void win_set_adjust_scrolls(WindowPtr) {
  if (!g_panels.panels) return;
  const Rect a = area();
  SInt16 steps = 0;
  SInt32 sum = 0;
  std::vector<SInt16> heights;
  for (SInt16 i = 1; i <= g_panels.count; ++i)
    if (g_panels.panels[i].shown) heights.push_back(g_panels.panels[i].height);
  size_t off = 0;
  for (size_t k = 0; k < heights.size(); ++k) {
    sum += heights[k];
    // In an area 300 high, heights 120, 100, 150 and 90 first overflow at 370, dropping 120, then
    // at 340, dropping 100: two steps. The test on `off` keeps the newest panel, even one taller
    // than the area.
    while (a.top + sum > a.bottom && off < k) {
      sum -= heights[off++];
      ++steps;
    }
  }
  // When panels shrink or vanish, the old position may lie past the new end. It is pulled back and
  // the panels are placed again before the bar is set.
  if (g_panels.first_shown > steps + 1) {
    g_panels.first_shown = SInt16(steps + 1);
    win_set_layout_panels();
    invalidate(area_less_strip());
  }
  g_scroll_max = steps;
  g_scroll_pos = std::max<SInt16>(0, SInt16(g_panels.first_shown - 1));
  if (HWND bar = scroll_bar()) {
    ScrollBar_SetRange(bar, 0, steps, 1);
    ScrollBar_SetPos(bar, steps == 0 ? 0 : g_scroll_pos);
  }
}

// Steps move only the position and the thumb; the panels are laid out once, when the end-of-scroll
// code arrives. Returns 0 for a code it handles and 1 for any other.
Boolean win_set_vscroll(SInt16 code, SInt16 position) {
  SInt16 now = g_scroll_pos;
  switch (code) {
    case SB_LINEUP: now = SInt16(now - 1); break;
    case SB_LINEDOWN: now = SInt16(now + 1); break;
    case SB_PAGEUP: now = SInt16(now - 8); break;
    case SB_PAGEDOWN: now = SInt16(now + 8); break;
    case SB_THUMBPOSITION: now = position; break;
    case SB_ENDSCROLL: win_set_scroll_hit(0, 0, 0, g_scroll_pos); return 0;
    default: return 1;
  }
  now = std::clamp<SInt16>(now, 0, g_scroll_max);
  // Moved by the clamped difference, so a step past either end changes nothing.
  g_panels.first_shown = SInt16(g_panels.first_shown + (now - g_scroll_pos));
  g_scroll_pos = now;
  if (HWND bar = scroll_bar()) ScrollBar_SetPos(bar, now);
  return 0;
}

// Takes an absolute position, clamps it to the present range and lays the panels out from there.
void win_set_scroll_hit(SInt32, SInt32, SInt32, SInt32 position) {
  g_scroll_pos = SInt16(std::clamp<SInt32>(position, 0, g_scroll_max));
  g_panels.first_shown = SInt16(g_scroll_pos + 1);
  win_set_layout_panels();
  invalidate(area_less_strip());
}

// Draws the panels' backgrounds and frames, not their controls. It uses the tops and heights the
// last layout stored, so layout has to come first.
void win_set_draw_panels(WindowPtr) {
  if (!g_panels.panels || !win_set_window()) return;
  const Rect a = area();
  RgnHandle clip = NewRgn();
  GetClip(clip);
  ClipRect(&a);
  SInt16 y = a.top;
  SInt16 k = 0;
  bool cut = false;
  for (SInt16 i = 1; i <= g_panels.count; ++i) {
    panel_rec& p = g_panels.panels[i];
    // Counts as win_set_layout_panels does, so the frames fall on the panels whose controls are
    // placed.
    if (!p.shown || ++k < g_panels.first_shown) continue;
    // The first panel that does not fit whole ends the drawing, and its space goes to the strip
    // below.
    if (y + p.height > a.bottom) {
      cut = true;
      break;
    }
    Rect r{p.top, a.left, SInt16(p.top + p.height - 1), SInt16(a.right - 17)};
    RGBBackColor(color_get_rgb(1));
    EraseRect(&r);
    draw_frame_raised(&r);
    y = SInt16(p.top + p.height);
  }
  Rect rest{y, a.left, a.bottom, SInt16(a.right - 16)};
  if (rest.top < rest.bottom) {
    if (cut) {
      RGBBackColor(color_get_rgb(1));
      EraseRect(&rest);
      TextSize(9);
      TextFace(0);
      static const char kMore[] = "more...";
      SInt16 w = TextWidth(kMore, 0, SInt16(std::strlen(kMore)));
      FontInfo fi{};
      GetFontInfo(&fi);
      // Only where the strip has room for the whole line: a narrower strip would show
      // the text's top over the last panel's edge (the scroll bar tells there is more).
      if (rest.bottom - rest.top >= fi.ascent + fi.descent) {
        ClipRect(&rest);
        MoveTo(SInt16((rest.left + rest.right - w) / 2), SInt16((rest.top + rest.bottom) / 2 + 4));
        DrawText(kMore, 0, SInt16(std::strlen(kMore)));
      }
    } else {
      RGBForeColor(color_get_rgb(3));
      PaintRect(&rest);
    }
  }
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  SetClip(clip);
  DisposeRgn(clip);
}

// Group 5, panel 18, item 3 gives 51803. Panel and item must stay below 100 or they run into the
// next field. The group is the current one, so ids of another group cannot be made here.
SInt32 win_set_control_id(UInt8 panel, UInt8 item) {
  return g_panels.group * 10000 + SInt32(panel) * 100 + item;
}

// The reverse of win_set_control_id: 51803 splits into 5, 18 and 3. A null pointer skips that
// part.
void win_set_split_control_id(SInt32 id, UInt8* group, UInt8* panel, UInt8* item) {
  if (group) *group = UInt8((id / 10000) % 100);
  if (panel) *panel = UInt8((id / 100) % 100);
  if (item) *item = UInt8(id % 100);
}

SInt16 win_set_panel_control(UInt8 panel, UInt8 item) {
  WindowPtr w = win_set_window();
  return w ? control_find_in_window(w, win_set_control_id(panel, item)) : SInt16(0);
}

// The limit is the table size, not `count`, because a panel is looked up while it is being built,
// before `count` includes it.
panel_rec* win_set_panel(SInt16 panel) {
  if (!g_panels.panels || panel < 1 || panel >= kPanelRecords) return nullptr;
  return &g_panels.panels[panel];
}

// Sets `in_layout` along with visibility for items `first` to `last`, both included; numbers
// without a control are skipped. The measured height can change, so the panels need placing again
// afterwards.
void win_set_panel_show_items(SInt16 panel, SInt16 first, SInt16 last, UInt8 flag) {
  for (SInt16 k = first; k <= last; ++k) {
    SInt16 i = win_set_panel_control(UInt8(panel), UInt8(k));
    control_rec* c = control_slot(i);
    if (!c) continue;
    control_set_visible(i, flag);
    c->in_layout = flag;
  }
}

// Leaves item 0 alone unless `with_title` is set, so a switched-off panel still shows the title
// that turns it on.
void win_set_panel_hide_items(SInt16 panel, Boolean with_title) {
  each_control_of(panel, [&](SInt32 i, control_rec& c) {
    UInt8 item;
    win_set_split_control_id(c.ref, nullptr, nullptr, &item);
    if ((item != 0 || with_title) && c.visible) control_set_visible(i, 0);
  });
}

// Showing brings back only the title; the items are left to the group's update routine. Nothing is
// restacked here, so the caller has to lay the panels out.
void win_set_panel_set_shown(SInt16 panel, UInt8 shown) {
  panel_rec* p = win_set_panel(panel);
  if (!p) return;
  p->shown = shown;
  if (shown)
    control_set_visible(win_set_panel_control(UInt8(panel), 0), 1);
  else
    hide_all(panel);
}

void win_set_panel_update(SInt16 panel, SInt32 group) {
  const panel_group_routines* g = win_set_group_routines(group);
  if (g && g->update) g->update(panel);
}

void win_set_snapshot_panels() {
  // A snapshot already taken is kept, so nested calls still compare with the state before the
  // first change.
  if (g_panels.count < 1 || g_panel_snapshot.taken || !g_panels.panels) return;
  SInt16 total = 0;
  for (SInt16 i = 1; i <= g_panels.count; ++i) {
    const panel_rec& p = g_panels.panels[i];
    panel_snapshot_entry& e = g_panel_snapshot.entries[i];
    e = panel_snapshot_entry{};
    UInt32 bit = 1;
    each_control_of(i, [&](SInt32, control_rec& c) {
      if (c.visible) e.visible_bits |= bit;
      // Each control takes one bit in slot order: three controls with the second hidden give
      // binary 101, or 5. Making or disposing of controls before the comparison would shift the
      // bits.
      bit <<= 1;
    });
    e.enabled = p.enabled;
    e.shown = p.shown;
    e.top = p.top;
    e.height = p.height;
    if (p.shown) total = SInt16(total + p.height);
  }
  g_panel_snapshot.count = g_panels.count;
  g_panel_snapshot.total_height = total;
  g_panel_snapshot.taken = 1;
}

void win_set_invalidate_changes() {
  if (!g_panel_snapshot.taken) return;
  const Rect a = area();
  SInt16 total = 0;
  for (SInt16 i = 1; i <= g_panels.count; ++i) {
    const panel_rec& p = g_panels.panels[i];
    if (p.shown) total = SInt16(total + p.height);
    // A panel beyond the snapshot's count has no earlier state to compare with.
    if (i > g_panel_snapshot.count) continue;
    const panel_snapshot_entry& e = g_panel_snapshot.entries[i];
    UInt32 bits = 0, bit = 1;
    each_control_of(i, [&](SInt32, control_rec& c) {
      if (c.visible) bits |= bit;
      bit <<= 1;
    });
    if (bits != e.visible_bits || p.top != e.top || p.height != e.height || p.shown != e.shown ||
        p.enabled != e.enabled) {
      // Both places are redrawn: the old one to remove what was there, the new one to show the
      // panel.
      invalidate(Rect{e.top, a.left, SInt16(e.top + e.height), SInt16(a.right - 16)});
      invalidate(Rect{p.top, a.left, SInt16(p.top + p.height), SInt16(a.right - 16)});
    }
  }
  invalidate(Rect{SInt16(8 + total), a.left, a.bottom, a.right});
  // Releases the snapshot, so that the next change can take a fresh one.
  g_panel_snapshot.taken = 0;
}

void win_set_panel_enable_hit(WindowPtr, SInt32 ref, SInt32 value, SInt32) {
  // Taken before anything changes, since the last call below compares against it.
  win_set_snapshot_panels();
  setting_mark_modified();
  UInt8 g, i;
  win_set_split_control_id(ref, &g, &i, nullptr);
  if (panel_rec* p = win_set_panel(i)) p->enabled = value ? 1 : 0;
  // The group comes from the ref, so group 7 writes its own switch although it shares group 5's
  // layout. Table and setting are both changed before the update routines run.
  setting_set_enabled(g, i, value ? 1 : 0);
  win_set_panel_update(i, g);
  if (value) win_set_panel_hide_items(i, false);
  if (g == 5 && i == 18) {
    // These panels depend on panel 18, and some lie above it. Restacking therefore starts at 4,
    // the lowest of them, not at the panel clicked.
    for (SInt16 d : {4, 5, 7, 9, 34}) win_set_panel_update(d, g);
    group_resize(4);
  } else if (g == 2 && i == 1) {
    for (SInt16 d = 2; d <= 11; ++d) win_set_panel_update(d, g);
    group_resize(2);
  } else if (g == 8 && (i == 4 || i == 6)) {
    win_set_panel_update(30, g);
    group_resize(i);
  } else if (g == 1 && i == 23) {
    win_set_panel_update(24, g);
    group_resize(i);
  } else {
    group_resize(i);
  }
  if (g == 4) win_preview_set_dirty();
  if (g == 3) win_in_eoc();
  if (g == 2) win_set_update_tabs();
  // The scroll range is settled first, then the panels are placed, and only then compared, so the
  // redraw uses their final positions.
  win_set_adjust_scrolls(win_set_window());
  win_set_layout_panels();
  win_set_invalidate_changes();
}

void win_set_panel_hit(WindowPtr window, SInt32 ref, SInt32 value, SInt32) {
  // Returning before the snapshot leaves none pending while a process runs.
  if (process_is_busy()) return;
  UInt8 g, i;
  win_set_split_control_id(ref, &g, &i, nullptr);
  win_set_snapshot_panels();
  // A routine that refuses or cancels the change answers without touching the
  // setting; the setting is then left unmarked.
  setting_record before = g_curr_setting;
  const panel_group_routines* routines = win_set_group_routines(g);
  // Nothing after this restacks the panels, so a routine that changes a panel's height has to do
  // that itself.
  if (routines && routines->hit) routines->hit(window, ref, value);
  if (g == 5) win_preview_set_dirty();
  if (g == 3 && i == 1) vid_update_crop_rect();
  if (std::memcmp(before.bytes, g_curr_setting.bytes, kSettingRecordSize) != 0 || g_panels_aux_changed)
    setting_mark_modified();
  g_panels_aux_changed = false;
  win_set_invalidate_changes();
}

float win_set_rate_divisor() { return g_prefs.panel_rate_units == 2 ? 128.0f : 1024.0f; }

// `limit` leaves out the terminator, so `out` needs limit + 1 bytes. With a limit of 3, "1280"
// becomes "128". On failure `out` is untouched.
bool win_set_panel_text(UInt8 panel, UInt8 item, char* out, size_t limit) {
  char text[256] = {};
  if (control_get_text(win_set_panel_control(panel, item), text) != 0) return false;
  size_t n = std::min(std::strlen(text), limit);
  std::memcpy(out, text, n);
  out[n] = 0;
  return true;
}

// Reads the leading number and clamps it: with a range of 1 to 100, "250" gives 100 and "12abc"
// gives 12. Text without a leading number returns false and leaves `value` alone. `min` must not
// exceed `max`.
bool win_set_panel_number(UInt8 panel, UInt8 item, SInt32 min, SInt32 max, SInt32* value) {
  char text[256] = {};
  if (control_get_text(win_set_panel_control(panel, item), text) != 0) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  *value = SInt32(std::clamp<long>(v, min, max));
  return true;
}
