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
  SC_MINIMIZE = 0xF020,
  SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060,
};

// WM_SIZE kinds.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// Show commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5 };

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
  ES_AUTOHSCROLL = 0x0080,
  SBS_VERT = 0x0001,
};
// WM_VSCROLL codes.
enum : int { SB_THUMBPOSITION = 4 };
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
  VK_DELETE = 0x2E,
  VK_F4 = 0x73,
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

// Runs pending window-system work and posted messages; with `wait`, blocks until
// something arrives or `timeout_ms` passes.
void Win32PumpMessages(bool wait, int timeout_ms);
// True once WM_QUIT was posted.
bool Win32QuitPosted();
