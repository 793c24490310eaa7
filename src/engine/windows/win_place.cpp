// Placing and sizing the engine's document windows.
#include "engine/windows/win_place.h"

#include "platform/win32/win32.h"
#include "processing/video/gworld.h"
#include "shell/winlayer/winshell.h"

// Moves and sizes windows through their native handles, and turns native mouse and key input into
// Toolbox events. Sizing measures the border as outer size minus client size and adds it to the
// wanted content. Sizing and moving both convert screen positions to the parent's client
// coordinates, which MoveWindow expects for a child window.
void win_place_size_content(WindowPtr window, SInt16 width, SInt16 height) {
  HWND native = GetPortNativeWindow(window);
  if (!native) return;
  RECT outer{}, client{};
  GetWindowRect(native, &outer);
  GetClientRect(native, &client);
  int extra_w = (outer.right - outer.left) - (client.right - client.left);
  int extra_h = (outer.bottom - outer.top) - (client.bottom - client.top);
  POINT origin{0, 0};
  if (HWND parent = GetParent(native)) ClientToScreen(parent, &origin);
  MoveWindow(native, outer.left - origin.x, outer.top - origin.y, width + extra_w, height + extra_h, 1);
}

void win_place_move_to(WindowPtr window, Point place) {
  HWND native = GetPortNativeWindow(window);
  if (!native) return;
  SInt32 fx = 0, fy = 0;
  if (!winshell_frame_origin(&fx, &fy)) return;
  RECT r{};
  GetWindowRect(native, &r);
  POINT origin{0, 0};
  if (HWND parent = GetParent(native)) ClientToScreen(parent, &origin);
  MoveWindow(native, fx + place.h - origin.x, fy + place.v - origin.y, r.right - r.left, r.bottom - r.top, 1);
}

Rect win_place_content(WindowPtr window) {
  Rect r{};
  if (window) GetPortBounds(window, &r);
  return r;
}

EventRecord win_place_mouse_event(WindowPtr window, intptr_t mouse_record) {
  const auto* rec = reinterpret_cast<const winshell_mouse_record*>(mouse_record);
  // LocalToGlobal below converts through the current port, so the window has to be made current
  // first.
  gworld_set(window, nullptr);
  EventRecord e{};
  e.what = mouseDown;
  e.when = rec->time;
  e.where = Point{SInt16(rec->y), SInt16(rec->x)};
  LocalToGlobal(&e.where);
  return e;
}

EventRecord win_place_key_event(intptr_t time, intptr_t wparam, intptr_t lparam) {
  EventRecord e{};
  e.what = keyDown;
  e.when = UInt32(time);
  // The virtual key goes in the low byte; the scan code, bits 16 to 23 of the key parameter, moves
  // down to bits 8 to 15. Key 0x41 with parameter 0x001E0000 gives 0x1E41.
  e.message = (uintptr_t(wparam) & charCodeMask) | ((uintptr_t(lparam) >> 8) & keyCodeMask);
  return e;
}

win_place_port::win_place_port(CGrafPtr port) {
  GetGWorld(&saved_, &device_);
  gworld_set(port, nullptr);
}

win_place_port::~win_place_port() {
  if (saved_) SetGWorld(saved_, device_);
}
