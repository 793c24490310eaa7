// Clipping the current port and its native device context to a rectangle.
#pragma once

#include "platform/quickdraw/quickdraw.h"

struct qd_dc;

// What clip_begin_rect saved, for clip_end_rect: the port's old clip region, the
// native context (null when the port has none), the clip rectangle handed to it and
// the context's saved state.
struct clip_saved {
  RgnHandle old_clip = nullptr;
  qd_dc* dc = nullptr;
  Rect native_rect{};
  int dc_state = 0;
};

void clip_begin_rect(const Rect* rect, clip_saved* saved);
void clip_end_rect(clip_saved* saved);
