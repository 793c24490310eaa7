// Numbers in dialog items: the texts written into and read from number fields.
#pragma once

#include "platform/toolbox/dialogs.h"
#include "platform/toolbox/mactypes.h"

// `value` to the nearest hundredth with as few decimals as needed: 2.5 reads "2.5",
// 2.999 "3", 1.234 "1.23".
void dlg_float2_text(float value, char* out);

// `value` truncated to five decimals, with as few as needed; a value whose
// single-precision form lies just below a short decimal keeps all five (0.7 is held
// as 0.699999988 and reads "0.69999").
void dlg_float5_text(float value, char* out);

// The standard decimal conversion of a field's text; 0 when it holds no number.
float dlg_text_float(const char* text);

// Dialog items by number (from 1).

// The item's handle, null when the dialog has no such item.
Handle dlg_get_item_handle(DialogPtr dialog, SInt16 item);
// The value of the control that is the item; -1 when the item is no control.
SInt16 dlg_get_item_value(DialogPtr dialog, SInt16 item);
// The item's text as a number (0 when it holds none).
void dlg_get_item_float(DialogPtr dialog, SInt16 item, float* value);
// Write a number into the item's text with the fewest decimals (see above).
void dlg_set_item_float2(DialogPtr dialog, SInt16 item, float value);
void dlg_set_item_float5(DialogPtr dialog, SInt16 item, float value);

// A text item's text, zero-terminated (256 bytes; "" for no item).
void dlg_get_item_text_cstr(Handle item, char* text);
void dlg_set_item_text_cstr(Handle item, const char* text);

// The dialog parameter texts ^0 to ^3; a null text becomes empty.
void dlg_param_text(const char* t0, const char* t1, const char* t2, const char* t3);
