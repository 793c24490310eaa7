// The MPEG export component's options as the program names them.
#pragma once

#include "platform/toolbox/mactypes.h"

// The display aspect of items 1 to 4 of its menu ("4:3 (NTSC/PAL)"); any other
// item gives the first, "1.0 (Square pixels)". `out` holds 32 bytes.
void qtx_mpeg_display_aspect_name(SInt16 item, char* out);
