// What the program asks of the drawing system as a whole.
#pragma once

#include "platform/toolbox/mactypes.h"

// The drawing system's version: 0x230 (sliders draw offscreen from 0x220 on).
SInt32 qd_version();
