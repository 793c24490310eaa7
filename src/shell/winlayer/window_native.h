// Window titles and ordering through the native window behind a Toolbox window.
#pragma once

#include "platform/toolbox/windows.h"

// The window's title into `out` (256 bytes); "" without a native window.
void window_get_title_cstr(WindowPtr window, char* out);

// Titles the window with what follows the last path separator of `text` (the whole
// text when it has none), at most 255 characters.
void window_set_title_cstr(WindowPtr window, const char* text);

// Puts the window's native window at the top of the order without moving or sizing it.
void window_bring_to_top(WindowPtr window);
