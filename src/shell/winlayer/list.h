// The Process window's list view of batch items: the rows the Process window
// fills, their owner drawing (thumbnail or priority, name, setting, status in its
// colour, the alternates bracket), and the list's notifications and menus.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

constexpr UINT kProcessListId = 3;

struct list_view_state {
  HWND view;             // the native list view, child 3 of the Process window
  SInt32 widths[4];      // columns 0 to 3, kept current while rows are drawn
  Boolean icon_mode;     // thumbnails (tall rows) instead of priorities
  HIMAGELIST images;     // only gives the rows their height
  UInt16 priority_first, priority_last;  // the priority menu's command ids (above 32767)
  SInt32 clicked_item;   // the item under the last right click (-1 none)
  SInt32 name_need;      // the widest name written since the list was made or emptied
};
extern list_view_state g_list;

// 0, or 1 when the Process window does not exist. Widths adding up to less than
// 30 become 55, 215, 85 and 60.
SInt32 list_create(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right, SInt32 unused1,
                   SInt32 unused2, SInt32 width0, SInt32 width1, SInt32 width2, SInt32 width3);
void list_clear();
// The row's parameter is priority x 65536 + display code; answers the new index.
SInt32 list_insert_row(SInt32 row, SInt32 priority, const char* name, const char* setting,
                       const char* status, SInt32 display_code, Boolean selected);
void list_update_row(SInt32 row, Boolean selected, SInt32 priority, const char* name,
                     const char* setting, const char* status, SInt32 display_code);
// scan: the first selected row from *row on, stored in *row; else whether *row is
// selected. False with no rows.
Boolean list_get_next_selected(Boolean scan, SInt16* row);
// The first selected row from `start` on, or -1 when there is none.
SInt16 list_find_selected(SInt16 start);
void list_select_row(Boolean selected, SInt16 row);
void list_enable(Boolean flag);
void list_delete_row(SInt16 row);
void list_make_image_lists(Boolean icon_mode);
void list_set_priority_ids(UInt16 first, UInt16 last);
// Sends the widths to the Process window: event 18 (columns 0-2), then 19 (column 3).
void list_report_column_widths();
void list_set_size(SInt32 width, SInt32 height);
void list_focus_row(SInt16 row);
void list_draw_row(const DRAWITEMSTRUCT* item);
// Icon mode moves the cell's top down by a third of its height; answers the old top.
SInt32 list_row_text_top(RECT* cell);

// What the window procedures call.
HWND list_view_hwnd();
void list_clear_state();
// Every column narrower than 8 pixels is widened to 8; the widths are remembered.
void list_clamp_column_widths();
void list_focus_process_list();
void list_post_key_to_process_list(WPARAM key, LPARAM data);
// A notification from the Process list: true when the answer is 1.
Boolean list_process_notify(const NMHDR* header);
// The Process list's context menu at (x, y) on the screen; the menu is kept in *popup.
void process_context_menu(SInt16 x, SInt16 y, HMENU* popup);
