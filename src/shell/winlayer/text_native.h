// Text through the native drawing context of the current port.
#pragma once

#include "platform/toolbox/mactypes.h"

// Selects one of the shared fonts into the current port's native context: for a
// port text size of 8 to 11 the 12-pixel font (bold when the style word holds
// 0x200), for any other size the 14-pixel bold font.
void text_set_font(SInt16 style);

// Draws the text at the pen of the current port's native context; nothing without
// one.
void text_draw_cstr(const char* text);
// The first `count` characters (up to 255).
void text_draw_chars(const char* text, SInt16 count);
