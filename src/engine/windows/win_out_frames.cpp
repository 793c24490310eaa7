// The Output window's frames box: the output file's name, then the frame being
// processed (whole, as a thumbnail, or split into before and after compression),
// the "Initializing..." and analysis texts, or the status text after a job.
#include <cstring>

#include "engine/batch_control.h"
#include "engine/compress.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_out.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/trace.h"
#include "shell/util/clip.h"
#include "shell/util/color.h"
#include "shell/util/pen.h"
#include "shell/util/pstr.h"
#include "shell/util/text.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/text_native.h"

namespace {

constexpr UInt32 kFontLarge = kControlStyleFont12 | kControlStyleBold | kControlStyleItalic;

Rect inside_below_title(SInt16 lowered) {
  Rect r = g_win_out.frames_rect;
  r.top = SInt16(r.top + lowered);
  InsetRect(&r, 1, 1);
  return r;
}

SInt16 window_right(WindowPtr window) {
  Rect r{};
  if (window) GetPortBounds(window, &r);
  return r.right;
}

// 12-point bold italic, or 9-point when the text is wider than `width` and
// `may_shrink` allows it; answers the text's width.
SInt16 choose_font(const char* text, SInt16 width, bool may_shrink) {
  control_set_font(kFontLarge, nullptr);
  SInt16 tw = text_width_cstr(text);
  if (tw > width && may_shrink) {
    control_set_font(kControlStyleFont9, nullptr);
    tw = text_width_cstr(text);
  }
  return tw;
}

void draw_at(SInt16 h, SInt16 v, const char* text) {
  pen_move_to(h, v);
  text_draw_cstr(text);
}

void copy_to_window(GWorldPtr from, const Rect& src, const Rect& dst, SInt16 mode) {
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  CopyBits(GetPortBitMapForCopyBits(from), GetPortBitMapForCopyBits(port), &src, &dst, mode, nullptr);
  // A drawing error is ignored: the next step draws again.
  (void)QDError();
}

bool engine_busy() { return process_is_busy(); }

}  // namespace

void win_out_frame_rect(Rect* s) {
  Rect display{}, stored{};
  vid_get_display_rect(&g_curr_setting, &display);
  vid_get_stored_rect(&g_curr_setting, &stored);
  *s = stored;
  if (display.right != stored.right)
    OffsetRect(s, SInt16((display.right - stored.right) / 2), SInt16((display.bottom - stored.bottom) / 2));
  OffsetRect(s, SInt16(g_win_out.frames_rect.left + 8), SInt16(g_win_out.frames_rect.top + 24));
}

Rect win_out_thumbnail_rect(SInt16 h, SInt16 w, const Rect& s) {
  Rect d{0, 0, h, w};
  if (w > 100) d = Rect{0, 0, SInt16(SInt32(h) * 100 / w), 100};
  OffsetRect(&d, SInt16((s.right - s.left - d.right) / 2 + s.left), SInt16((s.bottom - s.top - d.bottom) / 2 + s.top));
  return d;
}

win_out_frames_mode win_out_frames_choice() {
  const bool video = win_out_has_video();
  const bool busy = engine_busy();
  if (!video || (g_curr_setting.output_format() == 9 && !busy) || (process_working_format() != 1 && !busy))
    return kOutFramesStatusText;
  if (!g_vid_frame_done) return kOutFramesInitializing;
  if (!g_vid_cur_frame) return kOutFramesNothing;
  if (!g_prefs.out_show_frames) return kOutFramesErased;
  if (g_process.state != kProcessRunning && g_process.state != kProcessWaiting) return kOutFramesNothing;
  if (g_prefs.minimize_preview) return kOutFramesThumbnail;
  if (!g_vid_after_frame || g_process.pass_kind == kPassPalette || g_process.pass_kind == kPassAnalysis)
    return kOutFramesWhole;
  return kOutFramesBeforeAfter;
}

namespace {

// Erasing inside the box covers the inner edge of its frame and the marker strip:
// both are drawn again at the next chance.
void forget_box() {
  win_out_forget_part(kDrawnFramesBox);
  win_out_forget_part(kDrawnMarkerStrip);
}

// Whether the pictures of a step (the frame and, below it, the marker strip) lie
// inside the box's frame and below its title, so that the frame and title need not
// be drawn again under them.
bool pictures_inside_frame(const Rect& s) {
  const Rect& box = g_win_out.frames_rect;
  return s.left >= box.left + 1 && s.right <= box.right - 2 && s.top >= box.top + 16 &&
         s.bottom + 15 <= box.bottom - 2;
}

// The before part and the marker strip of the split view; answers whether the
// after part is to follow.
bool draw_before(const Rect& s) {
  win_out_record& w = g_win_out;
  if (!w.window || !win_out_has_video() || !g_vid_out_frame) return false;
  win_out_port port(w.window);
  if (w.split_x < s.left) w.split_x = s.left;
  if (w.split_x > s.right) w.split_x = s.right;
  Point stored{};
  vid_get_stored_size(&g_curr_setting, &stored);
  const SInt16 width = stored.h, height = SInt16(s.bottom - s.top);

  trace_msg("Before");
  const Rect before{0, 0, height, SInt16(w.split_x - s.left)};
  Rect dst = before;
  OffsetRect(&dst, s.left, s.top);
  copy_to_window(g_vid_out_frame, before, dst, ditherCopy);
  trace_printf("%cBefore", kTraceExitMark);
  if (!w.marker_strip) return false;

  // The strip below the frame changes only with the split.
  win_out_drawn_key key = win_out_common_key();
  key.add(w.marker_strip).add(w.split_x).add(s).add(width);
  trace_msg("B/A 3");
  if (win_out_part_changed(kDrawnMarkerStrip, key)) {
    {
      win_out_port strip(w.marker_strip);
      const Rect all{0, 0, 15, width};
      RGBForeColor(color_get_rgb(1));
      PaintRect(&all);
      const Rect groove{8, 3, 12, SInt16(width - 3)};
      RGBForeColor(color_get_rgb(3));
      PaintRect(&groove);
      draw_frame_sunken(&groove);
      trace_msg("B/A 4");
      ForeColor(blackColor);
      trace_msg("B/A-drawpict");
      draw_pict_at(2000, SInt16(w.split_x - 34 - s.left), 0);
    }
    trace_msg("B/A-copy");
    copy_to_window(w.marker_strip, Rect{0, 0, 15, width},
                   Rect{s.bottom, s.left, SInt16(s.bottom + 15), s.right}, ditherCopy);
    trace_printf("%cB/A-copy", kTraceExitMark);
  }
  return true;
}

// Where the after part of frame rectangle `s` goes, as the split and the size are now.
win_out_after_part after_part(const Rect& s) {
  const win_out_record& w = g_win_out;
  Point stored{};
  vid_get_stored_size(&g_curr_setting, &stored);
  const SInt16 width = stored.h, height = SInt16(s.bottom - s.top);
  win_out_after_part a{};
  a.box = w.frames_rect;
  a.src = Rect{0, 0, height, width};
  a.dst = a.src;
  OffsetRect(&a.dst, s.left, s.top);
  a.clip = Rect{s.top, w.split_x, s.bottom, SInt16(s.left + width)};
  return a;
}

// The after part, into the window's port under the pictures' colours.
void draw_after(const win_out_after_part& a) {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  win_out_port port(w.window);
  // The after frame is decompressed asynchronously: wait for it, but never for
  // longer than a bounded time, since a failed decompression can leave the
  // pending flag set. Without the frame the view shows the before part alone.
  trace_msg("winout_wait_decomp");
  const UInt32 start = g_win_out_hooks.ticks();
  bool ready = true;
  while (comp_after_pending()) {
    if (g_win_out_hooks.ticks() - start >= kWinOutDecompressWait) {
      ready = false;
      break;
    }
  }
  trace_msg("winout_wait_decomp");
  if (!ready || !g_vid_after_frame) return;

  trace_msg("After");
  clip_saved clip;
  clip_begin_rect(&a.clip, &clip);
  copy_to_window(g_vid_after_frame, a.src, a.dst, ditherCopy);
  clip_end_rect(&clip);
  trace_printf("%cAfter", kTraceExitMark);
}

}  // namespace


bool win_out_draw_frames(win_out_after_part* deferred_after) {
  win_out_record& w = g_win_out;
  if (!w.window) return false;
  win_out_draw_owed();
  win_out_port port(w.window);
  Rect s{};
  win_out_frame_rect(&s);
  const win_out_frames_mode mode = win_out_frames_choice();
  Str255 leaf;
  pstr_path_leaf(g_media.out_spec.name, leaf);
  char name[256];
  pstr_get(leaf, name);
  clip_saved clip;
  clip_begin_rect(&w.frames_rect, &clip);
  // The frame, the triangle and the title are drawn again only when they change or
  // something covered them; the pictures are drawn at every step.
  const bool pictures = mode == kOutFramesThumbnail || mode == kOutFramesWhole || mode == kOutFramesBeforeAfter;
  if (!pictures_inside_frame(s) || !(pictures || mode == kOutFramesNothing)) forget_box();
  win_out_drawn_key key = win_out_common_key();
  key.add(w.frames_rect).add(w.twist_rects[kOutTwistFrames]).add(g_prefs.out_show_frames).add(mode).add(s).text(name);
  if (win_out_part_changed(kDrawnFramesBox, key)) {
    control_draw_panel_frame(&w.frames_rect);
    const Rect& twist = w.twist_rects[kOutTwistFrames];
    draw_twist_icon(twist.left, twist.top, g_prefs.out_show_frames);

    Rect title_clip = w.frames_rect;
    title_clip.bottom = SInt16(title_clip.bottom - 2);
    title_clip.right = SInt16(title_clip.right - 2);
    clip_saved inner;
    clip_begin_rect(&title_clip, &inner);
    control_set_font(kControlStyleFont9, nullptr);
    draw_at(SInt16(w.frames_rect.left + 20), SInt16(w.frames_rect.top + 12), name);
    clip_end_rect(&inner);
  } else {
    // The pen and font the drawing leaves, for what follows.
    RGBForeColor(color_get_rgb(5));
    control_set_font(kControlStyleFont9, nullptr);
  }

  const bool video = win_out_has_video();
  bool after_due = false;
  if (g_prefs.out_show_frames && !g_prefs.minimize_preview) {
    if (!video) {
      win_out_draw_status_text(&s, w.window);
    } else if (!g_vid_frame_done) {
      EraseRect(&s);
      forget_box();
    }
  }

  switch (mode) {
    case kOutFramesStatusText: win_out_draw_status_text(&s, w.window); break;
    case kOutFramesInitializing: win_out_draw_initializing(); break;
    case kOutFramesErased: {
      Rect r = inside_below_title(15);
      EraseRect(&r);
      forget_box();
      break;
    }
    case kOutFramesThumbnail:
    case kOutFramesWhole:
    case kOutFramesBeforeAfter: {
      RGBColor back;
      GetBackColor(&back);
      ForeColor(blackColor);
      BackColor(whiteColor);
      if (mode == kOutFramesThumbnail)
        win_out_draw_thumbnail(&s);
      else if (mode == kOutFramesWhole)
        win_out_draw_current_frame(&s);
      else if (!deferred_after)
        win_out_draw_before_after(&s);
      else if (draw_before(s))
        *deferred_after = after_part(s), after_due = true;
      RGBBackColor(&back);
      break;
    }
    default: break;
  }
  clip_end_rect(&clip);
  return after_due;
}

void win_out_draw_frames_after(const win_out_after_part* a) {
  win_out_record& w = g_win_out;
  if (!a || !w.window) return;
  win_out_port port(w.window);
  clip_saved clip;
  clip_begin_rect(&a->box, &clip);
  // The colours the pictures are copied under; the sections drawn meanwhile keep theirs.
  RGBColor fore, back;
  GetForeColor(&fore);
  GetBackColor(&back);
  ForeColor(blackColor);
  BackColor(whiteColor);
  draw_after(*a);
  RGBForeColor(&fore);
  RGBBackColor(&back);
  clip_end_rect(&clip);
}

void win_out_draw_owed() {
  win_out_after_part& owed = g_win_out.owed_after;
  if (!owed.owed) return;
  owed.owed = 0;
  // Without the after frame its decompression must not be asked about either: a
  // finished frame would be drawn into the buffers given back.
  if (!g_win_out.window || !g_vid_after_frame) return;
  const win_out_after_part a = owed;
  win_out_draw_frames_after(&a);
}

void win_out_draw_status_text(const Rect* width_rect, WindowPtr window) {
  win_out_record& w = g_win_out;
  const SInt16 kind = g_process.pass_kind;
  if (!w.window || kind == 0 || !width_rect) return;
  win_out_draw_owed();
  win_out_port port(window ? window : w.window);
  const SInt16 width = SInt16(width_rect->right - width_rect->left);
  const bool video = win_out_has_video();
  clip_saved clip;
  clip_begin_rect(&w.frames_rect, &clip);
  forget_box();
  RGBForeColor(color_get_rgb(4));
  if (kind == kPassCompress) {
    Rect inside = inside_below_title(16);
    EraseRect(&inside);
    Rect q = inside_below_title(15);
    clip_saved inner;
    clip_begin_rect(&q, &inner);
    EraseRect(&q);
    const SInt16 tw = choose_font(w.status_text, width, video);
    draw_at(SInt16((window_right(w.window) - tw) / 2), SInt16((q.top + q.bottom) / 2 + 3), w.status_text);
    clip_end_rect(&inner);
  } else {
    const char* text = kind == kPassPalette    ? "Analyzing palette"
                       : kind == kPassAnalysis ? "Analyzing datarate"
                       : kind == kPassAudioScan ? "Analyzing audio"
                       : g_process.output_finished ? ""
                                                   : "Analyzing";
    const SInt16 tw = choose_font(text, width, video);
    SInt16 baseline = 44;
    if (video) {
      Point proc{};
      vid_get_display_size(&g_proc_setting, &proc);
      baseline = SInt16(proc.v + 44);
    }
    draw_at(SInt16((window_right(w.window) - tw) / 2), baseline, text);
  }
  RGBForeColor(color_get_rgb(5));
  control_set_font(kControlStyleFont9, nullptr);
  clip_end_rect(&clip);
}

void win_out_draw_initializing() {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  win_out_draw_owed();
  const char* text = g_process.pass_kind == kPassAudioScan ? "Analyzing audio" : "Initializing...";
  Point size{};
  vid_get_display_size(&g_curr_setting, &size);
  if (!win_out_has_video() || size.h <= 72 || size.v <= 30) return;
  win_out_port port(w.window);
  Rect q = inside_below_title(15);
  clip_saved clip;
  clip_begin_rect(&q, &clip);
  EraseRect(&q);
  forget_box();
  const SInt16 tw = choose_font(text, SInt16(q.right - q.left), true);
  draw_at(SInt16((q.left + q.right - tw) / 2), SInt16((q.top + q.bottom) / 2), text);
  control_set_font(kControlStyleFont9, nullptr);
  clip_end_rect(&clip);
}

void win_out_draw_current_frame(const Rect* s) {
  if (!s || !win_out_has_video() || !g_vid_out_frame) return;
  const Rect src = gworld_get_rect(g_vid_out_frame);
  copy_to_window(g_vid_out_frame, src, *s, ditherCopy);
}

void win_out_draw_thumbnail(const Rect* s) {
  if (!s || !win_out_has_video()) return;
  if (g_win_out.draw_count++ % 4 != 0 || !g_vid_out_frame) return;
  Point stored{};
  vid_get_stored_size(&g_proc_setting, &stored);
  const Rect src{0, 0, stored.v, stored.h};
  copy_to_window(g_vid_out_frame, src, win_out_thumbnail_rect(stored.v, stored.h, *s), srcCopy);
}

void win_out_draw_before_after(const Rect* s) {
  if (s && draw_before(*s)) draw_after(after_part(*s));
}
