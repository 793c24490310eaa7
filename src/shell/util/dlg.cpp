/*
 * Moves numbers and text between C strings and dialog items. A setter formats the number into a
 * local buffer, looks up the item's handle and stores the text through dlg_set_item_text_cstr; the
 * float getter takes the same path backwards. The toolbox wants length-prefixed strings, so the
 * conversion to and from Str255 is kept in the text functions.
 */
#include "shell/util/dlg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/toolbox/controls.h"
#include "shell/util/pstr.h"

void dlg_float2_text(float value, char* out) {
  // Works in whole hundredths, so the remainder tells how many decimals are needed: 2.5 becomes
  // 250.5, cut to 250, which divides by 10 and prints one decimal.
  long n = static_cast<long>(std::trunc((double(value) + 0.005) * 100.0));
  if (n % 100 == 0)
    std::snprintf(out, 256, "%ld", n / 100);
  else if (n % 10 == 0)
    std::snprintf(out, 256, "%.1f", double(n) * 0.01);
  else
    std::snprintf(out, 256, "%.2f", double(n) * 0.01);
}

void dlg_float5_text(float value, char* out) {
  // Nothing is added before the cut, unlike in dlg_float2_text. The tests below go from coarse to
  // fine and the first hit decides: 2.5 gives 250000, divisible by 10000, hence one decimal.
  long n = static_cast<long>(std::trunc(double(value) * 100000.0));
  const double v = double(n) * 0.00001;
  if (n % 100000 == 0)
    std::snprintf(out, 256, "%ld", static_cast<long>(std::trunc(double(value))));
  else if (n % 10000 == 0)
    std::snprintf(out, 256, "%.1f", v);
  else if (n % 1000 == 0)
    std::snprintf(out, 256, "%.2f", v);
  else if (n % 100 == 0)
    std::snprintf(out, 256, "%.3f", v);
  else if (n % 10 == 0)
    std::snprintf(out, 256, "%.4f", v);
  else
    std::snprintf(out, 256, "%.5f", v);
}

float dlg_text_float(const char* text) {
  if (!text) return 0;
  return static_cast<float>(std::strtod(text, nullptr));
}

Handle dlg_get_item_handle(DialogPtr dialog, SInt16 item) {
  Handle handle = nullptr;
  GetDialogItem(dialog, item, nullptr, &handle, nullptr);
  return handle;
}

SInt16 dlg_get_item_value(DialogPtr dialog, SInt16 item) {
  SInt16 type = 0;
  Handle handle = nullptr;
  GetDialogItem(dialog, item, &type, &handle, nullptr);
  // The type is a set of flags that may include the disabled bit, so it is masked and not
  // compared. The cast below is valid only for a control's handle.
  if (!handle || !(type & ctrlItem)) return -1;
  return GetControlValue(reinterpret_cast<ControlHandle>(handle));
}

void dlg_get_item_float(DialogPtr dialog, SInt16 item, float* value) {
  if (!value) return;
  char text[256];
  dlg_get_item_text_cstr(dlg_get_item_handle(dialog, item), text);
  *value = dlg_text_float(text);
}

void dlg_set_item_float2(DialogPtr dialog, SInt16 item, float value) {
  char text[256];
  dlg_float2_text(value, text);
  dlg_set_item_text_cstr(dlg_get_item_handle(dialog, item), text);
}

void dlg_set_item_float5(DialogPtr dialog, SInt16 item, float value) {
  char text[256];
  dlg_float5_text(value, text);
  dlg_set_item_text_cstr(dlg_get_item_handle(dialog, item), text);
}

void dlg_get_item_text_cstr(Handle item, char* text) {
  if (!text) return;
  Str255 s;
  GetDialogItemText(item, s);
  pstr_get(s, text);
}

void dlg_set_item_text_cstr(Handle item, const char* text) {
  Str255 s;
  pstr_set(s, text ? text : "");
  SetDialogItemText(item, s);
}

void dlg_param_text(const char* t0, const char* t1, const char* t2, const char* t3) {
  Str255 s[4];
  const char* texts[] = {t0, t1, t2, t3};
  // All four strings are passed on each call, so no text from an earlier call lingers.
  for (int i = 0; i < 4; ++i) pstr_set(s[i], texts[i] ? texts[i] : "");
  ParamText(s[0], s[1], s[2], s[3]);
}
