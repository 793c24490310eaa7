// Text measured on the current port (through its native context when it has one)
// and text rendered into an offscreen buffer.
#pragma once

#include "platform/quickdraw/quickdraw.h"

// Width in pixels of a zero-terminated text in the port's current font; 0 without
// a port.
int16_t text_width_cstr(const char* text);
// Native width of `count` bytes from `start`; 0 for count 0 or without a native
// context.
int16_t text_width_range(const char* text, int16_t start, int16_t count);

enum : int16_t {
  text_justify_left = 1,
  text_justify_center = 2,
  text_justify_right = 3,
  text_justify_left_alt = 4,
};

// Renders `text` word-wrapped into `target` (a 32-bit buffer of at least rect's
// right x bottom), inside `rect` inset by margin / 2; 0, the copy's error, or -1
// when the text does not fit. `spare` is not used; `font_choice` picks the face.
int16_t text_render_gworld(GWorldPtr target, const char* text, const Rect* rect, int16_t margin,
                           int16_t justification, int16_t spare, int16_t font_choice);
