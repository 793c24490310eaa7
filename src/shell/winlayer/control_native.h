// Toolbox controls made and titled with zero-terminated texts.
#pragma once

#include "platform/toolbox/controls.h"

// The Toolbox's new-control call with `title` as a length-prefixed string (cut at
// 255 characters); the control, or null.
ControlHandle control_new_cstr(WindowPtr window, const Rect* bounds, const char* title,
                               Boolean visible, SInt16 value, SInt16 min, SInt16 max,
                               SInt16 proc_id, SInt32 refcon);
void control_set_title_cstr(ControlHandle control, const char* title);
