// Drawing movie frames into ports and pictures through QuickDraw.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/quickdraw/qdpict.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/memory.h"

namespace {

// A 32-bit frame of the movie's box at `t`, with a pixel map over it.
struct frame_pixels {
  std::vector<uint8_t> bytes;
  PixMap pm{};
};

OSErr render(Movie m, TimeValue t, frame_pixels* f, Rect* box) {
  GetMovieBox(m, box);
  int w = box->right - box->left, h = box->bottom - box->top;
  if (w <= 0 || h <= 0 || qd_picture_too_large(w, h)) return invalidRect;
  f->bytes.assign(size_t(w) * h * 4, 0);
  OSErr e = movie_draw_frame(m, t, argb_surface{f->bytes.data(), w, h, w * 4});
  if (e) return e;
  // The program's own 32-bit pixels carry alpha 0.
  for (size_t i = 0; i < f->bytes.size(); i += 4) f->bytes[i] = 0;
  f->pm.baseAddr = reinterpret_cast<Ptr>(f->bytes.data());
  f->pm.rowBytes = int16_t(0x8000 | (w * 4));
  f->pm.bounds = Rect{0, 0, int16_t(h), int16_t(w)};
  f->pm.hRes = f->pm.vRes = 72 << 16;
  f->pm.pixelType = 16;
  f->pm.pixelSize = 32;
  f->pm.cmpCount = 3;
  f->pm.cmpSize = 8;
  return noErr;
}

OSErr draw_into_port(Movie m) {
  // Made once and kept: the windows draw their movies at every step of a job.
  thread_local frame_pixels f;
  Rect box;
  // At its end a movie shows its last frame, as it does while that frame plays.
  TimeValue t = m->current_time;
  const TimeValue end = GetMovieDuration(m);
  if (end > 0 && t >= end) t = end - 1;
  OSErr e = render(m, t, &f, &box);
  if (e) return e;
  CGrafPtr saved;
  GDHandle saved_dev;
  GetGWorld(&saved, &saved_dev);
  SetGWorld(m->port, m->device);
  CopyBits(&f.pm, GetPortBitMapForCopyBits(m->port), &f.pm.bounds, &box, srcCopy, nullptr);
  SetGWorld(saved, saved_dev);
  m->drawn_time = m->current_time;
  if (m->drawn_proc) m->drawn_proc(m, m->drawn_ref);
  return noErr;
}

}  // namespace

OSErr UpdateMovie(Movie m) {
  if (!m) return invalidMovie;
  if (!m->port) return noErr;
  OSErr e = draw_into_port(m);
  movie_set_error(e);
  return e;
}

void MoviesTask(Movie m, int32_t) {
  // Movies draw when their time has moved since they last drew.
  auto task = [](Movie mv) {
    if (mv->active && mv->port && mv->drawn_time != mv->current_time) draw_into_port(mv);
  };
  if (m) {
    task(m);
    return;
  }
  for (Movie mv : movie_all()) task(mv);
}

PicHandle GetMoviePict(Movie m, TimeValue t) {
  if (!m) {
    movie_set_error(invalidMovie);
    return nullptr;
  }
  frame_pixels f;
  Rect box;
  OSErr e = render(m, t, &f, &box);
  if (e) {
    movie_set_error(e);
    return nullptr;
  }
  std::vector<uint8_t> pict;
  if (!qd_pict_from_pixmap(&f.pm, &pict)) {
    movie_set_error(memFullErr);
    return nullptr;
  }
  Handle h = NewHandle(Size(pict.size()));
  if (!h) {
    movie_set_error(memFullErr);
    return nullptr;
  }
  std::memcpy(*h, pict.data(), pict.size());
  movie_set_error(noErr);
  return h;
}
