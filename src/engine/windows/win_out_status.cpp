// The Output window's three lower sections: progress (pass bars, time remaining,
// processing time, bytes written), data rates (averages, the current frame, the
// graph) and compression timing (time per minute, per frame and per category).
//
// Lines are drawn over the previous ones, padded with blanks or with only the gap
// between a left and a right half erased, so that nothing flickers while a job runs.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/media.h"
#include "engine/process.h"
#include "engine/perform.h"
#include "backends/quicktime/qt_queue.h"
#include "engine/windows/win_out.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/util/clip.h"
#include "shell/util/color.h"
#include "shell/util/pen.h"
#include "shell/util/str.h"
#include "shell/util/text.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/text_native.h"

namespace {

// The trailing blanks widen the box that draw_over erases, so a shorter text also clears the tail
// of a longer one before it. The frame line, whose keyframe and fps parts come and go, gets the
// longest pad.
constexpr const char* kPad27 = "                           ";
constexpr const char* kPad36 = "                                    ";
constexpr const char* kPad15 = "               ";

// Every state except idle counts, so a waiting job keeps the wording of a running one.
bool busy() { return g_process.state != kProcessIdle; }

// printf into one of the window's 256-byte line buffers.
__attribute__((format(printf, 2, 3))) int say(char* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is the length the full text would have had: 256 or more means it was cut short, and
  // a negative value means formatting failed. A caller that appends at this offset has to check
  // both.
  const int n = std::vsnprintf(out, 256, format, args);
  va_end(args);
  return n;
}

// A byte count in the window's units: 1 bytes, 2 bits (the preference).
void bytes_text(float value, char* out) { str_format_data_size(value, out, 1, 0, 1024); }
void rate_text(float value, char* out, SInt32 base = 1024) {
  str_format_data_size(value, out, g_prefs.panel_rate_units, 0, base);
}

// done / total of the current pass; 0 while there is no total.
double pass_fraction() {
  // The casts come before the division so that integer counts still give a fraction: 30 of 120 is
  // 0.25. The result is also 0 when nothing is done yet, so a caller dividing by it must rule that
  // out first.
  return g_progress.total > 0 ? double(g_progress.done) / double(g_progress.total) : 0.0;
}

// 27 is where win_out_layout puts the left edge of the first cell, so the text lines keep their
// place in a job without passes.
SInt16 first_cell_left() { return g_win_out.cell_count > 0 ? g_win_out.pass_cells[0].bar.left : 27; }

void draw_at(SInt16 h, SInt16 v, const char* text) {
  pen_move_to(h, v);
  text_draw_cstr(text);
}
void draw_right(SInt16 right, SInt16 v, const char* text) {
  // The width is measured in the port's current font, so the font must be set before the call.
  draw_at(SInt16(right - text_width_cstr(text)), v, text);
}
// A text drawn over the one before it. The native context draws text without a
// background, so the text's box (the 14-pixel line of the context's 12-high font;
// lines lie at least 14 apart) is erased first and its padding blanks then cover
// what a longer earlier text left.
void draw_over(SInt16 h, SInt16 v, const char* line) {
  // For a baseline of 58 the box runs from 47 to 61. Its width comes from the current font, so
  // measuring and drawing must happen under the same one.
  Rect box{SInt16(v - 11), h, SInt16(v + 3), SInt16(h + text_width_cstr(line))};
  EraseRect(&box);
  draw_at(h, v, line);
}
void draw_padded(SInt16 h, SInt16 v, const char* text, const char* pad) {
  char line[512];
  std::snprintf(line, sizeof line, "%s%s", text, pad);
  draw_over(h, v, line);
}

// A left and a right half on one line: the gap between them is erased first.
void draw_halves(SInt16 left, SInt16 right, SInt16 baseline, SInt16 gap_top, SInt16 gap_bottom,
                 const char* a, const char* b) {
  // Two empty texts leave a gap as wide as the line, which clears it. When the halves meet or
  // overlap there is no gap to erase, and the right half, drawn last, covers the end of the left
  // one.
  Rect gap{gap_top, SInt16(left + text_width_cstr(a)), gap_bottom, SInt16(right - text_width_cstr(b))};
  if (gap.right > gap.left) EraseRect(&gap);
  draw_over(left, baseline, a);
  draw_over(SInt16(right - text_width_cstr(b)), baseline, b);
}

// A section's frame and disclosure triangle, then plain 9-point text clipped to
// the section with its right edge 2 pixels in; the caller ends the clip.
void begin_section_text(const Rect& r, clip_saved* clip);
// The outer clip is ended before the text clip begins, so the two do not nest and the caller has
// just one clip to end, the one returned through `clip`.
void begin_section(const Rect& r, const Rect& twist, Boolean open, clip_saved* clip) {
  clip_saved outer;
  clip_begin_rect(&r, &outer);
  control_draw_panel_frame(&r);
  draw_twist_icon(twist.left, twist.top, open);
  clip_end_rect(&outer);
  begin_section_text(r, clip);
}
// The same text state without the frame and triangle, for lines drawn again alone.
void begin_section_text(const Rect& r, clip_saved* clip) {
  Rect inner = r;
  inner.right = SInt16(inner.right - 2);
  clip_begin_rect(&inner, clip);
  control_set_font(kControlStyleFont9, nullptr);
}

float pass_bar_fraction(const pass_entry& p) {
  // This test comes first, so a pass without a total shows an empty bar even in a single-frame
  // job; otherwise such a job shows full bars.
  if (p.total == 0) return 0;
  if (g_process.single_frame) return 1;
  return float(p.done) / float(p.total);
}

// Ticks of categories 1 to 7: their largest (0 when none is positive) and sum.
void category_figures(SInt32* largest, SInt32* sum) {
  *largest = 0;
  *sum = 0;
  for (int i = 1; i < kPerfCategoryCount; ++i) {
    SInt32 t = g_progress.categories[i].ticks;
    *sum += t;
    // Ticks of 30, 90 and 0 give a largest of 90 and a sum of 120. The largest scales the timing
    // bars, and the sum gives the time per frame.
    if (t > *largest) *largest = t;
  }
}

// What each part drew last; empty when it must be drawn again.
std::string g_drawn[kDrawnParts];
// When this is off, win_out_part_changed answers true at every call but still stores the key.
bool g_skip_unchanged = true;

}  // namespace

// Keys that start from this one differ as soon as the window or one of the twelve colours differs,
// so their parts are drawn again without being told of the change.
win_out_drawn_key win_out_common_key() {
  win_out_drawn_key k;
  k.add(g_win_out.window);
  // The colour's value goes into the key, not its address: a colour changed in place would
  // otherwise go unnoticed.
  for (SInt16 i = 0; i <= 11; ++i) k.add(*color_get_rgb(i));
  return k;
}

// This both tests and records: a true answer already marks the part as drawn with this key, so the
// caller must draw it now or forget the part. An identical second call answers false.
bool win_out_part_changed(win_out_drawn_part part, const win_out_drawn_key& key) {
  if (g_skip_unchanged && !g_drawn[part].empty() && g_drawn[part] == key.bytes) return false;
  g_drawn[part] = key.bytes;
  return true;
}

// An empty entry counts as changed, so the part's next check answers true whatever its key.
void win_out_forget_part(win_out_drawn_part part) { g_drawn[part].clear(); }

void win_out_forget_drawn() {
  for (std::string& s : g_drawn) s.clear();
}

void win_out_set_skip_unchanged(bool on) {
  // The stored keys are dropped in both directions, so the first check after a switch draws each
  // part.
  g_skip_unchanged = on;
  win_out_forget_drawn();
}

// --- texts ---

void win_out_text_remaining(char* out) {
  // The text starts out empty, so an early return leaves a string that callers can test by its
  // first character.
  out[0] = 0;
  if (!busy() || g_progress.total == 0) return;
  char t[256];
  // Ticks run at 60 to the second, so a remaining time of 90 seconds is passed on as 5400.
  str_format_ticks(SInt32(perform_remaining() * 60), t);
  const SInt16 i = g_process.pass_index;
  // Labels exist only for the cells win_out_layout has filled, so the pass index is checked
  // against the cell count; outside it the label stays empty.
  const char* label = (i >= 0 && i < g_win_out.cell_count) ? g_win_out.pass_cells[i].label : "";
  say(out, "%s remain in %s", t, label);
}

void win_out_text_elapsed(char* out) {
  char t[256];
  str_format_ticks(g_progress.categories[kPerfTotal].ticks, t);
  // Both formats take exactly one string and must stay that way. The running text is drawn
  // right-aligned, so its leading blanks clear what a longer earlier time left on its left side.
  say(out, busy() ? "    %s total elapsed" : "Processing time: %s", t);
}

void win_out_text_file_size(char* out) {
  out[0] = 0;
  const float s = float(g_progress.video_bytes) + float(g_progress.audio_bytes);
  // The size is given only once the job is idle and something was written; while it runs,
  // win_out_text_written supplies the figures instead.
  if (busy() || s == 0) return;
  char t[256];
  bytes_text(s, t);
  say(out, "File size: %s", t);
}

void win_out_text_written(char* left, char* right) {
  left[0] = right[0] = 0;
  const double s = double(g_progress.video_bytes) + double(g_progress.audio_bytes);
  // A non-zero done and a positive total keep pass_fraction() from being zero in the division
  // below. The estimate is made only for format 1 in the compress pass.
  if (!busy() || g_progress.done == 0 || g_progress.total <= 0 || process_working_format() != 1 ||
      g_process.pass_kind != kPassCompress)
    return;
  char a[256], b[256];
  bytes_text(float(s), a);
  // The bytes so far divided by the finished fraction give the projected size: 3,000,000 bytes at
  // 0.25 project to 12,000,000, so 9,000,000 remain.
  bytes_text(float(std::trunc(s / pass_fraction()) - s), b);
  say(left, "%s written   ", a);
  say(right, "  approx. %s remain", b);
}

void win_out_text_processed(char* left, char* right) {
  left[0] = right[0] = 0;
  if (!busy() || g_time.movie_out_timescale <= 0) return;
  // Duration over timescale is the length in seconds: 18000 over 600 is 30. At half of the pass p
  // is 15, so both halves of the line show 900 ticks.
  const double d = double(g_time.movie_out_duration) / double(g_time.movie_out_timescale);
  const double p = pass_fraction() * d;
  if (!(p > 0)) return;
  char a[256], b[256];
  str_format_ticks(SInt32(60 * p), a);
  str_format_ticks(SInt32(60 * (d - p)), b);
  say(left, "Processed %s of source  ", a);
  say(right, "  approx. %s remain", b);
}

void win_out_text_total_rate(char* out) {
  const float a = float(g_progress.data_rate);
  // Without a rate the label stands alone, so the section's top line is never blank.
  if (a == 0) {
    std::strcpy(out, "Avg. total data rate:");
    return;
  }
  char sec[256], hour[256];
  rate_text(a, sec);
  // The factor is a float because an hourly figure soon outgrows 32 bits: 1,000,000 bytes a second
  // make 3,600,000,000 an hour.
  rate_text(a * 3600.0f, hour);
  say(out, "Avg. total data rate: %s/sec  (%s/hr)", sec, hour);
}

void win_out_text_video_rate(char* out) {
  out[0] = 0;
  if (!g_media.fmt_video) return;
  const float a = float(g_progress.data_rate);
  if (a == 0) {
    std::strcpy(out, "Video data rate avg.:");
    return;
  }
  // The video share is not measured by itself: it is the overall average less the audio rate
  // computed from the settings. An average of 60,000 with audio at 16,000 leaves 44,000.
  const float v = a - float(audio_calc_datarate_out(&g_proc_setting));
  char rate[256], peak[256];
  rate_text(v, rate);
  if (g_progress.peak_second_bytes == 0) {
    say(out, "Video data rate avg.: %s/sec", rate);
    return;
  }
  rate_text(float(g_progress.peak_second_bytes), peak);
  say(out, "Video data rate avg.: %s/sec  (%s/sec peak)", rate, peak);
}

void win_out_text_audio_rate(char* out) {
  out[0] = 0;
  if (!g_media.fmt_audio) return;
  char rate[256];
  // This rate comes from the job's settings, not from bytes written, and is formatted with a base
  // of 1000 where the other rates use 1024.
  rate_text(float(audio_calc_datarate_out(&g_proc_setting)), rate, 1000);
  say(out, "Audio data rate: %s/sec", rate);
}

void win_out_text_frame_line(char* out) {
  char size[256];
  rate_text(float(g_progress.last_frame_bytes), size);
  int n = say(out, "Current video frame = %s%s", size, g_progress.last_key ? " (keyframe)" : "");
  // The length is the offset at which the fps part is appended, so a failed or cut-off line must
  // stop here. The duration test guards the division below.
  if (vid_is_last_frame() || g_time.out.frame_duration <= 0 || n < 0 || n >= 256) return;
  // Units per second over units per frame: 600 over 40 gives 15 fps, and 30000 over 1001 gives
  // about 29.97003, close enough for the fixed text.
  const double f = double(g_time.out.timescale) / double(g_time.out.frame_duration);
  if (std::fabs(f - 29.97) < 0.0001)
    std::snprintf(out + n, size_t(256 - n), ",  29.97 fps");
  else
    std::snprintf(out + n, size_t(256 - n), ",  %.4g fps", f);
}

void win_out_text_minute(char* out) {
  out[0] = 0;
  if (g_time.out.curr_time <= 0) return;
  char t[256];
  // The rate is the processing time per second of output, and 3600 is 60 seconds times 60 ticks: a
  // rate of 2 gives 7200 ticks, or two minutes.
  str_format_ticks(SInt32(perform_job_rate() * 3600), t);
  say(out, "Compressing 1 min at this rate will take %s", t);
}

void win_out_text_per_frame(char* out) {
  out[0] = 0;
  const SInt32 n = g_progress.frame_count;
  if (n == 0) return;
  SInt32 largest, sum;
  category_figures(&largest, &sum);
  // Ticks become seconds and are then shared among the frames: 1200 ticks over 10 frames give
  // 2.00s.
  say(out, "Compressing one frame takes %.2fs:", double(sum) / 60.0 / double(n));
}

SInt16 win_out_timing_bar_right(int i) {
  SInt32 largest, sum;
  category_figures(&largest, &sum);
  // 135 is also the bars' left edge, so a category without a usable figure gets a bar of no width.
  if (largest <= 0 || i < 1 || i >= kPerfCategoryCount) return 135;
  // The largest category reaches 300, just inside the chart's frame. With a largest of 90, 45
  // ticks give 82.5 pixels, cut to 82, so the bar ends at 217.
  return SInt16(135 + SInt32(float(g_progress.categories[i].ticks) / float(largest) * 165));
}

// --- progress ---

namespace {

// The progress section's pass bars (each inside its own bar rectangle) and the
// rest of it (frame, button, labels and lines), which never touches a bar.
void draw_passes(SInt16 top, bool bars, bool rest) {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  const Rect& pr = w.progress_rect;
  // Only the time line's baseline follows `top`; the bars and labels take their places from the
  // cells that win_out_layout set.
  const SInt16 y = SInt16(top + 40), right = pr.right, l0 = first_cell_left();
  clip_saved clip;
  if (rest) {
    begin_section(pr, w.twist_rects[kOutTwistProgress], g_prefs.out_show_progress, &clip);
  } else {
    // With the bars alone, the clip and font are set as begin_section would leave them, but the
    // frame and triangle are not painted again.
    Rect inner = pr;
    inner.right = SInt16(inner.right - 2);
    clip_begin_rect(&inner, &clip);
    control_set_font(kControlStyleFont9, nullptr);
  }
  TextFace(0);
  for (SInt16 i = 0; i < w.cell_count; ++i) {
    const win_out_pass_cell& c = w.pass_cells[i];
    if (bars) draw_progress_bar(&c.bar, pass_bar_fraction(g_process.passes[i]));
    if (rest) draw_at(c.bar.left, SInt16(c.bar.bottom + 12), c.label);
  }
  if (rest) {
    char text[256];
    win_out_text_remaining(text);
    if (text[0]) {
      draw_over(l0, y, text);
      // The remaining time has no padding, so the rest of its line is erased up to the frame. The
      // elapsed time shares that line and must be drawn after this, or it would be wiped out.
      Rect rest_of_line{SInt16(y - 10), SInt16(l0 + text_width_cstr(text)), SInt16(y + 2), SInt16(right - 1)};
      if (rest_of_line.right > rest_of_line.left) EraseRect(&rest_of_line);
    }
    win_out_text_elapsed(text);
    draw_over(SInt16(right - 8 - text_width_cstr(text)), y, text);
  }
  clip_end_rect(&clip);
}

void draw_progress(bool bars, bool rest) {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  win_out_port port(w.window);
  const Rect& pr = w.progress_rect;
  const SInt16 t = pr.top, r8 = SInt16(pr.right - 8), l0 = first_cell_left();
  clip_saved clip;
  clip_begin_rect(&pr, &clip);
  draw_passes(t, bars, rest);
  if (rest && g_prefs.out_show_progress) {
    control_set_font(kControlStyleFont9, nullptr);
    char a[256], b[256];
    if (!busy()) {
      win_out_text_file_size(a);
      if (a[0]) draw_right(r8, SInt16(t + 58), a);
    } else {
      win_out_text_written(a, b);
      // This is called even when both texts are empty, because the erased gap then removes figures
      // left from an earlier step.
      draw_halves(l0, r8, SInt16(t + 58), SInt16(t + 50), SInt16(t + 60), a, b);
      win_out_text_processed(a, b);
      if (a[0]) draw_halves(l0, r8, SInt16(t + 72), SInt16(t + 64), SInt16(t + 74), a, b);
    }
  }
  clip_end_rect(&clip);
}

// The bars have a key apart from the texts, so a step that only moves a bar leaves the lines
// alone, and a new time does not repaint the bars.
win_out_drawn_key bars_key() {
  win_out_drawn_key k = win_out_common_key();
  const win_out_record& w = g_win_out;
  k.add(w.progress_rect).add(w.cell_count);
  for (SInt16 i = 0; i < w.cell_count; ++i) k.add(w.pass_cells[i].bar).add(pass_bar_fraction(g_process.passes[i]));
  return k;
}

// The key holds the very texts that will be drawn, so a figure that changes without changing its
// wording causes no drawing. Anything new that the section shows must be added here too, or its
// changes will not appear.
win_out_drawn_key progress_key() {
  win_out_drawn_key k = win_out_common_key();
  const win_out_record& w = g_win_out;
  k.add(w.progress_rect).add(w.twist_rects[kOutTwistProgress]).add(g_prefs.out_show_progress).add(busy());
  k.add(w.cell_count);
  for (SInt16 i = 0; i < w.cell_count; ++i) k.add(w.pass_cells[i].bar).text(w.pass_cells[i].label);
  char a[256], b[256];
  win_out_text_remaining(a);
  win_out_text_elapsed(b);
  k.text(a).text(b);
  if (g_prefs.out_show_progress) {
    if (!busy()) {
      win_out_text_file_size(a);
      k.text(a);
    } else {
      win_out_text_written(a, b);
      k.text(a).text(b);
      win_out_text_processed(a, b);
      k.text(a).text(b);
    }
  }
  return k;
}

}  // namespace

void win_out_draw_passes(SInt16 top) {
  // This draws without checking a key, so both keys are dropped and the next
  // win_out_draw_changed_sections draws the section afresh. The port is not set here: the caller
  // must have made the window's port current.
  win_out_forget_part(kDrawnBars);
  win_out_forget_part(kDrawnProgress);
  draw_passes(top, true, true);
}

void win_out_draw_progress() {
  win_out_forget_part(kDrawnBars);
  win_out_forget_part(kDrawnProgress);
  draw_progress(true, true);
}

void win_out_update_pass_bar() {
  win_out_record& w = g_win_out;
  const SInt16 i = g_process.pass_index;
  // The pass index must lie within both the job's passes and the laid-out cells, since the two
  // counts can differ until the next layout.
  if (!w.window || i < 0 || i >= g_process.pass_count || i >= w.cell_count) return;
  win_out_port port(w.window);
  control_set_font(kControlStyleFont9, nullptr);
  const pass_entry& p = g_process.passes[i];
  draw_progress_bar(&w.pass_cells[i].bar, p.total ? float(p.done) / float(p.total) : 0.0f);
  win_out_draw_passes(w.progress_rect.top);
}

// --- data rates ---

void win_out_draw_frame_line() {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  char text[256];
  win_out_text_frame_line(text);
  // Port, clip and font are left as the caller has them, and the line goes at the same place as in
  // draw_rates.
  draw_padded(SInt16(w.rates_rect.left + 4), SInt16(w.rates_rect.top + 61), text, kPad36);
  win_out_forget_part(kDrawnRatesFrameLine);
}

void win_out_draw_graph() {
  win_out_record& w = g_win_out;
  if (!w.window || !w.graph_shown || !g_prefs.out_show_rates) return;
  Rect area = w.rates_rect;
  area.top = SInt16(area.top + 40);
  area.bottom = SInt16(area.bottom - 2);
  Rect clip_rect = area;
  clip_rect.right = SInt16(clip_rect.right - 2);
  clip_saved clip;
  clip_begin_rect(&clip_rect, &clip);
  // In the full section of 170 pixels the graph runs from 65 to 163 below its top, 98 high; the
  // margins on the left and right stay outside it.
  w.graph_rect = Rect{SInt16(area.top + 25), SInt16(area.left + 20), SInt16(area.bottom - 5),
                      SInt16(area.right - 48)};
  drate_graph_state& g = w.graph_state;
  // Only a running job moves the current position to the end of the queue; otherwise it stays
  // where it was.
  if (g_process.state == kProcessRunning) g.current = qt_queue_count();
  g.column_width = 3;
  g.column_pitch = 4;
  if (!w.graph_data.values) {
    // A faster frame raises the scale: the section is drawn anew under it.
    auto raise = [&](SInt32 rate) {
      // Here the scale only grows, so a small frame after a large one does not make the graph
      // jump.
      if (rate <= g.maximum) return;
      g.maximum = rate;
      EraseRect(&w.rates_rect);
    };
    const SInt32 count = qt_queue_count();
    int32_t bytes = 0;
    float seconds = 0;
    // Only the newest queue entry is looked at: 5000 bytes lasting 0.1 second make a rate of
    // 50,000. The count keeps the index valid, and the seconds test prevents a division by zero.
    if (count > 0 && qt_queue_entry(count - 1, &bytes, &seconds, nullptr) == noErr && seconds > 0)
      raise(SInt32(float(bytes) / seconds));
    const SInt16 format = process_working_format();
    if (format == 8 || format == 9) {
      SInt32 m = g_win_out_hooks.avi_frame_size(0);
      if (g_win_out_hooks.avi_second_stream()) m = std::max(m, g_win_out_hooks.avi_frame_size(1));
      // The larger size of the two streams counts: a frame rate setting of 150000 and a size of
      // 4000 give 15 times 4000, or 60,000.
      raise(g_proc_setting.video_frame_rate() / 10000 * m);
    }
    drate_graph_draw(&w.graph_rect, nullptr, &g, kDrateOutputWindow);
  } else {
    drate_graph_draw(&w.graph_rect, &w.graph_data, &g, kDrateOutputWindow);
  }
  clip_end_rect(&clip);
}

namespace {

// With `by_line`, while the section's frame and state stay, only the lines whose
// texts changed are drawn: each line erases and draws inside its own 14-pixel box.
void draw_rates(bool by_line = false) {
  win_out_record& w = g_win_out;
  if (!w.window || !w.rates_shown) return;
  win_out_port port(w.window);
  media_out_data_rate();
  const Rect& r = w.rates_rect;
  const SInt16 t = r.top, l = r.left;
  // This relies on the order of the pass kinds: whatever comes before kPassCompress is shown as
  // analysis.
  const bool analyzing = g_process.pass_kind < kPassCompress;
  win_out_drawn_key frame = win_out_common_key();
  frame.add(r).add(w.twist_rects[kOutTwistRates]).add(g_prefs.out_show_rates).add(analyzing);
  // The check stands left of the `||` so that the frame's key is stored even when the whole
  // section is drawn anyway.
  const bool whole = win_out_part_changed(kDrawnRatesFrame, frame) || !by_line;
  auto line = [&](win_out_drawn_part part, SInt16 h, SInt16 v, const char* text, const char* pad) {
    // A line's key leaves out window and colours: a change in those alters the frame's key, which
    // makes `whole` true and draws the lines too.
    win_out_drawn_key k;
    k.add(h).add(v).text(text).text(pad);
    if (win_out_part_changed(part, k) || whole) draw_padded(h, v, text, pad);
  };
  clip_saved clip;
  if (whole) {
    begin_section(r, w.twist_rects[kOutTwistRates], g_prefs.out_show_rates, &clip);
  } else {
    RGBForeColor(color_get_rgb(5));  // as the frame leaves it
    begin_section_text(r, &clip);
  }
  if (analyzing) {
    draw_at(SInt16(l + 20), SInt16(t + 12), "Analyzing");
  } else {
    char text[256];
    win_out_text_total_rate(text);
    line(kDrawnRatesTotal, SInt16(l + 20), SInt16(t + 12), text, kPad27);
    if (g_prefs.out_show_rates) {
      win_out_text_video_rate(text);
      if (text[0]) line(kDrawnRatesVideo, SInt16(l + 4), SInt16(t + 33), text, kPad27);
      win_out_text_audio_rate(text);
      if (text[0]) line(kDrawnRatesAudio, SInt16(l + 4), SInt16(t + 47), text, kPad27);
      if (g_progress.last_frame_bytes) {
        win_out_text_frame_line(text);
        line(kDrawnRatesFrameLine, SInt16(l + 4), SInt16(t + 61), text, kPad36);
      }
      win_out_draw_graph();
    }
  }
  clip_end_rect(&clip);
}

}  // namespace

void win_out_draw_rates() {
  // Forgetting this one part is enough, since draw_rates without `by_line` ignores what the frame
  // and line keys say.
  win_out_forget_part(kDrawnRates);
  draw_rates();
}

// --- compression timing ---

namespace {

void draw_timing() {
  win_out_record& w = g_win_out;
  if (!w.window || !w.timing_shown) return;
  win_out_port port(w.window);
  const Rect& r = w.timing_rect;
  const SInt16 t = r.top, l = r.left;
  clip_saved clip;
  begin_section(r, w.twist_rects[kOutTwistTiming], g_prefs.out_show_timing, &clip);
  if (g_process.pass_kind < kPassCompress) {
    draw_at(SInt16(l + 20), SInt16(t + 12), "Analyzing");
    clip_end_rect(&clip);
    return;
  }
  char text[256];
  win_out_text_minute(text);
  if (text[0]) draw_padded(SInt16(l + 20), SInt16(t + 12), text, kPad27);
  if (g_prefs.out_show_timing) {
    const SInt32 n = g_progress.frame_count;
    SInt32 largest, sum;
    category_figures(&largest, &sum);
    win_out_text_per_frame(text);
    if (text[0]) {
      char line[256];
      std::snprintf(line, sizeof line, "%s%s%s", text, kPad15, kPad27);
      draw_over(20, SInt16(t + 30), line);
    }
    if (largest > 0) {
      for (int i = 1; i < kPerfCategoryCount; ++i) {
        // Rows are 11 pixels apart: category 1 has its baseline 44 below the section's top and
        // category 7 at 110. Names end at 95, values at 130, and the bars begin at 135.
        const SInt16 y = SInt16(t + (i + 3) * 11);
        draw_right(95, y, g_progress.categories[i].name);
        if (n) {
          char value[64];
          std::snprintf(value, sizeof value, "%.2fs ", double(g_progress.categories[i].ticks) / 60.0 / double(n));
          draw_right(130, y, value);
        }
      }
      const Rect frame{SInt16(t + 34), 133, SInt16(t + 113), 302};
      auto bar = [&](int i) {
        // Each bar is 7 pixels high and stands on its row's baseline: for category 1 it runs from
        // 37 to 44 below the top.
        return Rect{SInt16(t + (i + 2) * 11 + 4), 135, SInt16(t + (i + 3) * 11), win_out_timing_bar_right(i)};
      };
      // The bars are cut out of the chart's inside and the remainder is filled in one go, so no
      // pixel is painted first as background and then as bar, which would flicker.
      RgnHandle background = NewRgn(), piece = NewRgn();
      if (background && piece) {
        Rect inside = frame;
        InsetRect(&inside, 1, 1);
        RectRgn(background, &inside);
        RGBForeColor(color_get_rgb(11));
        for (int i = 1; i < kPerfCategoryCount; ++i) {
          Rect b = bar(i);
          RectRgn(piece, &b);
          DiffRgn(background, piece, background);
          PaintRect(&b);
        }
        RGBForeColor(color_get_rgb(5));
        FrameRect(&frame);
        RGBForeColor(color_get_rgb(0));
        PaintRgn(background);
      } else {
        // Without both regions the inside is filled first and the bars go on top: the chart looks
        // the same, but pixels under the bars are painted more than once.
        RGBForeColor(color_get_rgb(5));
        FrameRect(&frame);
        Rect inside = frame;
        InsetRect(&inside, 1, 1);
        RGBForeColor(color_get_rgb(0));
        PaintRect(&inside);
        for (int i = 1; i < kPerfCategoryCount; ++i) {
          Rect b = bar(i);
          Rect rest{b.top, b.right, b.bottom, 300};
          RGBForeColor(color_get_rgb(0));
          PaintRect(&rest);
          RGBForeColor(color_get_rgb(11));
          PaintRect(&b);
        }
      }
      // Each region is tested by itself, because one may have been created when the other was not.
      if (background) DisposeRgn(background);
      if (piece) DisposeRgn(piece);
      RGBForeColor(color_get_rgb(5));
    }
  }
  clip_end_rect(&clip);
}

// The section's key: what it shows while the job is in an analysis pass, or its
// figures after.
win_out_drawn_key timing_key() {
  win_out_drawn_key k = win_out_common_key();
  const win_out_record& w = g_win_out;
  k.add(w.timing_rect).add(w.twist_rects[kOutTwistTiming]).add(g_prefs.out_show_timing);
  if (g_process.pass_kind < kPassCompress) return k.text("Analyzing");
  char text[256];
  win_out_text_minute(text);
  k.text(text);
  if (g_prefs.out_show_timing) {
    win_out_text_per_frame(text);
    k.text(text).add(g_progress.frame_count);
    // The raw ticks stand in for the values drawn per frame; together with the frame count above
    // they determine those values and the bar lengths.
    for (int i = 1; i < kPerfCategoryCount; ++i) k.text(g_progress.categories[i].name).add(g_progress.categories[i].ticks);
  }
  return k;
}

// The graph follows the compressor's queue, which grows at every frame: a section
// showing it is always drawn.
bool rates_key(win_out_drawn_key* k) {
  const win_out_record& w = g_win_out;
  // On this answer `k` is left untouched, so the caller must not compare or store it.
  if (w.graph_shown && g_prefs.out_show_rates) return false;
  *k = win_out_common_key();
  k->add(w.rates_rect).add(w.twist_rects[kOutTwistRates]).add(g_prefs.out_show_rates);
  if (g_process.pass_kind < kPassCompress) {
    k->text("Analyzing");
    return true;
  }
  char text[256];
  win_out_text_total_rate(text);
  k->text(text);
  if (g_prefs.out_show_rates) {
    win_out_text_video_rate(text);
    k->text(text);
    win_out_text_audio_rate(text);
    k->text(text);
    // The frame line enters the key under the same condition as draw_rates draws it, so its first
    // appearance counts as a change.
    if (g_progress.last_frame_bytes) {
      win_out_text_frame_line(text);
      k->text(text);
    }
  }
  return true;
}

}  // namespace

void win_out_draw_timing() {
  win_out_forget_part(kDrawnTiming);
  draw_timing();
}

void win_out_draw_changed_sections() {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  // Both checks run as separate statements: joined by `||`, the second would be skipped whenever
  // the first was true, and its key would not be stored.
  const bool bars = win_out_part_changed(kDrawnBars, bars_key());
  const bool rest = win_out_part_changed(kDrawnProgress, progress_key());
  if (bars || rest) draw_progress(bars, rest);
  if (w.rates_shown) {
    // The figures are those of this step.
    media_out_data_rate();
    win_out_drawn_key k;
    if (!rates_key(&k)) {
      // No key describes a section with the graph, so the old one is dropped; once the graph is
      // hidden, the first check then draws the section.
      win_out_forget_part(kDrawnRates);
      draw_rates();
    } else if (win_out_part_changed(kDrawnRates, k)) {
      // The section's key differs, but often just one figure has moved, so draw_rates compares
      // line by line and leaves the others on screen.
      draw_rates(true);
    }
  }
  // The key is built only for a section that is shown, and draw_timing then repaints all of it,
  // since its lines have no keys of their own.
  if (w.timing_shown && win_out_part_changed(kDrawnTiming, timing_key())) draw_timing();
}
