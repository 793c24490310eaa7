// The screens the windows are placed on.
#pragma once

#include "platform/toolbox/mactypes.h"

// The primary screen's width and height in pixels.
void screen_get_size(SInt32* width, SInt32* height);
