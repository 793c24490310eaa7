// The companion library's splash and About window classes.
#pragma once

#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

// "BXWinSplash": a plain pop-up window.
SInt32 WINAPI_RegisterSplashWindowClass(void* instance);
// "BXWinAbout": calls `dismiss` on a click or a key and `paint` on every paint.
SInt32 WINAPI_RegisterAboutWindowClass(void* instance, void (*dismiss)(), void (*paint)());
HWND WINAPI_CreateWindow(const char* class_name, const char* title, SInt32 style, SInt32 x,
                         SInt32 y, SInt32 width, SInt32 height, HWND parent, HMENU menu);
HDC WINAPI_GetWindowDC(HWND w);
