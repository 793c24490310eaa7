// The Advanced Settings window: the settings tree with its check marks, the
// column of eleven tabs (one per panel group, tab 11 the summary), the panel area
// and the eight buttons that make, save, rename, revert, delete and apply settings.
#pragma once

#include <string>
#include <vector>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/mactypes.h"
#include "platform/toolbox/windows.h"
#include "settings/ui/win_set_panels.h"

struct setting_record;
struct panel_list;

constexpr SInt16 kSetTabCount = 11;
constexpr SInt16 kSetSummaryTab = 11;
constexpr SInt16 kSetWindowWidth = 636;
constexpr SInt16 kSetWindowHeight = 420;
constexpr SInt16 kSetTabNames = 3000;

enum : SInt16 {
  kSetButtonNew = 1,
  kSetButtonSave,
  kSetButtonSaveAs,
  kSetButtonRename,
  kSetButtonRevert,
  kSetButtonDelete,
  kSetButtonOK,
  kSetButtonAlternates,
};

struct set_tab_rec {
  SInt16 height;
  char name[64];
  Rect tab_rect;
  Rect summary_rect;
  UInt8 visible;
};
extern set_tab_rec g_set_tabs[kSetTabCount + 1];  // 1 to 11
extern SInt16 g_set_tab;
extern SInt32 g_set_last_button;

// Rectangles of the present window size.
struct set_layout {
  Rect tree, buttons, panel_area;
  SInt16 dx;
};
extern set_layout g_set_layout;

WindowPtr win_set_window();
void win_set_init();
void win_set_shutdown();
SInt16 win_set_show();
void win_set_select(SInt16 group);
void win_set_dismiss(SInt16 apply);
Boolean win_set_visible();
void win_set_set_title();
void win_set_buttons_enable(WindowPtr window);
void win_set_force_update();
void win_set_update_tabs();
void winset_tabs_vis();
// Which tabs (1 to 11) a setting shows; the window and the Process window's
// summary pane both ask it. `visible` keeps tab 11 as it finds it.
void winset_tabs_visible(const setting_record& s, const panel_list& panels, UInt8 visible[kSetTabCount + 1]);
// The name of a tab as drawn: "Video 1" for tab 5 of an ASF setting.
std::string win_set_tab_name(SInt16 tab, const setting_record& s);
SInt16 win_set_tabs_height();
void win_set_get_curr_name(char* buffer);
void win_set_edit(SInt16 command);
void win_set_update(WindowPtr window);
void win_set_activate();
void win_set_deactivate(WindowPtr window);
void win_set_keydown(WindowPtr window, EventRecord* event);
void win_set_idle(WindowPtr window);
void win_set_dispose();
void win_set_resize(WindowPtr window);
void win_set_button_hit(WindowPtr window, SInt16 item);
void win_set_tab_hit(WindowPtr window, SInt16 index);
void win_set_mousedown(WindowPtr window, EventRecord* event);
void win_set_draw_summary();
// The control-table index of button `item` (1 to 8), 0 when none.
SInt32 win_set_button(SInt16 item);
// The rectangle of the k-th visible tab (from 0) as it is drawn and hit.
Rect win_set_visible_tab_rect(SInt16 k);

// --- the settings tree (list-style access over the tree view) ---
struct set_cell {
  SInt16 v, h;
};
Boolean settings_tree_LGetSelect(Boolean next, set_cell* cell);
void settings_tree_LGetCell(SInt16* length, set_cell cell, void* ignored, char* buffer);
Boolean settings_tree_LNextCell(Boolean, Boolean, set_cell* cell);
void settings_tree_LSetSelect(Boolean set, set_cell cell);
// The names of the checked settings, in tree order, each cut to `room` - 1 bytes.
std::vector<std::string> win_set_checked_names(size_t room = 256);
void win_set_uncheck_all();

void win_set_select_named(const char* name);
void win_set_select_select();
SInt16 win_set_select_get_name(char* buffer, SInt16 size);
SInt16 win_set_select_set_name(const char* name);
Boolean win_set_something_selected();
Boolean win_set_two_selected();
void win_set_change_to_named(Boolean from_wizard);
SInt16 win_set_fill_tree(Boolean wizard);
