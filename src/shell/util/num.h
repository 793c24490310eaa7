// Whole numbers as text.
#pragma once

#include "platform/toolbox/mactypes.h"

// The number as zero-terminated decimal text (at least 12 bytes).
void num_to_cstr(SInt32 number, char* out);
