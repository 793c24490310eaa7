// The crop marquee over the Source window's frame: drawing a new one, resizing it
// by a corner, moving it, the dash animation at idle and the cursor over the frame.
//
// While an action tracks the mouse the marquee is kept in window pixels relative
// to the frame's top-left; only its end turns it back into source pixels, held to
// the source, and hands it to the media layer and the batch item.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "backends/quicktime/export/qt_export.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_place.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/osutils.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/draw.h"
#include "shell/util/dec4.h"
#include "shell/winlayer/generic_window.h"

namespace {

constexpr UInt32 kStepTicks = 6;
constexpr SInt16 kGrabDistance = 8;
constexpr UInt8 kKeepProportions = 2;
constexpr UInt8 kSnapToFour = 4;

win_in_record& W() { return g_win_in; }
SInt16 src_w() { return g_win_in_source.width; }
SInt16 src_h() { return g_win_in_source.height; }
Rect full_source() { return Rect{0, 0, src_h(), src_w()}; }

bool crop_panel_on() { return setting_enabled(3, 1) != 0; }

// Window pixels per source pixel; 0 when the frame or the source has no width, in
// which case no marquee is drawn or tracked.
float scale() {
  const SInt16 frame_w = SInt16(W().movie_rect.right - W().movie_rect.left);
  if (src_w() <= 0 || frame_w <= 0) return 0;
  return float(frame_w) / float(src_w());
}

SInt16 trunc16(float v) { return SInt16(std::clamp(v, -32768.0f, 32767.0f)); }

// The crop (source pixels) in window pixels relative to the frame.
Rect crop_in_window(const Rect& crop, float f) {
  return Rect{trunc16(float(crop.top) * f), trunc16(float(crop.left) * f), trunc16(float(crop.bottom) * f),
              trunc16(float(crop.right) * f)};
}

Rect on_frame(Rect r) {
  OffsetRect(&r, W().movie_rect.left, W().movie_rect.top);
  return r;
}

void frame_at(const Rect& relative, SInt16 phase) {
  if (phase < 1) return;  // phase 0: nothing was drawn
  Rect r = on_frame(relative);
  draw_marquee_rect(W().window, &r, phase);
}

void next_phase() {
  if (++W().marquee_phase > 8) W().marquee_phase = 1;
}

// One animation step of the dashes of the marquee shown at `relative`.
void animate(const Rect& relative) {
  if (TickCount() < W().marquee_tick) return;
  W().marquee_tick = TickCount() + kStepTicks;
  frame_at(relative, W().marquee_phase);
  next_phase();
  frame_at(relative, W().marquee_phase);
}

void show_size(const Rect& m, float f) {
  char text[100];
  std::snprintf(text, sizeof text, "Cropped area: %ld x %ld",
                long(trunc16(float(m.right) / f) - trunc16(float(m.left) / f)),
                long(trunc16(float(m.bottom) / f) - trunc16(float(m.top) / f)));
  win_process_set_status(text);
}

Point mouse_in_frame() {
  Point q{};
  GetMouse(&q);
  return q;
}

// The 6 x 6 squares around the corners of `m` inset by 4, in the order they are
// looked at: bottom-right, top-right, bottom-left, top-left.
void handle_squares(const Rect& m, Rect out[4]) {
  Rect inner = m;
  InsetRect(&inner, 4, 4);
  const Point corners[] = {{inner.bottom, inner.right}, {inner.top, inner.right},
                           {inner.bottom, inner.left}, {inner.top, inner.left}};
  for (int i = 0; i < 4; ++i)
    out[i] = Rect{SInt16(corners[i].v - 3), SInt16(corners[i].h - 3), SInt16(corners[i].v + 3),
                  SInt16(corners[i].h + 3)};
}

// The end of every action: the crop in source pixels reaches the media layer, the
// video chain and the open batch item.
void finish(const Rect& m, float f) {
  win_in_eoc();
  g_crop_rect = win_in_marquee_to_source(m, f, Point{src_h(), src_w()});
  g_media.crop_rect = g_crop_rect;
  g_vid_job.manual_crop = g_crop_rect;
  settings_write_manual_crop_rect();
}

// What every action starts with: its window and a usable scale, an empty status
// line and the dashes from phase 1.
bool begin_action(WindowPtr window, float* f) {
  *f = scale();
  if (!window || window != W().window || *f <= 0) return false;
  win_process_set_status("");
  W().marquee_phase = 1;
  return true;
}

// The tracking loop and the ending shared by a new marquee and a resize.
void track(const Point a, Rect shown, float f) {
  win_in_record& w = W();
  const UInt8 constraint = g_curr_setting.crop_constraint();
  const SInt16 mw = win_in_marquee_step(f, constraint);
  const float r = win_in_marqrat();
  const SInt16 Wf = SInt16(w.movie_rect.right - w.movie_rect.left);
  const SInt16 Hf = SInt16(w.movie_rect.bottom - w.movie_rect.top);
  Rect accepted{0, 0, 0, 0};
  Point last{-32768, -32768};
  while (StillDown()) {
    const Point q = mouse_in_frame();
    if (q.h == last.h && q.v == last.v) {
      animate(shown);
      continue;
    }
    frame_at(shown, w.marquee_phase);
    const Point rel{SInt16(q.v - w.movie_rect.top), SInt16(q.h - w.movie_rect.left)};
    Rect next{};
    if (!win_in_marquee_track(a, rel, Wf, Hf, constraint, r, mw, &next)) {
      shown = accepted;
    } else {
      shown = next;
      if (!EqualRect(&shown, &accepted)) {
        accepted = shown;
        show_size(shown, f);
      }
    }
    frame_at(shown, w.marquee_phase);
    last = q;
  }
  if (shown.right - shown.left < mw && shown.bottom - shown.top < mw) {
    frame_at(shown, w.marquee_phase);
    w.marquee_phase = 0;
    shown = Rect{0, 0, 0, 0};
  }
  finish(shown, f);
}

}  // namespace

SInt16 win_in_marquee_step(float f, UInt8 constraint) {
  const SInt16 m = (constraint & kSnapToFour) ? 4 : 1;
  return std::max<SInt16>(1, trunc16(float(m) * f));
}

bool win_in_marquee_track(Point a, Point q, SInt16 Wf, SInt16 Hf, UInt8 constraint, float r, SInt16 mw,
                          Rect* out) {
  if (mw < 1) mw = 1;
  SInt32 h = std::clamp<SInt32>(q.h, 0, Wf), v = std::clamp<SInt32>(q.v, 0, Hf);
  SInt32 left = 0, right = 0, top = 0, bottom = 0;
  // The moved edge grows to the next multiple while it stays in the frame, else the
  // size shrinks to the multiple below.
  auto snap = [mw](SInt32 x, SInt32 anchor, SInt32 limit, SInt32* low, SInt32* high) {
    if (x < anchor) {
      const SInt32 d = (anchor - x) % mw;
      if (d) x = x - (mw - d) > 0 ? x - (mw - d) : x + d;
      *low = x;
      *high = anchor;
    } else {
      const SInt32 d = (x - anchor) % mw;
      if (d) x = x + (mw - d) <= limit ? x + (mw - d) : x - d;
      *low = anchor;
      *high = x;
    }
    return x;
  };
  if (constraint & kSnapToFour) {
    h = snap(h, a.h, Wf, &left, &right);
    v = snap(v, a.v, Hf, &top, &bottom);
  }
  if (constraint & kKeepProportions) {
    left = std::min<SInt32>(h, a.h);
    right = std::max<SInt32>(h, a.h);
    SInt32 n = SInt32(float(right - left) * r);
    if ((constraint & kSnapToFour) && n % mw != 0) n += mw - n % mw;
    if (v > a.v) {
      top = a.v;
      bottom = a.v + n;
    } else {
      bottom = a.v;
      top = a.v - n;
    }
  } else if (!(constraint & kSnapToFour)) {
    left = std::min<SInt32>(h, a.h);
    right = std::max<SInt32>(h, a.h);
    top = std::min<SInt32>(v, a.v);
    bottom = std::max<SInt32>(v, a.v);
  }
  if (top < 0 || bottom > Hf) return false;
  *out = Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
  return true;
}

Rect win_in_marquee_moved(Rect m, SInt16 dh, SInt16 dv, SInt16 Wf, SInt16 Hf) {
  const SInt32 room_right = std::max<SInt32>(0, Wf - m.right), room_left = std::max<SInt32>(0, m.left);
  const SInt32 room_below = std::max<SInt32>(0, Hf - m.bottom), room_above = std::max<SInt32>(0, m.top);
  const SInt32 x = dh > 0 ? std::min<SInt32>(dh, room_right) : -std::min<SInt32>(-SInt32(dh), room_left);
  const SInt32 y = dv > 0 ? std::min<SInt32>(dv, room_below) : -std::min<SInt32>(-SInt32(dv), room_above);
  OffsetRect(&m, SInt16(x), SInt16(y));
  return m;
}

Rect win_in_marquee_to_source(Rect m, float f, Point src) {
  const Rect full{0, 0, src.v, src.h};
  if (!(f > 0)) return full;
  auto back = [f](SInt16 e, SInt16 limit) { return std::clamp<SInt16>(trunc16(float(e) / f), 0, limit); };
  Rect r{back(m.top, src.v), back(m.left, src.h), back(m.bottom, src.v), back(m.right, src.h)};
  if (r.bottom <= r.top || r.right <= r.left) return full;
  return r;
}

float win_in_marqrat() {
  const setting_record& s = g_curr_setting;
  float r;
  if (s.size_mode() == 1 || !setting_enabled(3, 2)) {
    r = src_w() != 0 ? float(src_h()) / float(src_w()) : 1.0f;
  } else {
    Point display{};
    vid_get_display_size(&s, &display);
    r = display.h != 0 ? float(display.v) / float(display.h) : 1.0f;
  }
  if (qt_export_is_mpeg(&s) && s.mpeg_version() == 2) {
    switch (s.display_aspect()) {
      case 2: r = 0.75f; break;
      case 3: r = 0.5625f; break;
      case 4: r = 0.45248869f; break;
      default: break;
    }
  } else {
    r *= dec4_to_float(dec4(s.pixel_aspect()));
  }
  return r == 0.0f ? 1.0f : r;
}

SInt16 win_in_marquee_action_at(Point p) {
  const win_in_record& w = W();
  const float f = scale();
  if (f <= 0 || !PtInRect(p, &w.movie_rect)) return kMarqueeNone;
  const Rect full = full_source();
  if (EqualRect(&g_crop_rect, &full)) return kMarqueeNew;
  const Rect m = on_frame(crop_in_window(g_crop_rect, f));
  if (win_in_marquee_handle_at(m, p)) return kMarqueeResize;
  return PtInRect(p, &m) ? kMarqueeMove : kMarqueeNew;
}

Boolean win_in_marquee_handle_at(const Rect& m, Point p) {
  Rect squares[4];
  handle_squares(m, squares);
  for (const Rect& square : squares)
    if (PtInRect(p, &square)) return 1;
  return 0;
}

void win_in_marqdrag(WindowPtr window, Point p) {
  win_in_record& w = W();
  float f = 0;
  if (!PtInRect(p, &w.movie_rect) || !begin_action(window, &f)) return;
  win_place_port port(w.window);
  const Point a{SInt16(p.v - w.movie_rect.top), SInt16(p.h - w.movie_rect.left)};
  const Rect empty{a.v, a.h, a.v, a.h};
  frame_at(empty, w.marquee_phase);
  track(a, empty, f);
}

void win_in_marqgrow(WindowPtr window, Point p) {
  win_in_record& w = W();
  float f = 0;
  if (!begin_action(window, &f)) return;
  win_place_port port(w.window);
  const Rect m = crop_in_window(g_crop_rect, f);
  const Point c{SInt16(p.v - w.movie_rect.top), SInt16(p.h - w.movie_rect.left)};
  // The corner under the mouse follows it; the opposite one stays.
  const Point a{std::abs(m.top - c.v) < kGrabDistance ? m.bottom : m.top,
                std::abs(m.left - c.h) < kGrabDistance ? m.right : m.left};
  track(a, m, f);
}

void win_in_marqmove(WindowPtr window, Point p) {
  win_in_record& w = W();
  float f = 0;
  if (!begin_action(window, &f)) return;
  win_place_port port(w.window);
  Rect m = crop_in_window(g_crop_rect, f);
  const SInt16 Wf = SInt16(w.movie_rect.right - w.movie_rect.left);
  const SInt16 Hf = SInt16(w.movie_rect.bottom - w.movie_rect.top);
  Point last = p;
  while (StillDown()) {
    const Point q = mouse_in_frame();
    if (q.h == last.h && q.v == last.v) {
      animate(m);
      continue;
    }
    frame_at(m, w.marquee_phase);
    m = win_in_marquee_moved(m, SInt16(q.h - last.h), SInt16(q.v - last.v), Wf, Hf);
    show_size(m, f);
    frame_at(m, w.marquee_phase);
    last = q;
  }
  finish(m, f);
}

void win_in_idle_marquee() {
  win_in_record& w = W();
  if (!w.window || !g_win_in_source.has_visual || !crop_panel_on()) return;
  if (g_crop_rect.right - g_crop_rect.left >= src_w() && g_crop_rect.bottom - g_crop_rect.top >= src_h()) return;
  const float f = scale();
  if (f <= 0 || TickCount() < w.marquee_tick) return;
  win_place_port port(w.window);
  const Rect m = crop_in_window(g_crop_rect, f);
  animate(m);
  win_in_paint_handles(on_frame(m));
}

void win_in_paint_handles(const Rect& m) {
  if (!W().window) return;
  win_place_port port(W().window);
  RGBColor saved{};
  GetForeColor(&saved);
  const RGBColor green{0, 65535, 0};
  RGBForeColor(&green);
  Rect squares[4];
  handle_squares(m, squares);
  for (const Rect& square : squares) PaintRect(&square);
  RGBForeColor(&saved);
}

Boolean win_in_marquee_allowed() {
  return g_curr_setting.crop_mode() == 1 && crop_panel_on() && process_get_state() == kProcessIdle &&
         src_h() != 0;
}

namespace {
// The mouse over the croppable frame, in the Source window's coordinates.
bool mouse_over_frame(Point* local) {
  win_in_record& w = W();
  if (!w.window || !g_win_in_source.has_visual || FrontDocumentWindow() != w.window || !crop_panel_on() ||
      g_curr_setting.crop_mode() != 1)
    return false;
  win_place_port port(w.window);
  GetMouse(local);
  Rect visible = win_place_content(w.window);
  Rect area{};
  SectRect(&w.movie_rect, &visible, &area);
  return PtInRect(*local, &area);
}
}  // namespace

Boolean win_in_cr() {
  Point p{};
  return mouse_over_frame(&p) ? 1 : 0;
}

SInt16 win_in_fwc() {
  Point p{};
  if (!mouse_over_frame(&p)) return 0;
  const Rect full = full_source();
  const float f = scale();
  if (EqualRect(&g_crop_rect, &full) || f <= 0) return 2;
  const Rect m = on_frame(crop_in_window(g_crop_rect, f));
  if (!PtInRect(p, &m)) return 2;
  return win_in_marquee_handle_at(m, p) ? 1005 : 1006;
}
