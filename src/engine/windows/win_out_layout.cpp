// The Output window's geometry: its four boxes, the window size, the pass cells
// and their labels, the sections the job has, the display scale and its size
// commands, the controller's place and the disclosure buttons.
#include <algorithm>
#include <cstring>

#include "engine/media.h"
#include "backends/quicktime/export/qt_export.h"
#include "engine/process.h"
#include "engine/windows/win_out.h"
#include "engine/windows/win_place.h"
#include "platform/companion/winapi_windows.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/util/text.h"
#include "shell/window.h"
#include "shell/winlayer/control.h"

static_assert(kWinOutCells == kMaxPasses);

namespace {

constexpr SInt16 kNoShow = 1000;  // how far right the controller hides

Point display_size() {
  Point p{};
  vid_get_display_size(&g_curr_setting, &p);
  return p;
}

Rect content_rect(WindowPtr window) { return win_place_content(window); }
void size_content(WindowPtr window, SInt16 width, SInt16 height) {
  win_place_size_content(window, width, height);
}

void erase_and_invalidate(WindowPtr window, const Rect& r) {
  EraseRect(&r);
  InvalWindowRect(window, &r);
  WINAPI_InvalidateRect(GetPortNativeWindow(window), &r, 0);
}

// The rectangle of a disclosure button below a section's top edge.
Rect section_button(SInt16 top) { return Rect{SInt16(top + 3), 12, SInt16(top + 16), 23}; }

void toggle(WindowPtr window, uint8_t* flag, int button, bool place_controller) {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  win_out_draw_owed();
  *flag = *flag ? 0 : 1;
  if (place_controller) win_out_place_controller();
  const Rect b = w.twist_rects[button];
  EraseRect(&b);
  draw_twist_icon(b.left, b.top, *flag);
  Rect kept = content_rect(window);
  win_out_layout(window);
  const Rect* sections[4] = {&w.frames_rect, &w.progress_rect, &w.rates_rect, &w.timing_rect};
  win_out_inval_after_toggle(window, &kept, SInt16(sections[button]->top + 15), *flag);
}

}  // namespace

void win_out_pass_labels(SInt16 kind, Boolean mp3, const char* labels[3]) {
  auto set = [&](const char* a, const char* b, const char* c) {
    labels[0] = a;
    labels[1] = b;
    labels[2] = c;
  };
  switch (kind) {
    case kPassAudioScan: set("Analyze Audio", "Analyze Aud", "Anl-Aud"); break;
    case kPassPalette: set("Analyze Palette", "Analyze Pal", "Anl-Pal"); break;
    case kPassAnalysis: set("Analyze Video", "Analyze Vid", "Anl-Vid"); break;
    case kPassCompress:
      if (mp3)
        set("Preprocess", "Preproc", "Pre");
      else
        set("Compress", "Comp", "Comp");
      break;
    case kPassPost: set("Flatten", "Flat", "Flat"); break;
    case kPassExtra:
      if (mp3)
        set("Compress", "Comp", "Comp");
      else
        set("Format", "Fmt", "Fmt");
      break;
    default: set("", "", ""); break;
  }
}

const char* win_out_fit_label(SInt16 width, const char* long_label, const char* medium_label,
                              const char* short_label) {
  if (text_width_cstr(long_label) <= width) return long_label;
  if (text_width_cstr(medium_label) <= width) return medium_label;
  return short_label;
}

// The status lines at their longest, so that the window is never narrower than
// the text it shows (measured in the 9-point text they are drawn in).
SInt16 win_out_text_min_width() {
  static const char* const kLongest[] = {
      "Avg. total data rate: 999.9 KBytes/sec  (999.9 MBytes/hr)",
      "Video data rate avg.: 999.9 KBytes/sec  (999.9 KBytes/sec peak)",
      "Compressing 1 min at this rate will take 99h 59m 59s",
      "Current video frame = 999.9 KBytes (keyframe)",
  };
  SInt16 widest = 0;
  for (const char* line : kLongest) widest = std::max<SInt16>(widest, SInt16(text_width_cstr(line)));
  // The lines start right of the section's disclosure button and end 2 pixels
  // inside its frame.
  return SInt16(widest + 27 + 8 + 4);
}

namespace {
// The controller's bounds and the movie's rectangle in the frames box.
void place_movie(const Point& size, float scale) {
  win_out_record& w = g_win_out;
  Rect bounds{0, 0, SInt16(std::max(float(size.v) * scale + 16, 16.0f)), SInt16(float(size.h) * scale)};
  OffsetRect(&bounds, SInt16(w.frames_rect.left + 8), SInt16(w.frames_rect.top + 24));
  w.movie_rect = bounds;
  w.movie_rect.top = SInt16(w.movie_rect.top + 16);
  MCSetControllerBoundsRect(w.controller, &bounds);
  win_out_place_controller();
}
}  // namespace

void win_out_layout(WindowPtr window) {
  win_out_record& w = g_win_out;
  win_out_draw_owed();
  win_out_forget_drawn();
  win_out_port port(window);
  // The labels are measured in the window's 9-point text.
  if (window) control_set_font(kControlStyleFont9, nullptr);

  const Point size = display_size();
  const float s = w.display_scale > 0 ? w.display_scale : 1.0f;
  const bool video = win_out_has_video();
  const float sw = float(size.h) * s, sh = float(size.v) * s;
  // With a window, at least as wide as its longest line in the text it is drawn in.
  const SInt16 min_width = window ? std::max(kWinOutMinWidth, win_out_text_min_width()) : kWinOutMinWidth;
  SInt16 W = min_width;
  float F = 16;
  if (video) {
    W = SInt16(std::max(float(min_width), float(SInt32(32 + sw))));
    F = sh;
  }
  if (!g_prefs.out_show_frames) F = 16;

  Rect& fr = w.frames_rect;
  if (video) {
    fr.left = SInt16((float(W) - (16 + sw)) * 0.5f);
    fr.right = SInt16(float(fr.left) + sw + 16);
    fr.top = 8;
    fr.bottom = SInt16(F + 56);
  } else {
    fr = Rect{8, 8, SInt16(F + 40), SInt16(W - 8)};
  }
  w.twist_rects[kOutTwistFrames] = Rect{12, SInt16(fr.left + 4), 24, SInt16(fr.left + 15)};

  w.status_rect = Rect{fr.bottom, 8, 0, SInt16(W - 8)};

  Rect& pr = w.progress_rect;
  pr.top = SInt16(fr.bottom + 1);
  pr = Rect{pr.top, 8, SInt16(pr.top + (g_prefs.out_show_progress ? 85 : 50)), SInt16(W - 8)};
  w.twist_rects[kOutTwistProgress] = section_button(pr.top);

  // A job can end up without any pass (an AVI job whose tracks are neither copied
  // nor processed): then there are no cells to divide the width among.
  const SInt16 n = std::clamp<SInt16>(g_process.pass_count, 0, kMaxPasses);
  std::memset(w.pass_cells, 0, sizeof w.pass_cells);
  w.cell_count = n;
  if (n > 0) {
    const SInt16 c = SInt16((W - 34) / n);
    const Boolean mp3 = qt_export_is_mp3(&g_curr_setting);
    for (SInt16 i = 0; i < n; ++i) {
      win_out_pass_cell& cell = w.pass_cells[i];
      cell.bar = Rect{SInt16(pr.top + 4), SInt16(27 + i * c), SInt16(pr.top + 14), SInt16(19 + (i + 1) * c)};
      const char* labels[3];
      win_out_pass_labels(g_process.passes[i].kind, mp3, labels);
      const char* label = win_out_fit_label(SInt16(c - 8), labels[0], labels[1], labels[2]);
      std::strncpy(cell.label, label, kWinOutLabelSize - 1);
    }
  }

  const SInt16 format = process_working_format();
  w.rates_shown = video && !g_media.fmt_still && format != 6;
  w.graph_shown = w.rates_shown && (format == 1 || format == 8 || format == 9);
  Rect& rr = w.rates_rect;
  SInt16 rates_top = SInt16(pr.bottom + 1);
  SInt16 rates_height = !w.rates_shown ? 0 : !g_prefs.out_show_rates ? 20 : w.graph_shown ? 170 : 55;
  rr = Rect{rates_top, 8, SInt16(rates_top + rates_height), SInt16(W - 8)};

  w.timing_shown = w.rates_shown;
  Rect& tr = w.timing_rect;
  SInt16 timing_top = SInt16(rr.bottom + 1);
  SInt16 timing_height = !w.timing_shown ? 0 : g_prefs.out_show_timing ? 121 : 20;
  tr = Rect{timing_top, 8, SInt16(timing_top + timing_height), SInt16(W - 8)};

  // An absent section has no button to press.
  w.twist_rects[kOutTwistRates] = w.rates_shown ? section_button(rr.top) : Rect{};
  w.twist_rects[kOutTwistTiming] = w.timing_shown ? section_button(tr.top) : Rect{};
  w.status_rect.bottom = tr.bottom;

  if (window) {
    Rect content = content_rect(window);
    const SInt16 H = SInt16(tr.bottom + 8);
    if (content.right - content.left != W || content.bottom - content.top != H) {
      size_content(window, W, H);
      window_ensure_visible(window);
      InvalWindowRect(window, &content);
    }
    // A picture too large for the frame is scaled down to what the MDI area holds.
    static bool fitting = false;
    if (!fitting && video && !window_content_fits_frame(window, W, H)) {
      fitting = true;
      win_out_sv_size(kOutSizeFit);
      fitting = false;
    }
    window_keep_inside_frame(window);
    // A wider window moves the frames box: the movie follows it.
    if (w.controller && video && w.movie_rect.left != fr.left + 8) place_movie(size, s);
  }
}

void win_out_sv_size(SInt16 command) {
  win_out_record& w = g_win_out;
  const Point size = display_size();
  float scale;
  switch (command) {
    case kOutSizeHalf: scale = 0.5f; break;
    case kOutSizeFull: scale = 1.0f; break;
    case kOutSizeDouble: scale = 2.0f; break;
    case kOutSizeFit: {
      if (!w.window) return;
      Rect screen{};
      window_fit_screen_rect(w.window, &screen);
      const float s = w.display_scale > 0 ? w.display_scale : 1.0f;
      Rect frame{SInt16(w.frames_rect.top + 24), SInt16(w.frames_rect.left + 8),
                 SInt16(w.frames_rect.top + 24 + SInt16(float(size.v) * s)),
                 SInt16(w.frames_rect.left + 8 + SInt16(float(size.h) * s))};
      scale = window_fit_scale(w.window, size.v, &screen, &frame);
      if (!(scale > 0)) scale = 1.0f;
      break;
    }
    default: return;
  }
  if (!win_out_has_video()) scale = 1.0f;
  if (!w.window) {
    w.display_scale = scale;
    return;
  }
  win_out_port port(w.window);
  win_out_draw_owed();
  if (scale != w.display_scale) {
    w.display_scale = scale;
    Rect all = content_rect(w.window);
    EraseRect(&all);
  }
  win_out_layout(w.window);
  if (w.controller) place_movie(size, scale);
}

void win_out_place_controller() {
  win_out_record& w = g_win_out;
  if (!w.controller) return;
  const Point size = display_size();
  const float s = w.display_scale > 0 ? w.display_scale : 1.0f;
  Rect r = win_out_has_video()
               ? Rect{0, 0, SInt16(16 + float(size.v) * s), SInt16(float(size.h) * s)}
               : Rect{0, 0, 24, SInt16(float(size.h) * s - 12)};
  OffsetRect(&r, SInt16(w.frames_rect.left + 8 + (g_prefs.out_show_frames ? 0 : kNoShow)),
             SInt16(w.frames_rect.top + 24));
  // The rectangle holds the control bar: it is the whole controller's.
  MCPositionController(w.controller, nullptr, &r, 0);
}

void win_out_toggle_frames(WindowPtr window) {
  toggle(window, &g_prefs.out_show_frames, kOutTwistFrames, true);
}
void win_out_toggle_progress(WindowPtr window) {
  toggle(window, &g_prefs.out_show_progress, kOutTwistProgress, false);
}
void win_out_toggle_rates(WindowPtr window) {
  toggle(window, &g_prefs.out_show_rates, kOutTwistRates, false);
}
void win_out_toggle_timing(WindowPtr window) {
  toggle(window, &g_prefs.out_show_timing, kOutTwistTiming, false);
}

void win_out_inval_after_toggle(WindowPtr window, const Rect* old_content, SInt16 top, Boolean expanded) {
  if (!window || !old_content) return;
  win_out_forget_drawn();
  Rect now = content_rect(window);
  const Rect& smaller = expanded ? *old_content : now;
  erase_and_invalidate(window, Rect{SInt16(smaller.bottom - 10), smaller.left, smaller.bottom, smaller.right});
  const Rect& st = g_win_out.status_rect;
  erase_and_invalidate(window, Rect{top, st.left, st.bottom, st.right});
}
