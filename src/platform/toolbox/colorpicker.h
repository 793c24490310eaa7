// Color Picker Manager stand-in: the system's colour dialog.
#pragma once

#include "platform/toolbox/mactypes.h"

// Shows the colour dialog with the prompt and the initial colour; true with the
// chosen colour in `outColor`, false when cancelled (`outColor` untouched). `where`
// (0, 0) means the default place. Scripted answers: kind "color", matched on the
// prompt; a nonzero code chooses the colour of the answer's text ("#rrggbb").
Boolean GetColor(Point where, ConstStr255Param prompt, const RGBColor* inColor, RGBColor* outColor);
