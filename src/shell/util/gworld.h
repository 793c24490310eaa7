// Pixel converters between offscreen buffers (the rest of the family lives with the
// video code).
#pragma once

#include "platform/quickdraw/quickdraw.h"

// Copies the source's picture (its port rectangle's size) into the destination
// upside down, with the four bytes of every pixel in reverse order; both are walked
// at the source's row bytes. 0; -1 for a null argument or a buffer without pixels.
int16_t gworld_flip_swap(GWorldPtr source, GWorldPtr destination);
