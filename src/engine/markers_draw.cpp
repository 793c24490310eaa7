// The in/out bar under the Source controller's slider, the frame strip of the
// data-rate panel and the Set In/Out By Time dialog.
#include <cstring>

#include "engine/markers.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_place.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/toolbox/osutils.h"
#include "processing/video/gworld.h"
#include "shell/prefs.h"
#include "shell/util/clip.h"
#include "shell/util/color.h"
#include "shell/util/str.h"
#include "shell/winlayer/winshell.h"

namespace {

// Draws the in and out points and keyframes of the open source, and lets the user type the two
// points as time codes. The bar under the slider scales the points to the movie's duration, while
// the strip gives each frame four pixels around the current one. Both read g_markers and draw
// nothing while a job is busy. The dialog hands back parsed times, which are range-checked before
// markers_set_point stores them.
Movie source_movie() { return g_win_in.controller ? g_win_in_source.movie : nullptr; }

void paint(const Rect& r, const RGBColor& c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  RGBForeColor(&c);
  PaintRect(&r);
}


// The icon is loaded for one drawing and disposed of here; an icon that cannot be loaded is
// skipped.
void plot_icon(SInt16 id, const Rect& r) {
  CIconHandle icon = GetCIcon(id);
  if (!icon) return;
  PlotCIcon(&r, icon);
  DisposeCIcon(icon);
}

}  // namespace

bool markers_inout_rects(const Rect& slider, int32_t duration, Rect rects[3]) {
  const SInt16 width = SInt16(slider.right - slider.left);
  // A movie without duration (nothing to select) or a slider without width has
  // no bar.
  if (duration <= 0 || width <= 0) return false;
  // A slider from 20 with width 200 and a duration of 1000 puts an in point of 250 at 70 and an
  // out point of 750 at 170. Fractions of a pixel are cut off.
  const SInt16 x_in = SInt16(slider.left + SInt16(double(g_markers.in_point) / double(duration) * width));
  const SInt16 x_out = SInt16(slider.left + SInt16(double(g_markers.out_point) / double(duration) * width));
  const SInt16 top = slider.bottom, bottom = SInt16(slider.bottom + 3);
  rects[0] = Rect{top, x_in, bottom, x_out};
  // Both marks are two pixels wide and grow inwards, so they stay within the section's ends when
  // it is wide enough.
  rects[1] = Rect{top, x_in, bottom, SInt16(x_in + 2)};
  rects[2] = Rect{top, SInt16(x_out - 2), bottom, x_out};
  return true;
}

void markers_draw_inout() {
  Movie m = source_movie();
  if (process_is_busy() || !m || !g_win_in.window) return;
  Rect slider{};
  if (MCDoAction(g_win_in.controller, mcActionGetTimeSliderRect, &slider) != noErr) return;
  Rect rects[3];
  if (!markers_inout_rects(slider, GetMovieDuration(m), rects)) return;
  RGBColor saved{};
  GetForeColor(&saved);
  // The section goes first because the green and red marks are painted over its ends. The port's
  // foreground colour is put back afterwards.
  paint(rects[0], RGBColor{0xFFFF, 0xFFFF, 0x5555});
  paint(rects[1], RGBColor{0, 0xFFFF, 0});
  paint(rects[2], RGBColor{0xFFFF, 0, 0});
  RGBForeColor(&saved);
}

void markers_draw_strip(WindowPtr window) {
  win_in_record& w = g_win_in;
  if (!window || !g_win_in_source.has_video || !g_prefs.in_show_rates || process_is_busy()) return;
  win_place_port port(window);
  const SInt16 top = w.drate_top;
  Rect r{SInt16(top + 19), 25, SInt16(top + 40), SInt16(win_place_content(window).right - 54)};
  if (r.right <= r.left) return;
  RGBForeColor(color_get_rgb(5));
  FrameRect(&r);
  // A box 200 pixels wide holds 50 frames, and the current one lands at index 25.
  const SInt32 n = (r.right - r.left) / 4;
  Movie m = source_movie();
  if (!m) return;
  const OSType eyes = VisualMediaCharacteristic;
  const TimeValue t = MCGetCurrentTime(w.controller, nullptr);
  TimeValue s = -1, d = 0;
  // At time 0 there is nothing to find backwards, so the search goes forwards; elsewhere it goes
  // back to the start of the current frame.
  GetMovieNextInterestingTime(m, nextTimeStep | nextTimeEdgeOK, 1, &eyes, t, t == 0 ? 0x10000 : -0x10000, &s, &d);
  // Without a length for the current frame, the length of the next step after time 0 stands in; if
  // that is missing too, only the empty frame is drawn.
  if (d == 0) {
    TimeValue first = -1;
    GetMovieNextInterestingTime(m, nextTimeStep, 1, &eyes, 0, 0x10000, &first, &d);
  }
  if (d <= 0) return;
  if (s < 0) s = t;
  InsetRect(&r, 1, 1);
  EraseRect(&r);
  clip_saved clip;
  clip_begin_rect(&r, &clip);
  // The strip steps in equal lengths of d, and a mark appears where its time equals a step
  // exactly.
  TimeValue f = s - (n / 2) * d;
  for (SInt32 i = 0; i < n; ++i, f += d) {
    // Positions before the movie's start stay blank but still take up their four pixels, which
    // keeps the current frame centred.
    if (f < 0) continue;
    const SInt16 x = SInt16(r.left + 4 * i);
    const SInt16 y0 = SInt16(top + 22), y1 = SInt16(top + 38);
    if (markers_is_in_point(f)) plot_icon(1500, Rect{y0, SInt16(x - 1), y1, SInt16(x + 19)});
    // The out point is the end of the last frame, so its icon lies to the left of that position.
    if (markers_is_out_point(f)) plot_icon(1501, Rect{y0, SInt16(x - 20), y1, x});
    if (markers_is_keyframe(f)) plot_icon(1502, Rect{y0, SInt16(x - 2), y1, SInt16(x + 6)});
  }
  clip_end_rect(&clip);
}

int16_t markers_inout_dialog(int32_t scale, int32_t duration, int32_t* in, int32_t* out) {
  char duration_text[32], in_text[32], out_text[32];
  str_format_timecode(duration, scale, duration_text);
  str_format_timecode(g_markers.in_point, scale, in_text);
  str_format_timecode(g_markers.out_point, scale, out_text);
  if (!WINAPI_SetInOutPointsDialog(winshell_instance(), winshell_frame_hwnd(), "Brixel", duration_text, in_text,
                                   out_text, 1016, 1013, 1014, 25))
    return -1;
  SInt32 a = 0, b = 0;
  // The results are written only after both texts parse, so an error leaves the caller's values
  // untouched.
  if (int16_t e = str_parse_timecode(in_text, &a, scale)) return e;
  if (int16_t e = str_parse_timecode(out_text, &b, scale)) return e;
  *in = a;
  *out = b;
  return 0;
}

int16_t markers_set_inout_by_time() {
  Movie m = source_movie();
  if (!m) return 0;
  TimeScale scale = 0;
  MCGetCurrentTime(g_win_in.controller, &scale);
  if (scale <= 0) return 0;
  const TimeValue duration = GetMovieDuration(m);
  int32_t in = 0, out = 0;
  const int16_t result = markers_inout_dialog(scale, duration, &in, &out);
  // An empty or reversed range, or one that runs past the movie, changes neither point; the result
  // reports only cancelling and parse errors.
  if (result == 0 && 0 <= in && in < out && out <= duration) {
    markers_set_point(in, 1);
    markers_set_point(out, 2);
  }
  return result;
}
