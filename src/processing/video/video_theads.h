// The static mask: the white areas of a mask picture show a background frozen at
// the source's first frame, the black areas the live frame, greys a mix.
#pragma once

#include <cstdint>

#include "processing/video/video_filters.h"

// Error texts of the mask's set-up.
enum : int16_t {
  kErrTextMaskAlias = 2218,
  kErrTextMaskFrame = 2220,
  kErrTextMaskLoad = 2221,
  kErrTextMaskBackground = 2222,
};

// 0; -1 when the mask is not active, has no picture or there is no current frame;
// -999 after a reported failure; the drawing's failure (a mask that cannot be
// drawn would freeze the whole picture).
int16_t video_theads_load_mask();
