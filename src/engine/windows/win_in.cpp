// The Source window's model.
#include "engine/windows/win_in.h"

#include <algorithm>
#include <cstring>

#include "engine/batch.h"
#include "shell/winlayer/generic_window.h"

win_in_record g_win_in;
win_in_source_facts g_win_in_source{nullptr, 0, 0, false, false, false, false};
win_in_panels g_win_in_panels{true, false};

namespace {

constexpr SInt16 kMinWidth = 340;
constexpr SInt16 kMargin = 8;

void win_in_update_proc() {}

// The batch item whose source is open; -1 when none.
SInt16 open_item() {
  SInt16 id = g_batch.curr_res_id;
  return id ? batch_find_entry(id) : SInt16(-1);
}

}  // namespace

void win_in_init() {
  std::memset(&g_win_in, 0, sizeof g_win_in);
  g_win_in.movie_drawn_proc = winin_mov_action;
}

SInt16 win_in_create() {
  WindowPtr w = generic_window_open(1, kDescriptorSource, false, win_in_update_proc, win_in_dispose);
  if (!w) return -1;
  g_win_in.closing = 0;
  g_win_in.window = w;
  return 0;
}

SInt16 win_in_show() {
  if (!g_win_in.window) {
    SInt16 e = win_in_create();
    g_win_in.last_drawn_time = -1;
    return e;
  }
  SelectReferencedWindow(g_win_in.window);
  ShowReferencedWindow(g_win_in.window);
  if (g_win_in.controller)
    for (int i = 0; i < 3; ++i) MoviesTask(nullptr, 0);
  return 0;
}

void win_in_dispose() {
  if (!g_win_in.window || g_win_in.closing) return;
  g_win_in.closing = 1;
  if (g_win_in.controller) {
    // The item remembers where the source was left.
    batch_put_source_time(open_item(), MCGetCurrentTime(g_win_in.controller, nullptr));
    MCDoAction(g_win_in.controller, mcActionPlay, nullptr);
    DisposeMovieController(g_win_in.controller);
    g_win_in.controller = nullptr;
  }
  generic_window_dispose(g_win_in.window);
  g_win_in.window = nullptr;
  g_win_in.closing = 0;
}

SInt16 win_in_add_qtc() {
  Movie m = g_win_in_source.movie;
  if (!m || g_win_in.controller) return -1;
  SetMovieGWorld(m, g_win_in.window, nullptr);
  if (OSErr e = GetMoviesError()) return e;
  Rect r;
  GetMovieBox(m, &r);
  r = Rect{0, 0, SInt16(r.bottom - r.top), SInt16(r.right - r.left)};
  if (r.right == 0) r.right = kMinWidth;  // no visual media: the bar alone
  if (r.right < kMinWidth) {
    SInt16 dx = SInt16((kMinWidth - r.right) / 2);
    r.left = SInt16(r.left + dx);
    r.right = SInt16(r.right + dx);
  }
  g_win_in.movie_rect = r;
  g_win_in.controller = NewMovieController(m, &r, mcTopLeftMovie);
  if (!g_win_in.controller) return GetMoviesError() ? GetMoviesError() : OSErr(-1);
  if (g_win_in_source.avi_reader) MCSetControllerAttached(g_win_in.controller, false);
  if (MCDoAction(g_win_in.controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(intptr_t(1))) ||
      MCEnableEditing(g_win_in.controller, false))
    return -1;
  SetMovieDrawingCompleteProc(m, 0, g_win_in.movie_drawn_proc, long(reinterpret_cast<intptr_t>(m)));
  g_win_in.marquee_phase = 0;
  SInt32 remembered = 0;
  if (batch_get_source_time(open_item(), &remembered) == noErr) {
    TimeRecord t{remembered, GetMovieTimeScale(m), nullptr};
    MCDoAction(g_win_in.controller, mcActionGoToTime, &t);
  }
  g_win_in.last_controller_time = 0;
  return 0;
}

void win_in_resize() {
  win_in_record& w = g_win_in;
  w.drate_top = SInt16(w.movie_rect.bottom + 21);
  w.drate_height = !g_win_in_source.has_video ? 0 : g_win_in_panels.drate_open ? 147 : 20;
  w.info_top = SInt16(w.drate_top + w.drate_height);
  SInt16 info_height = g_win_in_panels.info_open ? 95 : 20;
  SInt16 width = std::max<SInt16>(SInt16(w.movie_rect.right - w.movie_rect.left + 16), kMinWidth);
  w.drate_twist_rect = Rect{w.drate_top, kMargin, SInt16(w.drate_top + 18), 26};
  w.info_twist_rect = Rect{w.info_top, kMargin, SInt16(w.info_top + 18), 26};
  w.content_width = width;
  w.content_height = g_win_in_source.still ? SInt16(w.drate_top + 73) : SInt16(w.info_top + info_height + kMargin);
}

bool win_in_frame_rect(SInt16 item, Rect* out) {
  float factor;
  switch (item) {
    case 7: factor = 0.5f; break;
    case 8: factor = 1.0f; break;
    case 9: factor = 2.0f; break;
    default: return false;
  }
  if (!g_win_in_source.has_visual) factor = 1.0f;
  float w = float(g_win_in_source.width) * factor, h = float(g_win_in_source.height) * factor;
  if (!g_win_in_source.has_visual && w < 340) w = 340;
  if (h < 16) h = 16;
  Rect r{0, 0, SInt16(h), SInt16(w)};
  SInt16 W = SInt16(r.right - r.left + 16);
  if (g_win_in_source.has_visual && W < kMinWidth) W = kMinWidth;
  SInt16 dx = SInt16((float(W) - w) * 0.5f);
  *out = Rect{SInt16(r.top + 8), SInt16(r.left + dx), SInt16(r.bottom + 8), SInt16(r.right + dx)};
  return true;
}

void win_in_sv_size(SInt16 item) {
  if (!g_win_in.window) return;
  Rect r;
  if (!win_in_frame_rect(item, &r)) return;
  g_win_in.movie_rect = r;
  if (g_win_in.controller) {
    Rect bounds = r;
    bounds.bottom = SInt16(bounds.bottom + kControllerBarHeight);
    if (g_win_in_source.avi_reader) bounds.top = r.bottom;
    MCSetControllerBoundsRect(g_win_in.controller, &bounds);
  }
  win_in_resize();
  InvalWindowRect(g_win_in.window, &g_win_in.movie_rect);
}

void win_in_ti(WindowPtr) {
  g_win_in_panels.info_open = !g_win_in_panels.info_open;
  win_in_resize();
}

void win_in_tdr(WindowPtr) {
  g_win_in_panels.drate_open = !g_win_in_panels.drate_open;
  win_in_resize();
}

OSErr winin_mov_action(Movie movie, long) {
  if (movie != g_win_in_source.movie) return 0;
  return g_win_in.window ? 0 : -1;
}
