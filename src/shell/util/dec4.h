// Decimal numbers stored as integers in units of 1/10000 (29.97 is 299700), and
// their conversions to and from 16.16 fixed point, floats and text.
#pragma once

#include "platform/toolbox/mactypes.h"

using dec4 = SInt32;

constexpr dec4 kDec4One = 10000;

SInt32 dec4_to_int(dec4 v);
float dec4_to_float(dec4 v);
Fixed dec4_to_fixed(dec4 v);
dec4 float_to_dec4(float f);
dec4 int_to_dec4(SInt32 i);
dec4 fixed_to_dec4(Fixed x);

// Shortest text with up to four decimals (299700 is "29.97", 300000 "30"); a
// negative value is written with its sign. `out` holds at least 16 bytes.
void dec4_to_text(dec4 v, char* out);
// Reads what dec4_to_text writes, digit by digit so that no float rounding creeps
// in; a text with no number gives 0.
dec4 text_to_dec4(const char* text);
