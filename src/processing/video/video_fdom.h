// Field dominance correction: the whole picture moved one row up or down, or the
// rows of each pair exchanged.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "processing/video/video_filters.h"

extern uint8_t* g_fdom_row;  // one row of the frame given at set-up

int16_t video_fdom_swap(GWorldPtr frame);
// rows: -1 moves the picture up one row, +1 down.
int16_t video_fdom_shift(GWorldPtr frame, int16_t rows);
