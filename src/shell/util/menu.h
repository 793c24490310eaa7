// Menu helpers shared by the menu modules.
#pragma once

#include "platform/toolbox/mactypes.h"

// The handler of the Macintosh menu 136, which has nothing to do here; 0.
SInt16 menu_debug_none(SInt16 item);
