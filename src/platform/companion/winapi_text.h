// The companion's text calls on a port's native drawing context.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/win32/win32.h"

// Selects `font` into the native context of `port`; `flag` is not read here. 0
// when the port has no native context.
SInt32 WINAPI_SetFontHDC(CGrafPtr port, HFONT font, SInt32 flag);

// Draws zero-terminated Mac Roman text in the port's foreground colour with its
// baseline at the native context's pen, without painting a background; 0 when the
// port has no native context.
SInt32 WINAPI_BareTextOutHDC(CGrafPtr port, const char* text);
