// Clipping the port and its native context together.
#include "shell/util/clip.h"

#include "platform/quickdraw/qdsurface.h"

// The old clip must be copied before ClipRect replaces it, and the native state saved before the
// intersection narrows it.
void clip_begin_rect(const Rect* rect, clip_saved* saved) {
  *saved = clip_saved{};
  saved->old_clip = NewRgn();
  if (saved->old_clip) GetClip(saved->old_clip);
  ClipRect(rect);
  CGrafPtr port;
  GetPort(&port);
  if (qd_dc* dc = qd_port_dc(port)) {
    saved->dc = dc;
    saved->dc_state = qd_dc_save(dc);
    saved->native_rect = *rect;
    qd_dc_intersect_clip(dc, *rect);
  }
}

// Pairs with one clip_begin_rect; the record is emptied at the end, so a second call does nothing.
void clip_end_rect(clip_saved* saved) {
  if (saved->old_clip) {
    SetClip(saved->old_clip);
    DisposeRgn(saved->old_clip);
  }
  if (saved->dc) qd_dc_restore(saved->dc, saved->dc_state);
  *saved = clip_saved{};
}
