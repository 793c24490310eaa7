// The program's own drawing routines: 3-D frames, pictures, the progress bar, the
// disclosure triangle, the XOR marquee, word-wrapped text and window fitting.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/windows.h"

void draw_frame_raised(const Rect* r);
void draw_frame_sunken(const Rect* r);
OSErr draw_pict_at(SInt16 id, SInt16 h, SInt16 v);
OSErr draw_pict_transparent(SInt16 id, SInt16 h, SInt16 v);
// `file` is an alias of an image file, or null for an erased rectangle.
OSErr draw_picture_file(Handle file, const Rect* r, CGrafPtr port);
void draw_progress_bar(const Rect* r, float fraction);
void draw_twist_icon(SInt16 h, SInt16 v, Boolean open);
void draw_marquee_rect(WindowPtr window, const Rect* r, SInt16 pattern);
void text_draw_wrapped(const char* text, const Rect* r);
float window_fit_scale(WindowPtr window, SInt16 base_height, const Rect* screen, const Rect* content);
void window_fit_screen_rect(WindowPtr window, Rect* out);
