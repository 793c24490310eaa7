// Numbers in dialog items: the texts written into and read from number fields.
#pragma once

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
