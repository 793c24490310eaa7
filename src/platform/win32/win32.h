// Win32 stand-in: native windows, window classes and procedures, messages, MDI,
// menus, the status bar, device contexts, message boxes and dropped files, backed
// by Qt widgets. Only what the program calls is declared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HWND__;
struct HMENU__;
struct HDC__;
struct HINSTANCE__;
struct HDROP__;
struct HFONT__;
using HWND = HWND__*;
using HMENU = HMENU__*;
using HDC = HDC__*;
using HINSTANCE = HINSTANCE__*;
using HDROP = HDROP__*;
using HFONT = HFONT__*;

using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using BOOL = int;
using DWORD = uint32_t;
using WORD = uint16_t;
using LONG_PTR = intptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xffff); }
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xffff); }
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return LPARAM((uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)));
}

struct POINT {
  int32_t x;
  int32_t y;
};

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  const char* lpszIconName;
  const char* lpszCursorName;
  int hbrBackground;  // system colour index + 1, 0 for none
  const char* lpszMenuName;
  const char* lpszClassName;
};

// Messages.
enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_SETTEXT = 0x000C,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_ACTIVATEAPP = 0x001C,
  WM_DRAWITEM = 0x002B,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_NOTIFY = 0x004E,
  WM_NCACTIVATE = 0x0086,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_VSCROLL = 0x0115,
  WM_INITMENU = 0x0116,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_SIZING = 0x0214,
  WM_MDIACTIVATE = 0x0222,
  WM_DROPFILES = 0x0233,
  WM_POWERBROADCAST = 0x0218,
  WM_USER = 0x0400,
  EM_SETSEL = 0x00B1,
  WM_SETFONT = 0x0030,
};

// WM_SYSCOMMAND codes.
enum : WPARAM {
  SC_SIZE = 0xF000,
  SC_MOVE = 0xF010,
  SC_MINIMIZE = 0xF020,
  SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060,
  SC_RESTORE = 0xF120,
};

// WM_POWERBROADCAST notices.
enum : WPARAM {
  PBT_APMSUSPEND = 4,
  PBT_APMRESUMECRITICAL = 6,
  PBT_APMRESUMESUSPEND = 7,
  PBT_APMRESUMEAUTOMATIC = 18,
};

// WM_SIZE kinds.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// Show commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5, SW_RESTORE = 9 };

// Window styles the program passes.
enum : DWORD {
  WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
  WS_SYSMENU = 0x00080000,
  WS_CAPTION = 0x00C00000,
  WS_VISIBLE = 0x10000000,
  WS_CHILD = 0x40000000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000,
  WS_BORDER = 0x00800000,
  ES_PASSWORD = 0x0020,
  ES_AUTOHSCROLL = 0x0080,
  SBS_VERT = 0x0001,
};
// WM_VSCROLL codes.
enum : int {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};
// A "SCROLLBAR" control's range, page and position, set without a message to its
// parent; a bar whose range is empty is shown disabled. A user's change reaches
// the parent as WM_VSCROLL: the new position (SB_THUMBTRACK while the thumb is
// dragged, SB_THUMBPOSITION once set), then SB_ENDSCROLL.
BOOL ScrollBar_SetRange(HWND w, int min, int max, int page);
BOOL ScrollBar_SetPos(HWND w, int pos);
int ScrollBar_GetPos(HWND w);
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr int CW_USEDEFAULT = int(0x80000000);

// Virtual keys the program tests.
enum : int {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_SPACE = 0x20,
  VK_DELETE = 0x2E,
  VK_F4 = 0x73,
  VK_OEM_4 = 0xDB,  // [ and {
  VK_OEM_6 = 0xDD,  // ] and }
  VK_OEM_PERIOD = 0xBE,  // . and >
};

// Message box flags and answers.
enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Menu flags.
enum : UINT {
  MF_BYCOMMAND = 0x0000,
  MF_ENABLED = 0x0000,
  MF_STRING = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_SEPARATOR = 0x0800,
  MF_BYPOSITION = 0x0400,
};
constexpr UINT TPM_LEFTALIGN = 0;

// Header of WM_NOTIFY's parameter.
struct NMHDR {
  HWND hwndFrom;
  uintptr_t idFrom;
  int code;
};


// Window classes and windows.
BOOL RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(const char* name, HINSTANCE instance);
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param);
HWND CreateMDIWindowA(const char* class_name, const char* title, DWORD style, int x, int y,
                      int width, int height, HWND mdi_client, HINSTANCE instance, LPARAM param);
// Destroys a window and its children (WM_DESTROY to each). The widget is hidden at
// once and deleted later, never inside its own event.
BOOL DestroyWindow(HWND w);
BOOL IsWindow(HWND w);
HWND GetParent(HWND w);
HWND FindWindowA(const char* class_name, const char* title);
std::string GetClassNameOf(HWND w);

LRESULT SendMessageA(HWND w, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessageA(HWND w, UINT msg, WPARAM wp, LPARAM lp);
void PostQuitMessage(int code);
LRESULT DefWindowProcA(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefFrameProcA(HWND frame, HWND mdi_client, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefMDIChildProcA(HWND w, UINT msg, WPARAM wp, LPARAM lp);
DWORD GetMessageTime();

// Window data: the class's extra bytes, addressed by byte offset; each slot holds a
// pointer-sized value.
// GWLP_WNDPROC reads or replaces the window procedure (subclassing); other offsets
// are the class's extra bytes.
constexpr int GWLP_WNDPROC = -4;
LONG_PTR GetWindowLongPtrA(HWND w, int offset);
LONG_PTR SetWindowLongPtrA(HWND w, int offset, LONG_PTR value);
LRESULT CallWindowProcA(WNDPROC proc, HWND w, UINT msg, WPARAM wp, LPARAM lp);
// Calls `callback` for every descendant of `parent`, depth first, until it answers 0.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data);
DWORD GetWindowStyle(HWND w);
void SetWindowStyle(HWND w, DWORD style);

BOOL ShowWindow(HWND w, int cmd);
BOOL IsWindowVisible(HWND w);
BOOL IsIconic(HWND w);
BOOL IsZoomed(HWND w);
// Whether any of the window's client area can be seen: shown, its top-level window
// neither minimised nor unexposed, on a screen and not clipped away whole by its
// parents.
BOOL win32_window_seen(HWND w);
BOOL EnableWindow(HWND w, BOOL enable);
BOOL IsWindowEnabled(HWND w);
BOOL MoveWindow(HWND w, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND w);
// Outer rectangle on the screen, and the client rectangle (origin 0, 0).
BOOL GetWindowRect(HWND w, RECT* r);
BOOL GetClientRect(HWND w, RECT* r);
BOOL SetWindowTextA(HWND w, const char* text);
int GetWindowTextA(HWND w, char* buffer, int size);
BOOL InvalidateRect(HWND w, const RECT* r, BOOL erase);
BOOL UpdateWindow(HWND w);
HWND SetFocus(HWND w);
HWND GetFocus();
HWND GetActiveWindow();
BOOL ScreenToClient(HWND w, POINT* p);
BOOL ClientToScreen(HWND w, POINT* p);

// Painting. A window's device context draws on the window's surface, which the
// window shows when the paint ends.
HDC BeginPaint(HWND w, PAINTSTRUCT* ps);
BOOL EndPaint(HWND w, const PAINTSTRUCT* ps);
HDC GetDC(HWND w);
int ReleaseDC(HWND w, HDC dc);
HWND WindowFromDC(HDC dc);

// The key state: the high bit set while the key is down.
short GetKeyState(int vkey);

// MDI.
HWND MdiGetActive(HWND mdi_client);
void MdiActivate(HWND mdi_client, HWND child);

// Menus. Native menus are loaded from the application's resource file by name.
HMENU LoadMenuA(HINSTANCE instance, const char* name);
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU m);
BOOL AppendMenuA(HMENU m, UINT flags, uintptr_t id_or_popup, const char* text);
HMENU GetSubMenu(HMENU m, int pos);
int GetMenuItemCount(HMENU m);
unsigned GetMenuItemID(HMENU m, int pos);
int GetMenuStringA(HMENU m, UINT item, char* buffer, int size, UINT flags);
DWORD CheckMenuItem(HMENU m, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU m, UINT item, UINT flags);
UINT GetMenuState(HMENU m, UINT item, UINT flags);
HMENU GetMenu(HWND w);
BOOL SetMenu(HWND w, HMENU m);
BOOL DrawMenuBar(HWND w);
// Replaces an item's flags, command and text.
BOOL ModifyMenuA(HMENU m, UINT item, UINT flags, uintptr_t new_id, const char* text);
// An MDI child's system menu (Restore, Move, Size, Minimize, Maximize, Close), which
// its sub-window shows; before it opens the window hears WM_INITMENU with it, and a
// choice arrives as WM_SYSCOMMAND. `revert` puts the default items back and answers
// null. Null for other windows.
HMENU GetSystemMenu(HWND w, BOOL revert);
// Shows a pop-up menu; the chosen command arrives as WM_COMMAND at `owner`.
BOOL TrackPopupMenu(HMENU m, UINT flags, int x, int y, int reserved, HWND owner, const RECT* r);

// Status bar (one owner-drawn part).
HWND CreateStatusWindowA(long style, const char* text, HWND parent, UINT id);
void StatusBarSetText(HWND bar, const char* text);
std::string StatusBarText(HWND bar);

// Message boxes; answers IDOK, IDCANCEL, IDYES or IDNO.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags);

// Dropped files.
void DragAcceptFiles(HWND w, BOOL accept);
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size);
void DragFinish(HDROP drop);
// Delivers files as dropped on `w` (what a drop of the window system does).
void DropFilesOn(HWND w, const std::vector<std::string>& paths);

// ---- GDI: colours, brushes, pens, text metrics and bitmaps on device contexts ----

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(int r, int g, int b) {
  return COLORREF(uint8_t(r)) | (COLORREF(uint8_t(g)) << 8) | (COLORREF(uint8_t(b)) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xff); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xff); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xff); }

struct HBRUSH__;
struct HPEN__;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;

// System colour indices.
enum : int {
  COLOR_WINDOW = 5,
  COLOR_WINDOWTEXT = 8,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
};
COLORREF GetSysColor(int index);
// A shared brush of a system colour (never deleted).
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteBrush(HBRUSH brush);
int FillRect(HDC dc, const RECT* r, HBRUSH brush);

enum : int { PS_SOLID = 0 };
HPEN CreatePen(int style, int width, COLORREF color);
BOOL DeletePen(HPEN pen);
// Draws a line from (x1, y1) to (x2, y2), the end point excluded, with the pen.
void GdiLine(HDC dc, HPEN pen, int x1, int y1, int x2, int y2);

enum : int { TRANSPARENT = 1, OPAQUE = 2 };
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);

struct SIZE {
  int32_t cx;
  int32_t cy;
};
struct TEXTMETRICA {
  int32_t tmHeight;
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmExternalLeading;
};
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
HFONT SelectFont(HDC dc, HFONT font);

// DrawText format flags.
enum : UINT {
  DT_LEFT = 0x0000,
  DT_CENTER = 0x0001,
  DT_RIGHT = 0x0002,
  DT_VCENTER = 0x0004,
  DT_SINGLELINE = 0x0020,
  DT_NOPREFIX = 0x0800,
};
// Draws text in the rectangle in the context's text colour, with its font; "&"
// marks the next character's underline unless DT_NOPREFIX.
int DrawTextA(HDC dc, const char* text, int length, RECT* r, UINT format);
BOOL DrawFocusRect(HDC dc, const RECT* r);

// A device-independent bitmap's header: 32 bits per pixel, B, G, R, x in memory;
// rows bottom-up when the height is positive.
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
};
// Copies `width` x `height` pixels of the bitmap to (x, y) of the context, unscaled.
int SetDIBitsToDevice(HDC dc, int x, int y, int width, int height, const void* bits,
                      const BITMAPINFOHEADER* header);

// ---- image lists (give list and tree views their image sizes) ----

struct HICON__;
struct HIMAGELIST__;
using HICON = HICON__*;
using HIMAGELIST = HIMAGELIST__*;
// An icon of the application's resource file ('cicn' by name); null when missing.
HICON LoadIconA(HINSTANCE instance, const char* name);
enum : UINT { ILC_COLORDDB = 0x00FE, ILC_MASK = 0x0001 };
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// The new image's index, or -1 for a null icon.
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
int ImageList_GetImageCount(HIMAGELIST list);

// Owner drawing: WM_DRAWITEM's record.
enum : UINT { ODT_LISTVIEW = 102, ODA_DRAWENTIRE = 0x1, ODS_SELECTED = 0x1, ODS_FOCUS = 0x10 };
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  uintptr_t itemData;
};

// ---- the list view ("SysListView32"), report mode ----

enum : DWORD {
  WS_HSCROLL = 0x00100000,
  WS_VSCROLL = 0x00200000,
  LVS_REPORT = 0x0001,
  LVS_SHOWSELALWAYS = 0x0008,
  LVS_OWNERDRAWFIXED = 0x0400,
  LVS_EX_FULLROWSELECT = 0x0020,
};
enum : UINT {
  LVIF_TEXT = 0x0001,
  LVIF_PARAM = 0x0004,
  LVIF_STATE = 0x0008,
  LVIS_FOCUSED = 0x0001,
  LVIS_SELECTED = 0x0002,
  LVCF_FMT = 0x0001,
  LVCF_WIDTH = 0x0002,
  LVCF_TEXT = 0x0004,
};
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2, LVSIL_STATE = 2 };
enum : int { SB_HORZ = 0, SB_VERT = 1 };

struct LVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  const char* pszText;
  LPARAM lParam;
};
struct LVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  const char* pszText;
};
struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
};

// Notification codes (NMHDR::code).
enum : int {
  NM_CLICK = -2,
  NM_DBLCLK = -3,
  NM_RETURN = -4,
  NM_RCLICK = -5,
  NM_HOVER = -13,
  LVN_ITEMCHANGED = -101,
  LVN_COLUMNCLICK = -108,
  LVN_KEYDOWN = -155,
};
// Item changes and column clicks.
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};
// Clicks and Return: the item and sub-item under the point (-1 for none), the point
// in the list's client coordinates.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  POINT ptAction;
  UINT uKeyFlags;
};
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

// Rows: inserting answers the new row's index (-1 on failure).
int ListView_InsertItem(HWND list, const LVITEMA* item);
BOOL ListView_SetItem(HWND list, const LVITEMA* item);
// Fills the fields the mask asks for (state: those of stateMask).
BOOL ListView_GetItem(HWND list, LVITEMA* item);
BOOL ListView_SetItemText(HWND list, int item, int sub_item, const char* text);
void ListView_GetItemText(HWND list, int item, int sub_item, char* buffer, int size);
BOOL ListView_DeleteItem(HWND list, int item);
BOOL ListView_DeleteAllItems(HWND list);
int ListView_GetItemCount(HWND list);
UINT ListView_GetItemState(HWND list, int item, UINT mask);
// Item -1: every row.
BOOL ListView_SetItemState(HWND list, int item, UINT state, UINT mask);
// Columns.
int ListView_InsertColumn(HWND list, int column, const LVCOLUMNA* col);
BOOL ListView_SetColumn(HWND list, int column, const LVCOLUMNA* col);
int ListView_GetColumnWidth(HWND list, int column);
BOOL ListView_SetColumnWidth(HWND list, int column, int width);
// The width of a text in the list's own font.
int ListView_GetStringWidth(HWND list, const char* text);
DWORD ListView_SetExtendedListViewStyle(HWND list, DWORD style);
// Rows take the height of the state image list's images (the font's at least).
HIMAGELIST ListView_SetImageList(HWND list, HIMAGELIST images, int kind);
// The item (and sub-item) under pt, -1 for none.
int ListView_SubItemHitTest(HWND list, LVHITTESTINFO* info);
// The row's rectangle in the list's client coordinates.
BOOL ListView_GetItemRect(HWND list, int item, RECT* r);
int GetScrollPos(HWND w, int bar);
// Test hooks: the click, double click or right click of a user at pt (client
// coordinates of the rows), and a user's drag of a column's width.
void ListView_UserClick(HWND list, POINT pt, int kind);
void ListView_UserResizeColumn(HWND list, int column, int width);
enum : int { LV_CLICK_LEFT = 0, LV_CLICK_DOUBLE = 1, LV_CLICK_RIGHT = 2 };

// Test hook: the native controls of `window` (buttons, check boxes, radio buttons,
// pop-ups, labels) whose text does not fit inside them in their own font, and every
// two shown controls that overlap; one line each, naming the texts.
std::vector<std::string> win32_text_fit_problems(HWND window);

// ---- the tree view ("SysTreeView32") ----
// Items carry a text, a state (the state image index in bits 12 to 15) and a value;
// the window's client coordinates are those of its rows. Notifications reach the
// parent as WM_NOTIFY: the caret item changed (with how), and each key pressed.

struct HTREEITEM__;
using HTREEITEM = HTREEITEM__*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(-0x10000);
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(-0xFFFF);
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(-0xFFFE);

enum : DWORD {
  TVS_HASBUTTONS = 0x0001,
  TVS_HASLINES = 0x0002,
  TVS_LINESATROOT = 0x0004,
  TVS_SHOWSELALWAYS = 0x0020,
  TVS_NOTOOLTIPS = 0x0080,
  TVS_FULLROWSELECT = 0x1000,
};
enum : UINT {
  TVIF_TEXT = 0x0001,
  TVIF_PARAM = 0x0004,
  TVIF_STATE = 0x0008,
  TVIF_HANDLE = 0x0010,
  TVIF_CHILDREN = 0x0040,
  TVIS_SELECTED = 0x0002,
  TVIS_STATEIMAGEMASK = 0xF000,
};
constexpr UINT INDEXTOSTATEIMAGEMASK(int index) { return UINT(index) << 12; }
constexpr int STATEIMAGEINDEX(UINT state) { return int((state & TVIS_STATEIMAGEMASK) >> 12); }

struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int cChildren;
  LPARAM lParam;
};
struct TVINSERTSTRUCTA {
  HTREEITEM hParent;        // TVI_ROOT or an item
  HTREEITEM hInsertAfter;   // TVI_FIRST, TVI_LAST or a sibling
  TVITEMA item;
};
enum : UINT { TVHT_NOWHERE = 0x0001, TVHT_ONITEM = 0x0046 };
struct TVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
};

enum : int { TVN_SELCHANGEDA = -402, TVN_KEYDOWN = -412 };
// How the caret moved.
enum : UINT { TVC_UNKNOWN = 0, TVC_BYMOUSE = 1, TVC_BYKEYBOARD = 2 };
struct NMTREEVIEWA {
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;  // hItem, state and lParam filled
  TVITEMA itemNew;
  POINT ptDrag;
};
struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

// Answers the new item, null on failure.
HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCTA* insert);
BOOL TreeView_DeleteAllItems(HWND tree);
// Fills what the mask asks for (the text cut to cchTextMax with its terminator);
// false for an item that is not in the tree.
BOOL TreeView_GetItem(HWND tree, TVITEMA* item);
BOOL TreeView_SetItem(HWND tree, const TVITEMA* item);
HTREEITEM TreeView_GetRoot(HWND tree);
HTREEITEM TreeView_GetChild(HWND tree, HTREEITEM item);
HTREEITEM TreeView_GetNextSibling(HWND tree, HTREEITEM item);
HTREEITEM TreeView_GetSelection(HWND tree);
// Makes the item the caret item (null: none) and shows it.
BOOL TreeView_SelectItem(HWND tree, HTREEITEM item);
BOOL TreeView_Expand(HWND tree, HTREEITEM item, BOOL expand);
// The item at pt (client coordinates), null with TVHT_NOWHERE.
HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info);
// The item's row in client coordinates; false when the item is not shown.
BOOL TreeView_GetItemRect(HWND tree, HTREEITEM item, RECT* r);
// The state image list (TVSIL_STATE): item state image i shows image i of the
// list. Answers the previous list; the tree does not own it.
enum : int { TVSIL_STATE = 2 };
HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST images, int kind);
// Test hook: a user's click at pt (client coordinates) with Shift and Ctrl as given.
void TreeView_UserClick(HWND tree, POINT pt, bool shift, bool ctrl);

// The child id a control was made with.
UINT GetDlgCtrlID(HWND w);
// The screen position of the last mouse message (x in the low half, y in the high).
DWORD GetMessagePos();

// Runs pending window-system work and posted messages; with `wait`, blocks until
// something arrives or `timeout_ms` passes.
void Win32PumpMessages(bool wait, int timeout_ms);
// True once WM_QUIT was posted.
bool Win32QuitPosted();
