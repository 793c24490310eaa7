// Placing and sizing the engine's document windows by their content.
#pragma once

#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"

// Resizes the window so that its content is width x height, keeping its place.
void win_place_size_content(WindowPtr window, SInt16 width, SInt16 height);
// Moves the window's top-left to `place` in the frame's coordinates.
void win_place_move_to(WindowPtr window, Point place);
// The window's content rectangle (0, 0 at its top-left); empty without a window.
Rect win_place_content(WindowPtr window);

// The window layer's mouse-down record (a winshell_mouse_record) as a mouse-down
// event at a global point; `window` becomes the current port.
EventRecord win_place_mouse_event(WindowPtr window, intptr_t mouse_record);
// A native key-down (virtual key, key parameter) as a key-down event.
EventRecord win_place_key_event(intptr_t time, intptr_t wparam, intptr_t lparam);

// Makes a port current for a scope and puts the previous one back at its end.
class win_place_port {
 public:
  explicit win_place_port(CGrafPtr port);
  ~win_place_port();
  win_place_port(const win_place_port&) = delete;
  win_place_port& operator=(const win_place_port&) = delete;

 private:
  CGrafPtr saved_ = nullptr;
  GDHandle device_ = nullptr;
};
