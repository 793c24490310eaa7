// The Output window: opening, preparing and closing it, the finished output under
// its movie controller, its events and its update routine.
#include "engine/windows/win_out.h"

#include <algorithm>
#include <cstring>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_analysis.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_queue.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/perform.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_place.h"
#include "platform/toolbox/windows.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/aevent.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "shell/util/color.h"
#include "shell/util/pen.h"
#include "shell/window.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/winshell.h"
#include "backends/avi/avi_media.h"
#include "platform/companion/avi_lib.h"

// Shared by every function here. A null window field means the window is closed, and nearly every
// entry point tests it first and returns.
win_out_record g_win_out;
win_out_hooks g_win_out_hooks;

namespace {

// Its constructor fills g_win_out_hooks during static initialisation. The table is defined just
// above in the same file, so it already exists by then.
struct hooks_at_start {
  hooks_at_start() { win_out_hooks_reset(); }
} g_hooks_at_start;

// The window's place from the preferences (top-left relative to the frame).
void move_to_place(WindowPtr window) {
  Point place = g_prefs.place_output;
  // Point holds v first, so a stored place of 0,0 counts as unset and becomes 100 down and 320
  // across.
  if (place.h == 0 && place.v == 0) place = Point{100, 320};
  win_place_move_to(window, place);
}

// The finished movie's rates, when the analysis made them.
void free_graph_data() {
  drate_graph_data& d = g_win_out.graph_data;
  // The record owns this block. Clearing the pointer afterwards makes a second call harmless,
  // which matters because both removing the controller and closing the window come through here.
  if (d.values) DisposePtr(reinterpret_cast<Ptr>(d.values));
  d = drate_graph_data{nullptr, 0, 0};
}

Point display_size() {
  Point p{};
  vid_get_display_size(&g_curr_setting, &p);
  return p;
}

// The frames box, then the sections, which need nothing of the after frame and so
// are drawn while it is decompressed, then the after part. The engine's redraw
// (`may_owe`) leaves the after part owed without asking about the decompression:
// asking may itself wait, and the frame is nearly always decoded by the next one.
void draw_status(bool may_owe) {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  win_out_port port(w.window);
  control_set_font(kControlStyleFont9, nullptr);
  win_out_after_part after{};
  // Passing &after makes the frames box draw everything but the after part. True means that part
  // is still due and `after` says where it goes.
  const bool after_due = win_out_draw_frames(&after);
  win_out_draw_changed_sections();
  if (!after_due) return;
  if (may_owe) {
    after.owed = 1;
    w.owed_after = after;
    return;
  }
  win_out_draw_frames_after(&after);
}

}  // namespace

win_out_port::win_out_port(CGrafPtr port) : window_(g_win_out.window) {
  GetGWorld(&saved_, &device_);
  gworld_set(port, nullptr);
}
win_out_port::~win_out_port() {
  // The Output window may have been closed meanwhile: it is not made current again.
  if (!saved_ || (saved_ == window_ && g_win_out.window != window_)) return;
  SetGWorld(saved_, device_);
}

void win_out_hooks_reset() {
  win_out_hooks& h = g_win_out_hooks;
  h.avi_out_playable = []() -> Boolean { return ::avi_out_playable(); };
  h.avi_frame_size = [](SInt16 stream) -> SInt32 { return AVI_vcompress_sequence_frame_size(stream); };
  h.avi_second_stream = []() -> Boolean { return ::avi_second_stream(1); };
  h.dispose_queue = qt_dispose_queue;
  h.ticks = []() -> UInt32 { return TickCount(); };
}

Boolean win_out_has_video() { return g_media.out_video || process_out_video(); }

// Wipes the record without freeing anything, so whatever it owns must be disposed of first, as
// win_out_dispose does. Forgetting the drawn keys makes the next window paint every part.
void win_out_init() {
  std::memset(&g_win_out, 0, sizeof g_win_out);
  g_win_out.display_scale = 1.0f;
  win_out_forget_drawn();
}

void win_out_shutdown() {}

WindowPtr win_out_window() { return g_win_out.window; }

SInt16 win_out_show() {
  win_out_record& w = g_win_out;
  // A second call only brings the existing window forward. Its layout, split line and controller
  // stay as they are.
  if (w.window) {
    SelectReferencedWindow(w.window);
    gworld_set(w.window, nullptr);
    return 0;
  }
  Point size = display_size();
  w.draw_count = 0;
  if (w.display_scale <= 0) w.display_scale = 1.0f;
  WindowPtr window =
      generic_window_open(kWindowOutput, kDescriptorOutput, 0, win_out_update, win_out_dispose);
  if (!window) return -1;
  // The record must hold the window before win_out_prepare runs, since that returns 0 at once when
  // there is none.
  w.window = window;
  winshell_set_output_handler(1, win_out_mouse_proc);
  winshell_set_output_handler(2, win_out_key_proc);
  SelectReferencedWindow(window);
  gworld_set(window, nullptr);
  move_to_place(window);
  window_ensure_visible(window);
  SInt16 err = win_out_prepare();
  // A finished output that cannot be played has drawn its completion text: the
  // window is shown with it rather than left hidden.
  ShowReferencedWindow(window);
  if (err) return err;
  SInt16 width = win_out_has_video() ? size.h : kWinOutMinWidth;
  if (width < 1) width = kWinOutMinWidth;
  Rect strip{0, 0, 15, width};
  // A missing strip does not fail the opening. However, win_out_dispose saves the split percentage
  // only when the strip exists.
  if (gworld_create(&w.marker_strip, &strip, 32, nullptr) != 0) w.marker_strip = nullptr;
  gworld_set(window, nullptr);
  // Turns the saved percentage into a window x. With out_split 50, a width of 320 and a left edge
  // of 10, the line lands at 0.5 * 320 + 10 = 170. win_out_split_percent does the reverse on
  // closing.
  SInt32 x = SInt32(float(g_prefs.out_split) * 0.01f * float(size.h) + float(w.movie_rect.left));
  if (x > w.movie_rect.right) x = w.movie_rect.right;
  if (x < w.movie_rect.left) x = w.movie_rect.left;
  // This limit comes last, so it wins even over a right edge smaller than 16.
  if (x < 16) x = 16;
  w.split_x = SInt16(x);
  w.graph_state = drate_graph_state{0, 3, 4, 0, 0};
  return 0;
}

SInt16 win_out_prepare() {
  win_out_record& w = g_win_out;
  if (!w.window) return 0;
  win_out_port port(w.window);
  Rect r{};
  vid_get_display_rect(&g_curr_setting, &r);
  // Centred in the width the layout gives the window (its longest line's at least).
  control_set_font(kControlStyleFont9, nullptr);
  const SInt16 min_width = std::max(kWinOutMinWidth, win_out_text_min_width());
  // Example: a frame from 0 to 200 in a minimum width of 340 moves by 70 and spans 70 to 270.
  // Wider frames stay put.
  if (r.right < min_width) OffsetRect(&r, SInt16((min_width - r.right) / 2), 0);
  w.movie_rect = r;
  // An idle engine means there is a finished output to open. An error there returns before the
  // layout below. While a job runs, only the status text is set and no controller is made.
  if (g_process.state == kProcessIdle) {
    if (SInt16 err = win_out_add_controller()) return err;
  } else {
    std::strcpy(w.status_text, "Compressing...");
  }
  win_out_sv_size(kOutSizeFull);
  win_out_layout(w.window);
  return 0;
}

void win_out_reset() {
  if (!g_win_out.window) return;
  win_out_port port(g_win_out.window);
  win_out_remove_controller();
  win_out_layout(g_win_out.window);
  win_out_draw_initializing();
}

Boolean win_out_output_playable() {
  switch (g_curr_setting.output_format()) {
    case 2:
    case 8: return 0;
    // win_out_open_finished makes the same subtype test and sends this case to
    // win_out_add_controller, where a 0 from here leads to the completion text instead of a movie.
    case 6: return qt_export_subtype(&g_proc_setting) != FOUR_CC("grex");
    case 9: return g_win_out_hooks.avi_out_playable();
    default: return 1;
  }
}

// Returns 0 once the controller is up. A return of -1 can also mean that the completion text was
// drawn for an output that cannot be played. When the movie fails to open, the window itself is
// closed and the error returned, so callers must not assume the window outlives this call.
SInt16 win_out_add_controller() {
  trace_scope trace("win_out_add_controller");
  win_out_record& w = g_win_out;
  if (!w.window) return -1;
  // The owed after part goes first, because the code below paints over the frames box.
  win_out_draw_owed();
  if (!win_out_output_playable()) {
    std::strcpy(w.status_text,
                process_is_suspending() ? "Compression stopped" : "Compression complete");
    // Leaves the one-pixel edge and the top 17 rows of the box untouched and erases the rest.
    Rect inside = w.frames_rect;
    InsetRect(&inside, 1, 1);
    inside.top = SInt16(inside.top + 16);
    EraseRect(&inside);
    // The erase bypasses the record of what was drawn. Without these two calls an unchanged key
    // would let the next redraw skip parts that may have been wiped.
    win_out_forget_part(kDrawnFramesBox);
    win_out_forget_part(kDrawnMarkerStrip);
    Point proc{};
    vid_get_display_size(&g_proc_setting, &proc);
    // The text sits just below the frame area: a processed height of 240 gives rows 256 to 272.
    Rect width{SInt16(proc.v + 16), w.frames_rect.left, SInt16(proc.v + 32),
               SInt16(w.frames_rect.right - 5)};
    win_out_draw_status_text(&width, w.window);
    w.controller = nullptr;
    g_vid_job.out_has_controller = 0;
    return -1;
  }
  w.status_text[0] = 0;
  // Showing the output again replaces what is shown, rather than leaking it.
  win_out_remove_controller();
  if (OSErr err = qt_media_open_movie(&g_media.out_spec, &w.movie)) {
    win_out_dispose();
    return err;
  }
  SetMovieGWorld(w.movie, w.window, nullptr);
  // A visual track in the movie turns out_video on, and win_out_has_video then reports video
  // whatever the job says.
  if (GetMovieIndTrackType(w.movie, 1, VisualMediaCharacteristic, 0)) g_media.out_video = 1;
  Rect box{};
  GetMovieBox(w.movie, &box);
  // Moves the box to the origin so that right and bottom can be read as width and height. A box
  // from 10 to 330 becomes 0 to 320.
  OffsetRect(&box, SInt16(-box.left), SInt16(-box.top));
  // A sound-only movie has little or no width of its own, so it gets 320 to give the controller
  // bar room.
  if (box.right < 320 && !g_media.out_video) box.right = 320;
  SetMovieBox(w.movie, &box);
  g_media.out_height = box.bottom;
  g_media.out_width = box.right;
  g_vid_job.out_movie_size = Point{box.bottom, box.right};
  Rect bounds = box;
  // The controller's bounds cover the movie and the bar beneath it, while out_width and out_height
  // above leave the bar out.
  bounds.bottom = SInt16(bounds.bottom + kControllerBarHeight);
  OffsetRect(&bounds, SInt16(w.frames_rect.left + 8), SInt16(w.frames_rect.top + 24));
  w.controller = NewMovieController(w.movie, &bounds, mcTopLeftMovie);
  if (!w.controller) return -1;
  g_vid_job.out_has_controller = 1;
  if (g_media.fmt_still) MCSetVisible(w.controller, 0);
  win_out_sv_size(kOutSizeFull);
  win_out_place_controller();
  if (MCDoAction(w.controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(intptr_t(1))))
    return -1;
  // The source and output controllers are kept opposite: activating one deactivates the other.
  // When neither window is active, both are left as they are.
  MovieController source = g_win_in.controller;
  if (generic_window_is_active(w.window)) {
    if (MCActivate(w.controller, w.window, 1)) return -1;
    if (source && MCActivate(source, g_win_in.window, 0)) return -1;
  } else if (g_win_in.window && generic_window_is_active(g_win_in.window)) {
    if (MCActivate(w.controller, w.window, 0)) return -1;
    if (source && MCActivate(source, g_win_in.window, 1)) return -1;
  }
  MCDraw(w.controller, w.window);
  return 0;
}

void win_out_remove_controller() {
  win_out_record& w = g_win_out;
  if (w.controller) {
    // The bounds must be read while the controller still exists. The controller then goes before
    // the movie it is attached to.
    Rect bounds{};
    if (w.window && MCGetControllerBoundsRect(w.controller, &bounds) == 0)
      InvalWindowRect(w.window, &bounds);
    DisposeMovieController(w.controller);
    w.controller = nullptr;
  }
  g_vid_job.out_has_controller = 0;
  qt_media_dispose_movie(&w.movie);
  // The media belongs to the movie just disposed of, so the pointer must not outlive it.
  w.video_media = nullptr;
  free_graph_data();
}

void win_out_open_finished() {
  win_out_record& w = g_win_out;
  if (!w.window) {
    // Outputs shown without a movie still report their result through the media layer.
    if (process_working_format() != 1 && process_working_format() != 9 &&
        !(process_working_format() == 6 && qt_export_subtype(&g_proc_setting) == FOUR_CC("grex")))
      media_out_show_result();
    return;
  }
  win_out_port port(w.window);
  SInt16 format = process_working_format();
  if (format == 1 || format == 9) {
    w.status_text[0] = 0;
    if (win_out_add_controller() != 0) return;
    if (!w.window || !w.movie) return;
    SInt32 count = GetMovieTrackCount(w.movie);
    if (GetMoviesError() || count <= 0) return;
    // Track indexes start at 1. The first video track that qt_track_is_hiq does not claim is
    // taken; if there is none, video_media stays null and the analysis below receives null.
    for (SInt32 i = 1; i <= count; ++i) {
      Track t = GetMovieIndTrack(w.movie, i);
      if (GetMoviesError() || !t) return;
      Media m = GetTrackMedia(t);
      if (!m) continue;
      OSType type = 0;
      GetMediaHandlerDescription(m, &type, nullptr, nullptr);
      if (type == VideoMediaType && !qt_track_is_hiq(t)) {
        w.video_media = m;
        break;
      }
    }
    // From here on QuickTime reports the movie's drawing to win_out_movie_drawn_proc, which keeps
    // the graph's current frame in step with playback.
    SetMovieDrawingCompleteProc(w.movie, 0, win_out_movie_drawn_proc,
                                long(reinterpret_cast<intptr_t>(w.movie)));
    qt_sample_list rates{nullptr, 0};
    SInt32 largest = 0;
    if (qt_analysis_dr(w.movie, w.video_media, &rates, &largest) == noErr && rates.sizes) {
      // The sizes block passes to graph_data and is freed by free_graph_data. If the analysis
      // fails but still leaves a block, the branch below frees it.
      w.graph_data = drate_graph_data{reinterpret_cast<SInt32*>(rates.sizes), rates.count, 0};
      w.graph_state.maximum = largest;
    } else if (rates.sizes) {
      DisposePtr(reinterpret_cast<Ptr>(rates.sizes));
    }
  } else if (format == 6 && qt_export_subtype(&g_proc_setting) == FOUR_CC("grex")) {
    win_out_add_controller();
  } else {
    media_out_show_result();
  }
}

void win_out_update() {
  win_out_record& w = g_win_out;
  if (!w.window) return;
  // Order matters: the owed part is drawn while its layout still holds, and then every key is
  // forgotten so that draw_status repaints all parts.
  win_out_draw_owed();
  win_out_forget_drawn();
  win_out_port port(w.window);
  // The exclusions keep the background pattern off the two boxes, which avoids flicker and
  // overdraw. Old ones are cleared first, as the boxes may have moved.
  generic_window_clear_exclusions();
  generic_window_exclude_rect(&w.status_rect);
  generic_window_exclude_rect(&w.frames_rect);
  trace_msg("win_pattern_draw 5");
  win_pattern_draw(w.window, nullptr);
  if (w.status_rect.left == w.frames_rect.left) {
    // Mends the joint of the two boxes.
    auto column = [&] {
      // Covers the two columns left of the box, from 2 above its bottom to 2 below. With left 10
      // and bottom 200 that is x 8 and 9, y 198 to 202.
      for (SInt16 x = SInt16(w.frames_rect.left - 2); x < w.frames_rect.left; ++x) {
        pen_move_to(x, SInt16(w.frames_rect.bottom - 2));
        LineTo(x, SInt16(w.frames_rect.bottom + 2));
      }
    };
    RGBForeColor(color_get_rgb(2));
    column();
    RGBColor grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(&grey);
    // The second pass subtracts the grey from the colour just laid down, darkening it. PenNormal
    // must follow, or later drawing would subtract too.
    PenMode(subPin);
    column();
    PenNormal();
    RGBForeColor(color_get_rgb(5));
  }
  // A full repaint may not leave anything owed, so the after part is drawn before this returns.
  draw_status(false);
  trace_msg("win_pattern_draw 5 done");
}

namespace {
bool g_unseen_steps = false;  // steps went undrawn while the window could not be seen
}

// A step's redraw is left out while no one can see the window (hidden, minimised,
// off every screen); once it can be seen again the whole window is drawn anew.
void win_out_draw_status() {
  if (!g_win_out.window) return;
  if (!win32_window_seen(GetPortNativeWindow(g_win_out.window))) {
    g_unseen_steps = true;
    return;
  }
  if (g_unseen_steps) {
    // Cleared before invalidating, so the full repaint is requested once per unseen stretch. This
    // step is still drawn below.
    g_unseen_steps = false;
    InvalWindowRect(g_win_out.window, nullptr);
  }
  draw_status(true);
}

namespace {
void activate_controls(Boolean on) {
  win_out_record& w = g_win_out;
  // Needs an open movie, so activation changes nothing while a job runs.
  if (!w.window || !w.movie) return;
  for (const Rect& r : w.twist_rects) InvalWindowRect(w.window, &r);
  if (w.controller) MCActivate(w.controller, w.window, on);
}
}  // namespace

void win_out_activate() { activate_controls(1); }
void win_out_deactivate(WindowPtr) { activate_controls(0); }
void win_out_key(WindowPtr, EventRecord*) {}
void win_out_idle(WindowPtr) {}

void win_out_mouse_proc(intptr_t a, intptr_t, intptr_t) {
  if (!a || !g_win_out.window) return;
  EventRecord e = win_place_mouse_event(g_win_out.window, a);
  // The controller has first claim on a mouse event; only what it declines is tried on the
  // triangles and the split line.
  if (!win_out_controller_event(&e)) win_out_click(g_win_out.window, &e);
}

void win_out_key_proc(intptr_t time, intptr_t wparam, intptr_t lparam) {
  if (!g_win_out.window) return;
  EventRecord e = win_place_key_event(time, wparam, lparam);
  app_do_event(&e);
}

void win_out_click(WindowPtr window, EventRecord* event) {
  win_out_record& w = g_win_out;
  if (!w.window || !event) return;
  win_out_port port(w.window);
  Point p = event->where;
  // Converts through the current port, which is why win_out_port is set up first.
  GlobalToLocal(&p);
  using toggle = void (*)(WindowPtr);
  // The order must match twist_rects and the kOutTwist constants, since one index serves both.
  const toggle toggles[4] = {win_out_toggle_frames, win_out_toggle_progress, win_out_toggle_rates,
                             win_out_toggle_timing};
  for (int i = 0; i < 4; ++i) {
    if (PtInRect(p, &w.twist_rects[i])) {
      toggles[i](window);
      return;
    }
  }
  if (!g_vid_after_frame || !g_prefs.out_show_frames) return;
  Rect s{};
  win_out_frame_rect(&s);
  // The 16 rows under the frame count as part of the handle, so the line can be dragged from there
  // too.
  s.bottom = SInt16(s.bottom + 16);
  if (!PtInRect(p, &s)) return;
  // Holds control until the button is released. The line is kept within the frame's edges, and the
  // box is redrawn only when the line really moves.
  while (StillDown()) {
    Point m{};
    GetMouse(&m);
    SInt16 x = m.h;
    if (x < s.left) x = s.left;
    if (x > s.right) x = s.right;
    if (x != w.split_x) {
      w.split_x = x;
      win_out_draw_frames();
    }
  }
}

Boolean win_out_controller_event(EventRecord* event) {
  win_out_record& w = g_win_out;
  if (!w.window || !w.controller || !event) return 0;
  win_out_port port(w.window);
  return MCIsPlayerEvent(w.controller, event);
}

void win_out_draw_controller() {
  win_out_record& w = g_win_out;
  if (w.window && w.controller) MCDraw(w.controller, w.window);
}

SInt16 win_out_movie_drawn() {
  win_out_record& w = g_win_out;
  if (!w.window) return -1;
  win_out_port port(w.window);
  SInt32 frame = 0, count = 0;
  // An unreadable position becomes frame -1, which still differs from a valid current frame and so
  // triggers one redraw.
  if (media_get_frame_pos(kMediaOutputWindow, &frame, &count) != 0) frame = -1;
  if (w.graph_shown && w.graph_rect.top != 0 && frame != w.graph_state.current) {
    Rect bounds{};
    GetPortBounds(w.window, &bounds);
    // Limits drawing to the area from the graph's top to 8 pixels inside the port's other edges.
    // The clip is widened to the whole port afterwards so later drawing is not cut off.
    Rect clip{w.graph_rect.top, 8, SInt16(bounds.bottom - 8), SInt16(bounds.right - 8)};
    ClipRect(&clip);
    w.graph_state.current = frame;
    win_out_draw_graph();
    ClipRect(&bounds);
  }
  return 0;
}

OSErr win_out_movie_drawn_proc(Movie movie, long) {
  // A callback for a movie other than the one now shown is ignored.
  if (movie && movie == g_win_out.movie) return win_out_movie_drawn();
  return 0;
}

bool win_out_split_percent(SInt16 split_x, const Rect& movie_rect, SInt16* percent) {
  // The 0.5 in the sum below rounds to the nearest percent. A line at 170 in a frame from 10 to
  // 330 gives 160 * 100 / 320 = 50. Without a width, *percent is left untouched.
  SInt32 width = SInt32(movie_rect.right) - SInt32(movie_rect.left);
  if (width <= 0) return false;
  *percent = SInt16((split_x - movie_rect.left) * 100.0 / width + 0.5);
  return true;
}

void win_out_dispose() {
  trace_scope trace("win_out_dispose");
  static bool closing = false;
  win_out_record& w = g_win_out;
  if (!w.window || closing) return;
  if (g_process.state != kProcessIdle) {
    // The question is asked only when there is a process window and alerts are allowed; otherwise
    // the job is stopped without asking. Answering no keeps the window open.
    if (win_process_window() && !aevent_suppress_alerts() &&
        !alert_yes_no("Closing the output movie will stop compression."))
      return;
    // Suspending can lead back here. The flag makes such a nested call return at once, and the
    // window is checked again afterwards.
    closing = true;
    cmd_suspend();
    closing = false;
    if (!w.window) return;
  }
  if (w.marker_strip) {
    gworld_dispose(&w.marker_strip);
    SInt16 percent = 0;
    // Must happen before win_out_init, which wipes split_x and movie_rect.
    if (win_out_split_percent(w.split_x, w.movie_rect, &percent)) g_prefs.out_split = percent;
  }
  if (w.controller) {
    // A play rate of zero stops playback before the controller goes.
    MCDoAction(w.controller, mcActionPlay, nullptr);
    DisposeMovieController(w.controller);
    w.controller = nullptr;
  }
  g_vid_job.out_has_controller = 0;
  qt_media_dispose_movie(&w.movie);
  free_graph_data();
  g_win_out_hooks.dispose_queue();
  // The record is cleared before the window is disposed of, so code running during the disposal
  // finds no window and returns. The local copy keeps the pointer for the last call.
  WindowPtr window = w.window;
  win_out_init();
  generic_window_dispose(window);
}
