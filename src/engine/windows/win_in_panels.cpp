// The Source window's two panels: the movie information panel and the data-rate
// panel (marker strip and graph).
#include <cstdio>
#include <cstring>

#include "backends/quicktime/qt_media.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_place.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/util/clip.h"
#include "shell/util/color.h"
#include "shell/util/dec4.h"
#include "shell/util/pen.h"
#include "shell/util/str.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/text_native.h"
#include "backends/avi/avi_codecs.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/windows.h"

namespace {

// The unit follows the user's panel preference while the base is the caller's: the file average
// and the video rate pass 1024, the sound rate passes 1000.
void rate_text(float value, char* out, SInt32 base) {
  str_format_data_size(value, out, g_prefs.panel_rate_units, 0, base);
}

// An empty text returns before the pen moves, so callers can pass each line of a win_in_info_texts
// without checking which ones were filled.
void draw_at(SInt16 h, SInt16 v, const char* text) {
  if (!text[0]) return;
  pen_move_to(h, v);
  text_draw_cstr(text);
}

// A code's four characters as they read.
void code_text(OSType code, char* out) {
  // The high byte comes first whatever the machine's byte order: 0x696D6134 reads "ima4". `out`
  // needs five bytes, the last for the terminator.
  for (int i = 0; i < 4; ++i) out[i] = char((code >> (24 - 8 * i)) & 0xFF);
  out[4] = 0;
}

// The sound data rate the source reader keeps with the source's sound.
float sound_data_rate() { return g_qt_src.sound_count > 0 ? float(g_qt_src.sound_tracks[0].data_rate) : 0.0f; }

void heading(char* out) {
  const SInt32 scale = g_time.movie_in_timescale, duration = g_time.movie_in_duration;
  // A source without a time scale has no length to show or divide by.
  const double seconds = scale > 0 ? double(duration) / double(scale) : 0.0;
  char length[64], size[64];
  // The length is passed in sixtieths of a second, with the fraction cut off: a duration of 1500
  // at time scale 600 is 2.5 seconds, so 150.
  str_format_ticks(SInt32(seconds * 60.0), length);
  if (g_media.in_file_size == 0) {
    std::snprintf(out, 256, "Movie: duration %s", length);
    return;
  }
  str_format_data_size(float(g_media.in_file_size), size, 1, 0, 1024);
  // Guards the division below. Without a positive length the size is still shown, but no average.
  if (duration == 0 || seconds <= 0) {
    std::snprintf(out, 256, "Movie: duration %s, %s total", length, size);
    return;
  }
  char average[64];
  // The average spreads the whole file over its length, so it covers sound and any other content
  // too and need not match the video rate in the column below.
  rate_text(float(g_media.in_file_size / seconds), average, 1024);
  std::snprintf(out, 256, "Movie: duration %s, %s total, %s/s avg.", length, size, average);
}

// The index of a line is its row in the panel. A line left unwritten stays empty from the clearing
// in win_in_info and shows as a blank row; the rows below it do not move up.
void video_column(char (*v)[256]) {
  if (!g_media.has_visual) {
    std::strcpy(v[0], "No Video");
    return;
  }
  std::strcpy(v[0], "Video:");
  std::snprintf(v[1], 256, "%ldx%ld pixels", long(g_media.src_width), long(g_media.src_height));
  if (g_media.has_video) {
    char rate[32];
    dec4_to_text(g_media.src_frame_rate, rate);
    std::snprintf(v[2], 256, "%s frames per sec", rate);
    char avi_name[66];
    // The lookup returns 0 when it has filled in a name, so `avi_name` is read in that case alone.
    // An AVI source whose lookup fails is shown as raw.
    if (g_media.avi_reader && avi_codec_video_name(g_media.avi_codec, avi_name) == 0)
      std::snprintf(v[3], 256, "%s (AVI)", avi_name);
    else if (g_media.avi_reader)
      std::strcpy(v[3], "None/raw (AVI)");
    else
      std::snprintf(v[3], 256, "%s", g_media.src_codec_name);
    if (g_media.src_data_rate != 0.0f) {
      char r[64];
      rate_text(g_media.src_data_rate, r, 1024);
      std::snprintf(v[4], 256, "%s per sec", r);
    }
    return;
  }
  // The first match wins, so a source with both sprites and text reads "Sprite track" here; the
  // media line names both. With no match the row stays blank.
  const char* kind = g_media.mpeg_shown ? "MPEG video"
                     : g_media.has_sprites ? "Sprite track"
                     : g_media.has_3d ? "QD3D track"
                     : g_media.has_text ? "Text track"
                                        : "";
  std::strcpy(v[2], kind);
}

// Sound that is neither described, MPEG audio nor music matches no branch and leaves the whole
// column blank.
void sound_column(char (*s)[256]) {
  if (!g_media.has_sound) {
    std::strcpy(s[0], "No Audio");
    return;
  }
  if (g_media.has_sound_info) {
    std::strcpy(s[0], "Audio:");
    std::snprintf(s[1], 256, "%ld bit %s samples", long(g_media.snd_bits), g_media.snd_stereo ? "stereo" : "mono");
    std::snprintf(s[2], 256, "%.3f kHz", double(g_media.snd_rate) * 0.001);
    // This kind of source ends after the sample format and the rate in kHz, without compression or
    // data rate rows.
    if (g_media.in_kind == 3) return;
    const OSType f = g_media.snd_format;
    char code[5];
    code_text(f, code);
    if (f == FOUR_CC("sowt") || f == FOUR_CC("raw ") || f == FOUR_CC("NONE")) std::strcpy(s[3], "No compression");
    else if (f == FOUR_CC("ima4")) std::strcpy(s[3], "IMA 4:1 compression");
    else if (f == FOUR_CC("g728")) std::strcpy(s[3], "G728 8:1 compression");
    else std::snprintf(s[3], 256, "'%s' compression", code);
    char r[64];
    // This is the first sound track's rate alone, 0 when the reader holds no sound track. Unlike
    // the video rate, a zero is still printed.
    rate_text(sound_data_rate(), r, 1000);
    std::snprintf(s[4], 256, "%s per sec", r);
  } else if (g_media.mpeg_audio) {
    std::strcpy(s[0], "Audio:");
    std::strcpy(s[1], "MPEG audio (copy only)");
  } else if (g_media.has_music) {
    std::strcpy(s[0], "Audio:");
    std::strcpy(s[1], "MIDI (copy only)");
  }
}

void media_line(char* out) {
  out[0] = 0;
  // A source without visual media gets an empty line, not a bare "Media: " label.
  if (!g_media.has_visual) return;
  std::strcpy(out, "Media: ");
  bool first = true;
  // `first` is shared between the calls, so commas fall only between names: video and text give
  // "Media: Video, Text".
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!first) std::strcat(out, ", ");
    std::strcat(out, name);
    first = false;
  };
  add(g_media.has_video, "Video");
  add(g_media.mpeg_shown, "MPEG");
  add(g_media.has_text, "Text");
  add(g_media.has_sprites, "Sprites");
  add(g_media.has_3d, "QD3D");
}

void line(SInt16 x1, SInt16 y1, SInt16 x2, SInt16 y2) {
  pen_move_to(x1, y1);
  LineTo(x2, y2);
}

}  // namespace

void win_in_graph_sync() {
  // The source reader owns the list and frees it when the source closes, so the
  // view is taken afresh for every drawing.
  win_in_record& w = g_win_in;
  // Clearing the view and its maximum together keeps a pointer to a freed list from outliving the
  // source.
  if (!g_win_in_source.movie || !g_qt_src.rates.sizes) {
    w.graph_data = drate_graph_data{nullptr, 0, 0};
    w.graph_state.maximum = 0;
    return;
  }
  w.graph_data = drate_graph_data{reinterpret_cast<SInt32*>(g_qt_src.rates.sizes), g_qt_src.rates.count, 0};
  w.graph_state.maximum = g_qt_src.rates_largest;
}

void win_in_info(win_in_info_texts* out) {
  // The column functions write just the lines that apply, so the clearing is what makes the others
  // "".
  std::memset(out, 0, sizeof *out);
  heading(out->heading);
  video_column(out->video);
  sound_column(out->sound);
  media_line(out->media);
}

// Nothing is drawn here: the panel's area is marked invalid and the drawing is left to a later
// update. While the window is closed there is nothing to mark.
void win_in_info_changed() {
  WindowPtr window = g_win_in.window;
  if (!window) return;
  const SInt16 top = g_win_in.info_top;
  // Must stay the same rectangle as the one win_in_dmi erases and draws, 95 high when open and 20
  // when collapsed, or part of the panel would keep its old texts.
  Rect panel{top, 8, SInt16(top + (g_prefs.in_show_info ? 95 : 20)), SInt16(win_place_content(window).right - 8)};
  InvalWindowRect(window, &panel);
  WINAPI_InvalidateWindow(GetPortNativeWindow(window), 0, 0);
}

void win_in_dmi(WindowPtr window) {
  if (!window) return;
  const win_in_record& w = g_win_in;
  const SInt16 W = win_place_content(window).right, top = w.info_top;
  const bool open = g_prefs.in_show_info != 0;
  Rect panel{top, 8, SInt16(top + (open ? 95 : 20)), SInt16(W - 8)};
  // From here to clip_end_rect there must be no early return, or the window would be left with the
  // panel's clip.
  clip_saved clip;
  clip_begin_rect(&panel, &clip);
  control_erase_panel(&panel);
  draw_twist_icon(13, SInt16(top + 3), open);
  win_in_set_panel_font();
  win_in_info_texts t;
  win_in_info(&t);
  RGBForeColor(color_get_rgb(5));
  draw_at(28, SInt16(top + 12), t.heading);
  if (open) {
    // Each divider is two lines one pixel apart in different colours: the horizontal one under the
    // heading and the vertical one between the columns.
    const SInt16 half = SInt16(W / 2);
    RGBForeColor(color_get_rgb(3));
    line(8, SInt16(top + 15), SInt16(W - 10), SInt16(top + 15));
    line(half, SInt16(top + 15), half, SInt16(top + 93));
    RGBForeColor(color_get_rgb(0));
    line(8, SInt16(top + 16), SInt16(W - 10), SInt16(top + 16));
    line(SInt16(half + 1), SInt16(top + 15), SInt16(half + 1), SInt16(top + 93));
    RGBForeColor(color_get_rgb(5));
    for (int i = 0; i < 6; ++i) {
      // Baselines run from top + 28 to top + 88 in steps of 12. The first row of each column is
      // its title and starts 20 pixels further left than the rest.
      const SInt16 y = SInt16(top + 28 + 12 * i);
      draw_at(i == 0 ? 18 : 38, y, t.video[i]);
      draw_at(SInt16(i == 0 ? half + 13 : half + 33), y, t.sound[i]);
    }
    // The columns fill rows 0 to 4 at most, the last at top + 76, which leaves this baseline free.
    // A row 5 at top + 88 would collide with it.
    draw_at(18, SInt16(top + 90), t.media);
  }
  clip_end_rect(&clip);
}

void win_in_dratei(WindowPtr window) {
  if (!window) return;
  win_in_record& w = g_win_in;
  const SInt16 W = win_place_content(window).right, top = w.drate_top;
  const bool open = g_prefs.in_show_rates != 0;
  Rect panel{top, 8, SInt16(top + w.drate_height), SInt16(W - 8)};
  clip_saved clip;
  clip_begin_rect(&panel, &clip);
  control_erase_panel(&panel);
  draw_twist_icon(13, SInt16(top + 3), open);
  win_in_set_panel_font();
  RGBForeColor(color_get_rgb(5));
  draw_at(28, SInt16(top + 12), "Video data rate:");
  if (!open) {
    w.graph_rect.top = 0;
  } else {
    markers_draw_strip(window);
    // Kept in the record, not in a local, because it outlasts the drawing. With top 200 and a
    // window 400 wide it spans 239 to 340 down and 25 to 346 across.
    w.graph_rect = Rect{SInt16(top + 39), 25, SInt16(top + 140), SInt16(W - 54)};
    // Has to come before the drawing below, which reads the view and the maximum it sets.
    win_in_graph_sync();
    SInt32 frame = 0, count = 0;
    // A nonzero result means no position could be had, and -1 then stands for no current frame.
    w.graph_state.current = media_get_frame_pos(kMediaSourceWindow, &frame, &count) == 0 ? frame : -1;
    drate_graph_draw(&w.graph_rect, &w.graph_data, &w.graph_state, kDrateSourceWindow);
  }
  clip_end_rect(&clip);
}
