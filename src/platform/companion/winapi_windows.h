// The companion library's window, font and system-information services.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

struct WINAPI_OSVersion {
  SInt32 major;
  SInt32 minor;
  SInt32 is_nt;
};
void WINAPI_GetOSVersionInfo(WINAPI_OSVersion* out);
SInt32 WINAPI_IsWindowsNT();
SInt32 WINAPI_GetScreenBitDepth();
// True when the program's folder cannot be written.
SInt32 WINAPI_IsModuleOnReadOnlyMedia(void* instance);

HWND WINAPI_FindWindow(const char* class_name, const char* title);
SInt32 WINAPI_PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp);
SInt32 WINAPI_ShowWindow(HWND w, SInt32 cmd);
SInt32 WINAPI_DestroyWindow(HWND w);
SInt32 WINAPI_IsWindowVisible(HWND w);
SInt32 WINAPI_BringWindowToTop(HWND w);
// Invalidates the whole window (`erase` and `flags` as the program passes them).
SInt32 WINAPI_InvalidateWindow(HWND w, SInt32 erase, SInt32 flags);
SInt32 WINAPI_InvalidateRect(HWND w, const Rect* r, SInt32 erase);
// The system's window background colour; 1, or 0 when there is none.
SInt32 WINAPI_GetSysBackColor(RGBColor* out);
// `proc` runs whenever the system's colours change (null removes it).
void WINAPI_SetPaletteChangeProc(void (*proc)());
SInt32 WINAPI_SetIcon(HWND w, void* instance);
// The window's outer top-left corner on the screen; 0 when there is none.
SInt32 WINAPI_GetWindowPos(HWND w, SInt32* x, SInt32* y);
SInt32 WINAPI_MoveWindow(HWND w, SInt32 x, SInt32 y, SInt32 width, SInt32 height);
// A font of the given pixel height; `flag` 1 is bold.
HFONT WINAPI_CreateFont(SInt32 height, SInt32 width, SInt32 flag);
void WINAPI_DeleteFont(HFONT font);
// Selects the status bar's font into its drawing context.
SInt32 WINAPI_SetStatusbarDC(HDC dc, HFONT font);
// Draws text with the context's font, the left end of its top at (x, y).
SInt32 WINAPI_TextOut(HDC dc, SInt32 x, SInt32 y, const char* text);
// Draws `length` bytes of text in the rectangle with the context's font and text
// colour (DrawText format flags); answers the text's height.
SInt32 WINAPI_DrawText(HDC dc, const char* text, SInt32 length, SInt32 top, SInt32 bottom,
                       SInt32 left, SInt32 right, UInt32 format);
// A line of a list view's row with the pen, from (x1, y1) to (x2, y2).
SInt32 WINAPI_DrawListViewLine(HDC dc, HPEN pen, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2);
