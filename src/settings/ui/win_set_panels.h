// The panel area of the Advanced Settings window: a group's panels built from the
// application's 'PANl' resources, stacked, scrolled and drawn, and the hits and
// refreshes of their controls handed to the routines of the group shown.
//
// A panel control's reference id is group x 10000 + panel x 100 + item; item 0 is
// the panel's title (its switch check box, or a static title for an always-on
// panel), items 1 to 20 its other controls. Each group's routines live in
// panels_gN.cpp and are listed in the dispatch table of win_set_panels.cpp.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/windows.h"

constexpr int kPanelRecords = 50;  // records 1 to 49 are used
constexpr int kPanelItemsMax = 20;
constexpr ResType kPanelResType = FOUR_CC("PANl");

struct panel_rec {
  UInt8 enabled;    // the panel's switch; always 1 for an always-on panel
  UInt8 shown;      // the panel applies to the current setting
  UInt8 always_on;  // no switch: the title is a static text
  SInt16 top;
  SInt16 height;
  char title[320];
};

struct panel_table {
  SInt32 group;        // the group shown; 0 before the first build
  panel_rec* panels;   // kPanelRecords
  SInt16 count;        // panels of the group shown
  SInt16 first_shown;  // 1-based: the scroll position + 1
};
extern panel_table g_panels;

struct panel_snapshot_entry {
  UInt32 visible_bits;  // bit k: the k-th control of the panel, in table order
  UInt8 enabled, shown;
  SInt16 top, height;
};
struct panel_snapshot {
  panel_snapshot_entry entries[kPanelRecords];
  SInt16 count;
  SInt16 total_height;
  UInt8 taken;
};
extern panel_snapshot g_panel_snapshot;

// One group's routines: the update of one panel, and the hit of one control.
using panel_update_proc = void (*)(SInt16 panel);
using panel_hit_proc = void (*)(WindowPtr window, SInt32 ref, SInt32 value);
struct panel_group_routines {
  panel_update_proc update;
  panel_hit_proc hit;
  void (*init)();  // once, when the panel table is made; may be null
};
// Set by a hit routine that changed a part of the setting kept outside its record
// (a chunk such as the export component's settings): the setting is then marked
// modified although its record is unchanged.
extern bool g_panels_aux_changed;
// The routines of groups 1 to 10 (entry 0 unused), as listed in win_set_panels.cpp.
extern panel_group_routines g_panel_groups[11];
// The routines of group 1 to 10 (null for any other).
const panel_group_routines* win_set_group_routines(SInt32 group);

void win_set_panels_init();
void win_set_panels_free();
SInt16 win_set_build_group(SInt32 group);
SInt16 win_set_clear_group();
SInt16 win_set_build_panel(panel_rec* p, SInt32 group, SInt16 panel, SInt16 top);
SInt16 group_resize(SInt16 first);
void win_set_place_panel(SInt16 panel, SInt16 top);
void win_set_layout_panels();
void win_set_draw_panels(WindowPtr window);
void win_set_adjust_scrolls(WindowPtr window);
// The panel scroll bar's native message: false when handled.
Boolean win_set_vscroll(SInt16 code, SInt16 position);
void win_set_scroll_hit(SInt32, SInt32, SInt32, SInt32 position);

SInt32 win_set_control_id(UInt8 panel, UInt8 item);
void win_set_split_control_id(SInt32 id, UInt8* group, UInt8* panel, UInt8* item);
SInt16 win_set_panel_control(UInt8 panel, UInt8 item);
// The panel record of panel `panel` of the group shown (null out of range).
panel_rec* win_set_panel(SInt16 panel);
void win_set_panel_show_items(SInt16 panel, SInt16 first, SInt16 last, UInt8 flag);
void win_set_panel_hide_items(SInt16 panel, Boolean with_title);
void win_set_panel_set_shown(SInt16 panel, UInt8 shown);
void win_set_panel_update(SInt16 panel, SInt32 group);
void win_set_panel_enable_hit(WindowPtr window, SInt32 ref, SInt32 value, SInt32 index);
void win_set_panel_hit(WindowPtr window, SInt32 ref, SInt32 value, SInt32 index);
float win_set_rate_divisor();

void win_set_snapshot_panels();
void win_set_invalidate_changes();

// The text of an edit field of the group shown, cut to `limit` characters, into
// `out` (limit + 1 bytes): true when the field exists.
bool win_set_panel_text(UInt8 panel, UInt8 item, char* out, size_t limit);
// A number typed into a field, held to [min, max]; false (and `*value` unchanged)
// when the field does not exist or holds no number.
bool win_set_panel_number(UInt8 panel, UInt8 item, SInt32 min, SInt32 max, SInt32* value);
