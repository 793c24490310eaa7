// The font of the current port, as the control table chooses it.
#pragma once

#include "platform/toolbox/mactypes.h"

// The current port's font family by kind: 3 for kinds 0 and 3, 21 for 21, 22 for
// 22, the application font (1) for any other kind.
void text_set_font_family(SInt16 kind);

// The current port's text size in points.
void text_set_size(SInt16 points);
