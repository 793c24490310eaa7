// A picture resource drawn into a new offscreen buffer.
#pragma once

#include "platform/quickdraw/quickdraw.h"

// When *buffer is null: makes a 16-bit buffer of the picture's size and draws
// 'PICT' picture_id into it. 0; the drawing or resource error; -1 when the picture
// or the pixels are missing (the buffer is disposed then). A buffer already made is
// left as it is and 0 answered.
int16_t pict_load_gworld(GWorldPtr* buffer, int16_t picture_id);
