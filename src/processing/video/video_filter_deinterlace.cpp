// Deinterlace: the methods, which inverse telecine also calls.
#include <algorithm>
#include <cstring>

#include "processing/video/gworld.h"
#include "processing/video/video_deinterlace.h"
#include "shell/trace.h"

namespace {

// Both frames' pixels, sized by the destination and bounded by the source too.
bool open_pair(GWorldPtr source, GWorldPtr destination, vf_frame* s, vf_frame* d) {
  // The source is opened with the destination's active area, and both then take the smaller size,
  // so the callers can use one width and height for either frame.
  if (!vf_open(destination, d) || !vf_open(source, s, destination)) return false;
  d->width = s->width = std::min(s->width, d->width);
  d->height = s->height = std::min(s->height, d->height);
  return true;
}

}  // namespace

int16_t video_filter_deinterlace_blend(GWorldPtr source, GWorldPtr destination) {
  vf_frame s, d;
  if (!open_pair(source, destination, &s, &d)) return 0;
  trace_msg("video_filter_deinterlace_remove");
  // The first and last rows stand in for their own missing neighbour. Each term is shifted before
  // the sum, so a byte cannot overflow: 255 gives 127 + 63 + 63 = 253, and 100 between 40 and 80
  // gives 50 + 10 + 20 = 80.
  for (int y = 0; y < d.height; ++y) {
    const uint8_t* up = s.row(y > 0 ? y - 1 : y);
    const uint8_t* p = s.row(y);
    const uint8_t* dn = s.row(y + 1 < d.height ? y + 1 : y);
    uint8_t* o = d.row(y);
    for (int i = 0; i < d.width * 4; i += 4) {
      o[i] = 0;
      for (int k = 1; k < 4; ++k)
        o[i + k] = uint8_t((p[i + k] >> 1) + (up[i + k] >> 2) + (dn[i + k] >> 2));
    }
  }
  return 0;
}

int16_t video_filter_deinterlace_remove(GWorldPtr source, GWorldPtr destination, bool keep_even) {
  vf_frame s, d;
  if (!open_pair(source, destination, &s, &d)) return 0;
  trace_msg("video_filter_deinterlace_remove");
  size_t bytes = size_t(d.width) * 4;
  for (int y = 0; y < d.height; ++y) {
    bool even = y % 2 == 0;
    // The first and last rows lack a neighbour on one side, so they are copied even when they
    // belong to the dropped field. This also keeps the reads at y - 1 and y + 1 inside the frame.
    if (even == keep_even || y == 0 || y == d.height - 1) {
      std::memcpy(d.row(y), s.row(y), bytes);
      continue;
    }
    const uint8_t* up = s.row(y - 1);
    const uint8_t* dn = s.row(y + 1);
    uint8_t* o = d.row(y);
    for (size_t i = 0; i < bytes; i += 4) {
      o[i] = 0;
      for (int k = 1; k < 4; ++k) o[i + k] = uint8_t((up[i + k] + dn[i + k]) >> 1);
    }
  }
  return 0;
}

int16_t vfd_rem_half(GWorldPtr source, GWorldPtr destination, bool keep_even) {
  vf_frame s, d;
  if (!open_pair(source, destination, &s, &d)) return 0;
  trace_msg("vfd_rem_half");
  // An odd height loses its last row: 481 rows give 240.
  int n = d.height / 2;
  for (int i = 0; i < n; ++i)
    std::memcpy(d.row(i), s.row(2 * i + (keep_even ? 0 : 1)), size_t(d.width) * 4);
  // The destination's active rectangle shrinks to the rows written; below them its buffer still
  // holds old content.
  Rect half{0, 0, int16_t(n), int16_t(d.width)};
  gworld_set_rect(destination, &half);
  return 0;
}
