// Window Manager stand-in: every Toolbox window is a port associated with a native
// window, whose surface it draws on.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"
#include "platform/win32/win32.h"

using WindowPtr = CGrafPtr;
using WindowRef = CGrafPtr;

// Makes (or answers) the port of a native window. `storage` and `flags` are not read.
CGrafPtr CreatePortAssociation(HWND native, void* storage, long flags);
// Releases the port of a native window; the port must not be used afterwards.
void DestroyPortAssociation(CGrafPtr port);
HWND GetPortNativeWindow(CGrafPtr port);
CGrafPtr GetNativeWindowPort(HWND native);

// The port of the active native window (the active MDI child, else the active
// top-level window), or null.
WindowPtr FrontWindow();
void ShowHide(WindowPtr window, Boolean show);
void SelectWindow(WindowPtr window);
// Updates are drawn on the native paint; these only mark the window drawn.
void BeginUpdate(WindowPtr window);
void EndUpdate(WindowPtr window);
void InvalWindowRect(WindowPtr window, const Rect* r);
void ValidWindowRect(WindowPtr window, const Rect* r);
Boolean IsWindowVisible(WindowPtr window);
// A window of its own, in front of the others, from the 'WIND' resource `id`
// (bounds as top, left, bottom, right at 0, visible at 10, the title's Pascal
// string at 18; big-endian); null when the resource is missing or short.
// `storage` is not read; the window always goes in front.
WindowPtr GetNewWindow(SInt16 id, void* storage, WindowPtr behind);
void DisposeWindow(WindowPtr window);
