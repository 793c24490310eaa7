// Colour depths as QuickTime depth numbers (1..32 colours, 33..40 greys) and the
// depth menu kept in g_media: menu positions, depths and their names.
#pragma once

#include <cstddef>

#include "engine/media.h"

// Position of `depth` in the menu; the last position when it is not there.
SInt16 media_depth_to_index(SInt16 depth);
// The depth at `position`; the last entry's depth past the end.
SInt16 media_index_to_depth(SInt16 position);
// The depth's name, long ("Thousands of colors") or short ("Thousands"), cut to
// `size` bytes with its zero; "" for a depth with no name. Nothing when `text` is
// null.
void media_depth_name(UInt8 long_form, SInt16 depth, char* text, size_t size);
