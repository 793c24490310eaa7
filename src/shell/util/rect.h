// Rectangle helpers on the current port.
#pragma once

#include "platform/quickdraw/quickdraw.h"

// Converts both corners from the current port's local to global coordinates.
void rect_local_to_global(Rect* rect);
