// Deinterlace: a vertical 1-2-1 blend, or one field kept and the other rebuilt
// (at full height, or at half height for the scaler to stretch). Inverse telecine
// works on the reading side; this module only starts and ends it.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "processing/video/video_filters.h"

int16_t video_filter_deinterlace_blend(GWorldPtr source, GWorldPtr destination);
int16_t video_filter_deinterlace_remove(GWorldPtr source, GWorldPtr destination, bool keep_even);
int16_t vfd_rem_half(GWorldPtr source, GWorldPtr destination, bool keep_even);
