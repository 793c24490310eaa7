/*
 * Shows the batch as an owner-drawn report list in the Process window and turns what the user does
 * there into numbered events. list_insert_row and list_update_row pack priority and display code
 * into the item's lParam and store the cell texts in the control; list_draw_row reads them back to
 * paint. Notices from the control pass through list_process_notify to winshell_process_event, a
 * popup menu or a message posted to the frame. The functions share g_list: list_create must come
 * before any row, and list_set_priority_ids before a menu that checks a priority.
 */
#include "shell/winlayer/list.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi_menus.h"
#include "platform/companion/winapi_windows.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "settings/win_set_path.h"
#include "shell/prefs.h"
#include "shell/winlayer/winshell.h"

list_view_state g_list{nullptr, {0, 0, 0, 0}, 0, nullptr, 0, 0, -1};

namespace {

constexpr int kTextRoom = 260;
const char* const kColumnTitles[4] = {"Icon", "Name", "Setting", "Status"};

// The list is a child window and is destroyed with its parent while g_list.view keeps the old
// handle, so a null test alone would not do.
bool have_view() { return g_list.view && IsWindow(g_list.view); }

bool row_exists(SInt32 row) { return have_view() && row >= 0 && row < ListView_GetItemCount(g_list.view); }

// Priority goes above the low 16 bits and the display code into them: priority 3 with code 341
// gives 3 * 65536 + 341 = 196949, and shifting that right by 16 gives 3 again.
LPARAM row_param(SInt32 priority, SInt32 display_code) {
  return LPARAM(priority) * 65536 + LPARAM(display_code & 0xFFFF);
}

SInt32 param_priority(LPARAM param) { return SInt32(param >> 16); }

std::string cell_text(SInt32 row, int column) {
  // Text beyond 260 characters is cut when it is read back, for measuring as well as for drawing.
  char buffer[kTextRoom + 1];
  ListView_GetItemText(g_list.view, row, column, buffer, sizeof buffer);
  return buffer;
}

// The columns are widened to their widest text, measured in the list's own font,
// so that no name, setting or status is cut: the Setting and Status columns take
// their room from the Name column while it has more than its names need, then the
// list grows wider than its window and scrolls. Columns only widen, so the row just
// written is the only one to measure.
void fit_columns(SInt32 row) {
  constexpr int kNameKeeps = 100, kPadding = 10;
  int widths[4];
  for (int c = 0; c < 4; ++c) widths[c] = ListView_GetColumnWidth(g_list.view, c);
  auto need_of = [&](int c, const std::string& text) {
    // The heading gets padding on both sides and the cell text only once; the larger sum counts.
    return std::max(ListView_GetStringWidth(g_list.view, kColumnTitles[c]) + 2 * kPadding,
                    ListView_GetStringWidth(g_list.view, text.c_str()) + kPadding);
  };
  std::string name = cell_text(row, 1);
  // Without a star, find gives npos and substr(0, npos) is the whole name. In icon mode the parts
  // stand on two lines, so the wider one decides rather than their sum.
  const size_t star = name.find('*');
  int name_need = need_of(1, name.substr(0, star));
  if (g_list.icon_mode && star != std::string::npos)
    name_need = std::max(name_need, need_of(1, name.substr(star + 1)));
  g_list.name_need = std::max(g_list.name_need, name_need);
  bool changed = false;
  for (int c : {2, 3}) {
    const int need = need_of(c, cell_text(row, c));
    if (widths[c] >= need) continue;
    // With name 215, setting 85 and a name need of 150, a setting that needs 120 takes min(35, 65)
    // = 35, leaving the name 180. A status of 60 that needs 110 then gets only the 30 left above
    // 150, and the list grows by 20.
    const int take = std::min(need - widths[c], std::max(0, widths[1] - std::max(kNameKeeps, g_list.name_need)));
    widths[1] -= take;
    widths[c] = need;
    changed = true;
  }
  // The name column can be below its need without having given anything up, for instance after the
  // user dragged it narrower.
  if (widths[1] < g_list.name_need) {
    widths[1] = g_list.name_need;
    changed = true;
  }
  if (!changed) return;
  for (int c = 1; c < 4; ++c) {
    ListView_SetColumnWidth(g_list.view, c, widths[c]);
    g_list.widths[c] = widths[c];
  }
}

void set_texts(SInt32 row, SInt32 priority, const char* name, const char* setting,
               const char* status) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", int(priority));
  ListView_SetItemText(g_list.view, row, 0, number);
  ListView_SetItemText(g_list.view, row, 1, name ? name : "");
  ListView_SetItemText(g_list.view, row, 2, setting ? setting : "");
  ListView_SetItemText(g_list.view, row, 3, status ? status : "");
  // Must come last, because fit_columns reads the texts back from the control.
  fit_columns(row);
}

// The program's own changes of a row's state are made with the list disabled, so
// that they reach the Process window as no item-changed notice; the list is left
// enabled or disabled as it was.
template <typename Change>
void quietly(Change change) {
  BOOL was_enabled = IsWindowEnabled(g_list.view);
  EnableWindow(g_list.view, 0);
  change();
  EnableWindow(g_list.view, was_enabled);
}

int text_width(HDC dc, const std::string& text) {
  SIZE size{};
  GetTextExtentPoint32A(dc, text.data(), int(text.size()), &size);
  return size.cx;
}

void draw_text(HDC dc, const std::string& text, const RECT& r, UInt32 format) {
  WINAPI_DrawText(dc, text.data(), SInt32(text.size()), r.top, r.bottom, r.left, r.right, format);
}

void grid_line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) {
  WINAPI_DrawListViewLine(dc, pen, x1, y1, x2, y2);
}

// A cell of `width` from `left`, the row's height.
RECT cell_at(const RECT& row, int left, int width) { return RECT{left, row.top, left + width, row.bottom}; }

void widen(RECT* r) {
  r->left -= 1;
  r->right += 1;
}

// Centred, or `too_wide` alignment when the text is wider than the room.
UInt32 placement(HDC dc, const std::string& text, int room, UInt32 too_wide) {
  // Text exactly as wide as the room is still centred.
  return DT_NOPREFIX | (text_width(dc, text) > room ? too_wide : DT_CENTER);
}

void draw_thumbnail(HDC dc, SInt32 row, int h, int top, int column_width) {
  Handle pic = batch_icon(SInt16(row));
  // A picture starts with a 2-byte size and an 8-byte frame, so anything under 10 bytes has no
  // complete header to read bounds from.
  if (!pic || !*pic || GetHandleSize(pic) < 10) return;
  Rect frame{};
  QDGetPictureBounds(pic, &frame);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return;
  // The picture starts 8 pixels into the column and 4 stay free on its right: a column of 55 shows
  // at most 43 pixels of it. Wider pictures are cut, not scaled.
  int copy_width = std::min(width, column_width - 12);
  if (copy_width <= 0) return;
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr picture = nullptr, bitmap = nullptr;
  if (gworld_create(&picture, &bounds, 32, nullptr) == 0 &&
      gworld_create(&bitmap, &bounds, 32, nullptr) == 0) {
    CGrafPtr saved = nullptr;
    GDHandle saved_dev = nullptr;
    // The current port is saved and put back around the drawing, so that the caller's QuickDraw
    // drawing does not end up in the temporary picture.
    GetGWorld(&saved, &saved_dev);
    SetGWorld(picture, nullptr);
    DrawPicture(pic, &bounds);
    // Read before SetGWorld, since QDError reports on the most recent QuickDraw call.
    OSErr drawn = QDError();
    SetGWorld(saved, saved_dev);
    if (drawn != noErr) {
      // A damaged icon would fail at every drawing: the item goes on without it.
      batch_drop_icon(SInt16(row));
    } else if (gworld_to_dib32(picture, bitmap) == 0) {
      PixMapHandle pm = GetGWorldPixMap(bitmap);
      // The header's width is the row length in pixels of 4 bytes, not the picture's width, so
      // padded rows do not shear: 176 bytes make 44 pixels even if the picture has 42.
      BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), GetPixRowBytes(pm) / 4, height, 1, 32, 0};
      SetDIBitsToDevice(dc, 8 - h, top + 4, copy_width, height, GetPixBaseAddr(pm), &header);
    }
  }
  gworld_dispose(&picture);
  gworld_dispose(&bitmap);
}

void draw_bracket(HDC dc, UInt8 mark, const RECT& row, int h) {
  if (mark == 0) return;
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 192));
  int l = row.left - h, t = row.top + 1, b = row.bottom;
  // Mark 1 draws the upper end, 3 the lower, 4 both, and any other nonzero mark just the upright.
  // Rows marked 1, 2, 2, 3 thus join into one bracket, while 4 encloses a single row.
  bool closes = mark == 3 || mark == 4;
  WINAPI_DrawListViewLine(dc, pen, l + 2, t, l + 2, closes ? b - 3 : b - 1);
  if (mark == 1 || mark == 4) WINAPI_DrawListViewLine(dc, pen, l + 2, t, l + 8, t);
  if (closes) WINAPI_DrawListViewLine(dc, pen, l + 2, b - 3, l + 8, b - 3);
  DeletePen(pen);
}

// The status text's colour by display code, read as a classic QuickDraw colour
// constant; false leaves the colour as it is.
bool status_color(SInt32 code, COLORREF* out) {
  switch (code) {
    case 33: *out = GetSysColor(COLOR_HIGHLIGHT); return true;
    case 30: *out = RGB(255, 255, 255); return true;
    case 205: *out = RGB(128, 0, 0); return true;
    case 341: *out = RGB(0, 128, 0); return true;
    case 409: *out = RGB(0, 0, 128); return true;
    case 273: *out = RGB(41, 204, 239); return true;
    case 137: *out = RGB(228, 52, 202); return true;
    case 69: *out = RGB(241, 252, 29); return true;
    default: return false;
  }
}

// Cells 2 and 3: a third lower in icon mode, centred or left-aligned when too wide.
void draw_plain_cell(HDC dc, const std::string& text, RECT cell) {
  // The cell is a copy, so lowering its top does not affect the grid lines the caller draws from
  // its own.
  list_row_text_top(&cell);
  if (text.empty())
    draw_text(dc, "---", cell, DT_CENTER);
  else
    draw_text(dc, text, cell, placement(dc, text, cell.right - cell.left - 2, DT_LEFT));
}

void show_priority_menu(const NMITEMACTIVATE* n) {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = n->iItem;
  if (!ListView_GetItem(g_list.view, &item)) return;
  HMENU menu = LoadMenuA(winshell_instance(), "PRIORITY_MENU");
  HMENU sub = GetSubMenu(menu, 0);
  if (sub) {
    // Command numbers run against the priorities: with priority_last 120, priority 1 checks 120
    // and priority 5 checks 116.
    CheckMenuItem(sub, UINT(g_list.priority_last - param_priority(item.lParam) + 1),
                  MF_BYCOMMAND | MF_CHECKED);
    POINT at = n->ptAction;
    ClientToScreen(g_list.view, &at);
    // The choice goes to the frame as a command. The call returns once the menu has closed, so the
    // menu can be destroyed right after it.
    TrackPopupMenu(sub, TPM_LEFTALIGN, at.x, at.y, 0, winshell_frame_hwnd(), nullptr);
  }
  DestroyMenu(menu);
}

}  // namespace

// Returns 0 when the list exists and 1 when the Process window is missing or the control cannot be
// created.
SInt32 list_create(SInt32 top, SInt32 bottom, SInt32 left, SInt32 right, SInt32, SInt32,
                   SInt32 width0, SInt32 width1, SInt32 width2, SInt32 width3) {
  HWND process = winshell_process_hwnd();
  if (!process) return 1;
  SInt32 widths[4] = {width0, width1, width2, width3};
  // Widths that add up to less than 30, such as four zeros, are replaced as a set; a single narrow
  // column among wide ones is kept.
  if (width0 + width1 + width2 + width3 < 30) {
    const SInt32 defaults[4] = {55, 215, 85, 60};
    std::memcpy(widths, defaults, sizeof widths);
  }
  // LVS_OWNERDRAWFIXED leaves the painting of rows to the parent's draw-item message, whose
  // structure is what list_draw_row takes.
  g_list.view = CreateWindowExA(
      0, "SysListView32", "listbox control",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED,
      left, top, right - left, bottom - top, process, reinterpret_cast<HMENU>(uintptr_t(kProcessListId)),
      winshell_instance(), nullptr);
  if (!g_list.view) return 1;
  for (int c = 0; c < 4; ++c) {
    LVCOLUMNA col{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT, c == 0 ? LVCFMT_CENTER : LVCFMT_LEFT,
                  int(widths[c]), kColumnTitles[c]};
    ListView_InsertColumn(g_list.view, c, &col);
    g_list.widths[c] = widths[c];
  }
  ListView_SetExtendedListViewStyle(g_list.view, LVS_EX_FULLROWSELECT);
  g_prefs_hooks.list_report_column_widths = [](int16_t*) { list_report_column_widths(); };
  return 0;
}

void list_clear() {
  if (have_view()) ListView_DeleteAllItems(g_list.view);
  // The running maximum belongs to the names just removed; keeping it would hold room in the name
  // column that the next rows may not need.
  g_list.name_need = 0;
}

SInt32 list_insert_row(SInt32 row, SInt32 priority, const char* name, const char* setting,
                       const char* status, SInt32 display_code, Boolean selected) {
  if (!have_view()) return -1;
  LVITEMA item{};
  item.mask = LVIF_PARAM | (selected ? LVIF_STATE : 0u);
  item.iItem = row;
  item.lParam = row_param(priority, display_code);
  item.state = selected ? LVIS_SELECTED : 0u;
  item.stateMask = LVIS_SELECTED;
  SInt32 at = ListView_InsertItem(g_list.view, &item);
  // The texts go to the index the control returned, not to the one asked for: a row number past
  // the end is appended as the last item.
  if (at >= 0) set_texts(at, priority, name, setting, status);
  return at;
}

void list_update_row(SInt32 row, Boolean selected, SInt32 priority, const char* name,
                     const char* setting, const char* status, SInt32 display_code) {
  if (!have_view()) return;
  LVITEMA item{};
  item.mask = LVIF_STATE;
  item.iItem = row;
  // The whole state is read, but only the selected bit is written back below, so the focus stays
  // where it is.
  item.stateMask = ~0u;
  if (ListView_GetItem(g_list.view, &item)) {
    item.mask = LVIF_STATE | LVIF_PARAM;
    item.state = selected ? (item.state | LVIS_SELECTED) : (item.state & ~UINT(LVIS_SELECTED));
    item.stateMask = LVIS_SELECTED;
    item.lParam = row_param(priority, display_code);
    quietly([&] { ListView_SetItem(g_list.view, &item); });
  }
  // The texts need no quietly(): list_process_notify ignores item changes that do not concern the
  // state.
  if (row_exists(row)) set_texts(row, priority, name, setting, status);
}

// Without scan it only tells whether *row is selected. With scan it searches from *row itself
// onward, so a caller that continues must pass the row after the last hit. With rows 2 and 5
// selected, 3 finds 5 and 6 finds nothing; *row then keeps its value.
Boolean list_get_next_selected(Boolean scan, SInt16* row) {
  if (!row || !have_view()) return 0;
  int count = ListView_GetItemCount(g_list.view);
  if (count == 0) return 0;
  if (!scan) return ListView_GetItemState(g_list.view, *row, LVIS_SELECTED) ? 1 : 0;
  for (int r = *row < 0 ? 0 : *row; r < count; ++r) {
    if (ListView_GetItemState(g_list.view, r, LVIS_SELECTED)) {
      *row = SInt16(r);
      return 1;
    }
  }
  return 0;
}

SInt16 list_find_selected(SInt16 start) {
  SInt16 row = start;
  return list_get_next_selected(1, &row) ? row : SInt16(-1);
}

void list_select_row(Boolean selected, SInt16 row) {
  if (!row_exists(row)) return;
  quietly([&] {
    ListView_SetItemState(g_list.view, row, selected ? LVIS_SELECTED : 0u, LVIS_SELECTED);
  });
}

void list_enable(Boolean flag) {
  // Disabling does more than stop input: list_process_notify drops the notices of a disabled list.
  if (have_view()) EnableWindow(g_list.view, flag ? 1 : 0);
}

void list_delete_row(SInt16 row) {
  if (have_view()) ListView_DeleteItem(g_list.view, row);
}

void list_make_image_lists(Boolean icon_mode) {
  if (g_list.images) ImageList_Destroy(g_list.images);
  g_list.images = nullptr;
  // Set even when there is no view, as drawing and column fitting go by this flag once the list
  // exists.
  g_list.icon_mode = icon_mode ? 1 : 0;
  if (!have_view()) return;
  g_list.images = icon_mode ? ImageList_Create(40, 38, ILC_COLORDDB, 1, 1)
                            : ImageList_Create(16, 16, ILC_COLORDDB, 1, 1);
  ImageList_AddIcon(g_list.images, LoadIconA(winshell_instance(), "UNCHECKED"));
  ListView_SetImageList(g_list.view, g_list.images, LVSIL_STATE);
  LVCOLUMNA col{LVCF_TEXT, 0, 0, icon_mode ? "Icon" : "Priority"};
  ListView_SetColumn(g_list.view, 0, &col);
  // The layout inside every cell depends on the mode, so all rows are redrawn.
  InvalidateRect(g_list.view, nullptr, 1);
}

void list_set_priority_ids(UInt16 first, UInt16 last) {
  g_list.priority_first = first;
  g_list.priority_last = last;
}

void list_report_column_widths() {
  // Clamping also reads the current widths from the control, including those the user dragged.
  // When the view is gone, the last stored widths are reported.
  if (have_view()) list_clamp_column_widths();
  // An event carries three values, so the four widths take two events: 18 for the first three and
  // 19 for the last.
  winshell_process_event(18, g_list.widths[0], g_list.widths[1], g_list.widths[2]);
  winshell_process_event(19, g_list.widths[3], 0, 0);
}

void list_set_size(SInt32 width, SInt32 height) {
  if (!have_view()) return;
  RECT r{};
  GetWindowRect(g_list.view, &r);
  POINT at{r.left, r.top};
  // GetWindowRect gives screen coordinates, while MoveWindow places a child in its parent's;
  // without the conversion the list would jump instead of just changing size.
  ScreenToClient(GetParent(g_list.view), &at);
  MoveWindow(g_list.view, at.x, at.y, width, height, 1);
}

void list_focus_row(SInt16 row) {
  // Unlike selection, this is not wrapped in quietly(), so a focus change on an enabled list can
  // raise event 1.
  if (row_exists(row)) ListView_SetItemState(g_list.view, row, LVIS_FOCUSED, LVIS_FOCUSED);
}

SInt32 list_row_text_top(RECT* cell) {
  SInt32 old = cell->top;
  // In icon mode a cell 38 high has its text lowered by 12. The return value is the former top,
  // for a caller that wants to restore it.
  if (g_list.icon_mode) cell->top += (cell->bottom - cell->top) / 3;
  return old;
}

void list_draw_row(const DRAWITEMSTRUCT* di) {
  if (!di || !have_view()) return;
  HDC dc = di->hDC;
  const RECT row = di->rcItem;
  SInt32 item = SInt32(di->itemID);
  // The cells are placed by hand, so the scroll position is subtracted: scrolled by 40, a first
  // column of 55 runs from -40 to 15.
  int h = GetScrollPos(g_list.view, SB_HORZ);
  SetBkMode(dc, TRANSPARENT);
  bool selected = di->itemState & ODS_SELECTED;
  FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(selected ? COLOR_WINDOW : COLOR_HIGHLIGHT));
  HPEN grid = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
  int w[4];
  for (int c = 0; c < 4; ++c) w[c] = ListView_GetColumnWidth(g_list.view, c);

  // Cell 0: the thumbnail or the priority.
  RECT cell = cell_at(row, -h, w[0]);
  if (g_list.icon_mode)
    draw_thumbnail(dc, item, h, row.top, w[0]);
  else
    draw_text(dc, cell_text(item, 0), cell, DT_CENTER);
  batch_entry entry{};
  // When the batch has no entry for the row, it is drawn without a bracket.
  if (batch_get_entry(SInt16(item), &entry) == 0) draw_bracket(dc, entry.alt_position(), row, h);
  grid_line(dc, grid, cell.right, row.top, cell.right, row.bottom);

  // Cell 1: the name, and in icon mode the part after "*" on the next line.
  cell = cell_at(row, w[0] + 1 - h, w[1] - 2);
  std::string name = cell_text(item, 1);
  size_t star = name.find('*');
  std::string first = name.substr(0, star);
  RECT inset{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
  // A name too wide for the cell is aligned right, so that its end rather than its beginning stays
  // in view.
  draw_text(dc, first, inset, placement(dc, first, inset.right - inset.left, DT_RIGHT));
  if (g_list.icon_mode && star != std::string::npos) {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    RECT below = inset;
    below.top += tm.tmHeight + tm.tmExternalLeading;
    draw_text(dc, name.substr(star + 1), below, DT_CENTER | DT_NOPREFIX);
  }
  widen(&cell);
  grid_line(dc, grid, cell.right, row.top, cell.right, row.bottom);

  // Cell 2: the setting.
  cell = cell_at(row, cell.right + 1, w[2] - 2);
  draw_plain_cell(dc, cell_text(item, 2), cell);
  widen(&cell);
  grid_line(dc, grid, cell.right, row.top, cell.right, row.bottom);

  // Cell 3: the status in its colour.
  cell = cell_at(row, cell.right + 1, w[3] - 2);
  COLORREF color;
  // A selected row keeps the window colour for its status, as the display colours are meant for
  // the plain background. The colour is not set back, which works because this is the last text of
  // the row.
  if (!selected && status_color(SInt32(di->itemData & 0xFFFF), &color)) SetTextColor(dc, color);
  draw_plain_cell(dc, cell_text(item, 3), cell);
  widen(&cell);
  grid_line(dc, grid, cell.right, 0, cell.right, row.bottom);
  grid_line(dc, grid, 0, row.top, cell.right, row.top);
  grid_line(dc, grid, 0, row.bottom, cell.right, row.bottom);

  // DrawFocusRect inverts pixels, so it relies on the row having been filled afresh above; drawn
  // twice, it would vanish.
  if (di->itemState & ODS_FOCUS) DrawFocusRect(dc, &row);
  DeletePen(grid);
}

HWND list_view_hwnd() { return have_view() ? g_list.view : nullptr; }

void list_clear_state() {
  // The image list has to go before the assignment overwrites its only handle here. The view is
  // merely forgotten, not destroyed.
  if (g_list.images) ImageList_Destroy(g_list.images);
  g_list = list_view_state{nullptr, {0, 0, 0, 0}, 0, nullptr, 0, 0, -1, 0};
}

void list_clamp_column_widths() {
  if (!have_view()) return;
  for (int c = 0; c < 4; ++c) {
    int width = ListView_GetColumnWidth(g_list.view, c);
    // A column dragged shut comes back at 8 pixels, and g_list.widths then matches what the
    // control shows.
    if (width < 8) {
      width = 8;
      ListView_SetColumnWidth(g_list.view, c, width);
    }
    g_list.widths[c] = width;
  }
}

void list_focus_process_list() {
  if (have_view()) SetFocus(g_list.view);
}

void list_post_key_to_process_list(WPARAM key, LPARAM data) {
  // Posted rather than sent, so the list handles the key later from the message queue, like a real
  // key press.
  if (have_view()) PostMessageA(g_list.view, WM_KEYDOWN, key, data);
}

Boolean list_process_notify(const NMHDR* header) {
  if (!header || !have_view() || header->hwndFrom != g_list.view) return 0;
  // This test is what quietly() relies on: the control sends its notices during the change, while
  // it is still disabled.
  if (!IsWindowEnabled(g_list.view)) return 0;
  switch (header->code) {
    case LVN_COLUMNCLICK: {
      auto* n = reinterpret_cast<const NMLISTVIEW*>(header);
      // Columns 0 to 3 become events 12 to 15.
      if (n->iSubItem >= 0 && n->iSubItem <= 3) winshell_process_event(SInt16(12 + n->iSubItem), 0, 0, 0);
      return 0;
    }
    case LVN_ITEMCHANGED: {
      auto* n = reinterpret_cast<const NMLISTVIEW*>(header);
      // A row that loses its selection is told too: the window's stored copy of the
      // selection follows what the list draws.
      const bool unselected = (n->uOldState & LVIS_SELECTED) && !(n->uNewState & LVIS_SELECTED);
      // A row that merely loses the focus has no new state and was not deselected, so it raises no
      // event.
      if ((n->uChanged & LVIF_STATE) && (n->uNewState || unselected))
        winshell_process_event(1, n->iItem, n->iSubItem, 0);
      return 0;
    }
    case LVN_KEYDOWN: {
      auto* k = reinterpret_cast<const NMLVKEYDOWN*>(header);
      winshell_process_key(k->wVKey, LPARAM(k->flags));
      return 0;
    }
    case NM_CLICK: {
      auto* n = reinterpret_cast<const NMITEMACTIVATE*>(header);
      // A click beside the rows has a negative item and redraws the summary if it is open.
      if (n->iItem < 0 && g_procwin.summary_open) win_process_draw_summary();
      int h = GetScrollPos(g_list.view, SB_HORZ);
      // The menu opens only where priorities are shown, and only over the visible part of that
      // column: 55 wide and scrolled by 20, x must be below 35.
      if (!g_list.icon_mode && n->iItem >= 0 &&
          n->ptAction.x < ListView_GetColumnWidth(g_list.view, 0) - h)
        show_priority_menu(n);
      return 0;
    }
    case NM_DBLCLK: {
      auto* n = reinterpret_cast<const NMITEMACTIVATE*>(header);
      // The icon and name columns share event 2, which Return raises too; the setting has event 3,
      // and the status column does nothing.
      if (n->iSubItem == 0 || n->iSubItem == 1)
        winshell_process_event(2, n->iItem, n->iSubItem, 0);
      else if (n->iSubItem == 2)
        winshell_process_event(3, n->iItem, n->iSubItem, 0);
      return 0;
    }
    case NM_RCLICK: {
      auto* n = reinterpret_cast<const NMITEMACTIVATE*>(header);
      // Kept for process_context_menu, which looks up the row by this number. The screen position
      // travels in the message, 16 bits for each coordinate.
      g_list.clicked_item = n->iItem;
      POINT at = n->ptAction;
      ClientToScreen(g_list.view, &at);
      PostMessageA(winshell_frame_hwnd(), kMsgProcessContextMenu, WPARAM(MAKELPARAM(at.x, at.y)), 0);
      return 0;
    }
    case NM_RETURN: {
      auto* n = reinterpret_cast<const NMITEMACTIVATE*>(header);
      winshell_process_event(2, n->iItem, 0, 0);
      return 0;
    }
    // A nonzero answer keeps the list from its own hover handling, which would select the row
    // under a resting pointer.
    case NM_HOVER: return 1;
    default: return 0;
  }
}

void process_context_menu(SInt16 x, SInt16 y, HMENU* popup) {
  // The row is tested again at this point, since the click may have missed the rows or the row may
  // have been deleted since.
  bool on_item = row_exists(g_list.clicked_item);
  HMENU menu = LoadMenuA(winshell_instance(), on_item ? "PROPERTIES_MENU" : "PROPERTIES_MENU_NOFILE");
  // The caller gets the handle before the menu opens, and it stays valid afterwards because the
  // menu is not destroyed here.
  if (popup) *popup = menu;
  HMENU sub = GetSubMenu(menu, 0);
  if (!sub) return;
  // Found by position, counted from 0: the settings submenu must stay the eighth entry of the
  // popup, or the settings are appended elsewhere or not at all.
  if (HMENU settings = GetSubMenu(sub, 7)) {
    char pattern[kTextRoom];
    win_set_folder_search_path(pattern, sizeof pattern);
    WINAPI_AppendSettingsToMenu(settings, pattern, kFirstApplySettingCommand);
  }
  if (on_item) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = g_list.clicked_item;
    if (ListView_GetItem(g_list.view, &item))
      CheckMenuItem(sub, UINT(g_list.priority_last - param_priority(item.lParam) + 1),
                    MF_BYCOMMAND | MF_CHECKED);
  }
  TrackPopupMenu(sub, TPM_LEFTALIGN, x, y, 0, winshell_frame_hwnd(), nullptr);
}
