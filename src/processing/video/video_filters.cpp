// What the frame chain's filters share.
#include "processing/video/video_filters.h"

#include <algorithm>

#include "processing/video/gworld.h"

// On failure out is left unwritten, so callers must test the result first. An inverted active
// rectangle clamps to a size of 0, which makes the row loops do nothing.
bool vf_open(GWorldPtr frame, vf_frame* out, GWorldPtr area) {
  gworld_pixels p;
  if (!gworld_get_pixels(frame, &p) || p.depth != 32) return false;
  if (!area) area = frame;
  const Rect& port = frame->portRect;
  out->base = p.base;
  out->row_bytes = p.row_bytes;
  out->width = std::clamp<int>(gworld_get_width(area), 0, port.right - port.left);
  out->height = std::clamp<int>(gworld_get_height(area), 0, port.bottom - port.top);
  return true;
}
