/*
 * Converts each C string to a Str255 on the stack before calling the Toolbox, with a null title
 * treated as an empty one.
 */
#include "shell/winlayer/control_native.h"

#include "shell/util/pstr.h"

ControlHandle control_new_cstr(WindowPtr window, const Rect* bounds, const char* title,
                               Boolean visible, SInt16 value, SInt16 min, SInt16 max,
                               SInt16 proc_id, SInt32 refcon) {
  Str255 s;
  pstr_set(s, title ? title : "");
  return NewControl(window, bounds, s, visible, value, min, max, proc_id, refcon);
}

void control_set_title_cstr(ControlHandle control, const char* title) {
  // NewControl can return null, so titling nothing is allowed.
  if (!control) return;
  Str255 s;
  pstr_set(s, title ? title : "");
  SetControlTitle(control, s);
}
