#include "shell/util/menu.h"

SInt16 menu_debug_none(SInt16) { return 0; }
