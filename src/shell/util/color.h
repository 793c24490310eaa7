// The program's fixed drawing colours and the background colour of port and
// native context together.
#pragma once

#include "platform/quickdraw/quickdraw.h"

// One of the program's colours (see color.cpp); any unknown index gives black.
const RGBColor* color_get_rgb(int16_t index);
// Background colour of the current port and of its native device context.
void color_set_back(const RGBColor* color);
