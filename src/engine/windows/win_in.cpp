// The Source window.
#include "engine/windows/win_in.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backends/other/still_in.h"
#include "engine/batch.h"
#include "engine/markers.h"
#include "engine/media.h"
#include "engine/process.h"
#include "engine/windows/win_out.h"
#include "engine/windows/win_place.h"
#include "engine/windows/win_preview.h"
#include "engine/windows/win_process.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/controls.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/aevent.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/draw.h"
#include "shell/prefs.h"
#include "shell/stubs.h"
#include "shell/window.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/generic_window.h"
#include "shell/winlayer/window_native.h"
#include "shell/winlayer/winshell.h"
#include "backends/avi/avi_read.h"

win_in_record g_win_in;
win_in_source_facts g_win_in_source{nullptr, 0, 0, false, false, false, false};

namespace {

constexpr SInt16 kMinWidth = 340;
constexpr SInt16 kMargin = 8;
constexpr SInt16 kOptionKey = 0x0800;

// The batch item whose source is open; -1 when none.
SInt16 open_item() {
  // Id 0 stands for no open item, so no lookup is made for it.
  SInt16 id = g_batch.curr_res_id;
  return id ? batch_find_entry(id) : SInt16(-1);
}


SInt16 content_right() { return win_place_content(g_win_in.window).right; }

}  // namespace

void win_in_init() {
  std::memset(&g_win_in, 0, sizeof g_win_in);
  g_crop_rect.bottom = 0;
  g_crop_rect.right = 0;
  // Set after the record is zeroed, which would wipe it. win_in_add_qtc takes the callback from
  // here when it attaches a movie.
  g_win_in.movie_drawn_proc = winin_mov_action;
}

void win_in_shutdown() {}

WindowPtr win_in_window() { return g_win_in.window; }

// Opens an empty, titled window. The controller is added later by win_in_attach_controller, once
// the source facts name a movie.
SInt16 win_in_create() {
  if (g_win_in.window) {
    // Another source replaces the one shown (the media layer has closed it): its
    // controller and window go without touching the new source.
    if (g_win_in.controller) DisposeMovieController(g_win_in.controller);
    g_win_in.controller = nullptr;
    WindowPtr old = g_win_in.window;
    // Cleared before the disposal so that win_in_dispose, which was registered with this window,
    // returns at once if it is called from there.
    g_win_in.window = nullptr;
    generic_window_dispose(old);
  }
  WindowPtr w = generic_window_open(kWindowSource, kDescriptorSource, false, win_in_update_proc, win_in_dispose);
  if (!w) return -1;
  g_win_in.closing = 0;
  g_win_in.window = w;
  winshell_set_source_handler(1, win_in_mouse_proc);
  winshell_set_source_handler(2, win_in_key_proc);
  {
    win_place_port port(w);
    Point place = g_prefs.place_source;
    // A stored place of 0, 0 counts as none. Point holds the vertical value first, so the default
    // is 100 down and 10 across.
    if (place.h == 0 && place.v == 0) place = Point{100, 10};
    win_place_move_to(w, place);
  }
  char name[256] = "";
  media_in_get_name(name, sizeof name);
  char title[300];
  std::snprintf(title, sizeof title, "Source: %s", name);
  window_set_title_cstr(w, title);
  // Columns are 3 wide at a pitch of 4, the pitch win_in_graph_click_time also counts with. The
  // maximum of 0 keeps the graph from drawing until a real one is set.
  g_win_in.graph_state = drate_graph_state{0, 3, 4, 0, 0};
  return 0;
}

// Without a window this creates one and returns without showing it; a further call brings it to
// the front and shows it.
SInt16 win_in_show() {
  if (!g_win_in.window) {
    SInt16 e = win_in_create();
    // -1 differs from the usual movie times, so the first idle pass draws the AVI frame.
    g_win_in.last_drawn_time = -1;
    return e;
  }
  window_ensure_visible(g_win_in.window);
  gworld_set(g_win_in.window, nullptr);
  SelectReferencedWindow(g_win_in.window);
  ShowReferencedWindow(g_win_in.window);
  // MoviesTask gives QuickTime time to service its active movies now that the window is visible.
  if (g_win_in.controller)
    for (int i = 0; i < 3; ++i) MoviesTask(nullptr, 0);
  return 0;
}

// Winds down in a fixed order: the job, the remembered time, the controller, the media, this
// window, then the Output window. An early return leaves the source open, and the closing flag
// turns nested calls into no-ops.
void win_in_dispose() {
  win_in_record& w = g_win_in;
  if (!w.window || w.closing) return;
  // Only a job at work is stopped: batch control closes the window between items
  // itself, and that must neither ask nor end the run.
  if (process_get_state() != kProcessIdle) {
    // The question is asked only while the process window is up and alerts are allowed; otherwise
    // the job is suspended without asking.
    if (win_process_window() && !aevent_suppress_alerts() &&
        !alert_yes_no("Closing the input movie will stop compression."))
      return;
    w.closing = 1;  // the suspend may close windows itself
    cmd_suspend();
    w.closing = 0;
    // The suspend may have closed this window already, or the job may not have become idle; in
    // both cases the closing ends here.
    if (!w.window || process_get_state() != kProcessIdle) return;
  }
  w.closing = 1;
  win_process_set_status("");
  if (w.controller) {
    win_place_port port(w.window);
    // Needs both the live controller and the batch's current id, which is why the one is disposed
    // of and the other set to 0 further down. win_in_add_qtc goes back to this time when the item
    // is opened again.
    batch_put_source_time(open_item(), MCGetCurrentTime(w.controller, nullptr));
    // The parameter of mcActionPlay is a rate, so null means rate 0 and stops the movie. If that
    // fails, the window stays open and the flag is taken back.
    if (MCDoAction(w.controller, mcActionPlay, nullptr) != noErr) {
      w.closing = 0;
      return;
    }
    DisposeMovieController(w.controller);
    w.controller = nullptr;
  }
  media_in_dispose();
  // Emptied along with the source facts so that later calls find no table or movie belonging to
  // the closed source.
  w.graph_data = drate_graph_data{nullptr, 0, 0};
  g_win_in_source = win_in_source_facts{nullptr, 0, 0, false, false, false, false};
  WindowPtr window = w.window;
  // Nulled first for the same reason as in win_in_create: a dispose callback must find no window.
  w.window = nullptr;
  generic_window_dispose(window);
  win_out_dispose();
  w.closing = 0;
  g_batch.curr_res_id = 0;
}

SInt16 win_in_add_qtc() {
  Movie m = g_win_in_source.movie;
  // One controller per window: a second call answers -1 and leaves the existing one in place.
  if (!m || g_win_in.controller) return -1;
  SetMovieGWorld(m, g_win_in.window, nullptr);
  if (OSErr e = GetMoviesError()) return e;
  Rect r;
  GetMovieBox(m, &r);
  // Moves the box to the origin and keeps its size: top 10, left 20, bottom 250, right 340 becomes
  // 0, 0, 240, 320.
  r = Rect{0, 0, SInt16(r.bottom - r.top), SInt16(r.right - r.left)};
  if (r.right == 0) r.right = kMinWidth;  // no visual media: the bar alone
  if (r.right < kMinWidth) {
    // Centres a narrow picture in the minimum width: 320 gives a shift of 10, so it runs from 10
    // to 330.
    SInt16 dx = SInt16((kMinWidth - r.right) / 2);
    r.left = SInt16(r.left + dx);
    r.right = SInt16(r.right + dx);
  }
  g_win_in.movie_rect = r;
  g_win_in.controller = NewMovieController(m, &r, mcTopLeftMovie);
  if (!g_win_in.controller) return GetMoviesError() ? GetMoviesError() : OSErr(-1);
  // AVI pictures are drawn by win_in_draw_avi_frame, so the bar is detached from the movie and can
  // be placed by itself.
  if (g_win_in_source.avi_reader) MCSetControllerAttached(g_win_in.controller, false);
  if (MCDoAction(g_win_in.controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(intptr_t(1))) ||
      MCEnableEditing(g_win_in.controller, false))
    return -1;
  // QuickTime calls this back after drawing the movie, which is how the graph follows playback.
  SetMovieDrawingCompleteProc(m, 0, g_win_in.movie_drawn_proc, long(reinterpret_cast<intptr_t>(m)));
  MCSetActionFilterWithRefCon(g_win_in.controller, win_in_controller_filter, 0);
  g_win_in.marquee_phase = 0;
  SInt32 remembered = 0;
  if (batch_get_source_time(open_item(), &remembered) == noErr) {
    // The stored number carries no scale of its own and is read in the movie's time scale.
    TimeRecord t{remembered, GetMovieTimeScale(m), nullptr};
    MCDoAction(g_win_in.controller, mcActionGoToTime, &t);
  }
  g_win_in.last_controller_time = 0;
  return 0;
}

// Stacks the panels below the picture and sizes the window to fit. A picture ending at 248 puts
// the rate panel at 269; with it open (147) the info panel starts at 416, and with that open (95)
// the content is 519 high. With both folded to 20 the height is 317. movie_rect must be up to date
// before the call.
void win_in_resize() {
  win_in_record& w = g_win_in;
  w.drate_top = SInt16(w.movie_rect.bottom + 21);
  // Without video the rate panel takes no height at all, so the info panel moves up into its
  // place.
  w.drate_height = !g_win_in_source.has_video ? 0 : g_prefs.in_show_rates ? 147 : 20;
  w.info_top = SInt16(w.drate_top + w.drate_height);
  SInt16 info_height = g_prefs.in_show_info ? 95 : 20;
  SInt16 width = std::max<SInt16>(SInt16(w.movie_rect.right - w.movie_rect.left + 16), kMinWidth);
  w.drate_twist_rect = Rect{w.drate_top, kMargin, SInt16(w.drate_top + 18), 26};
  w.info_twist_rect = Rect{w.info_top, kMargin, SInt16(w.info_top + 18), 26};
  w.content_width = width;
  // A still has one fixed panel of 65 plus the margin of 8 in place of the two foldable ones.
  w.content_height = g_win_in_source.still ? SInt16(w.drate_top + 73) : SInt16(w.info_top + info_height + kMargin);
  if (!w.window) return;
  Rect content = win_place_content(w.window);
  if (content.right - content.left != w.content_width || content.bottom - content.top != w.content_height) {
    win_in_eoc();
    win_place_size_content(w.window, w.content_width, w.content_height);
    window_ensure_visible(w.window);
  }
  // A picture too large for the frame is scaled down to what the MDI area holds.
  static bool fitting = false;
  // win_in_sv_size calls back into this function. The flag lets that inner call lay out the window
  // without asking for another fit.
  if (!fitting && g_win_in_source.has_visual &&
      !window_content_fits_frame(w.window, w.content_width, w.content_height)) {
    fitting = true;
    win_in_sv_size(10);
    fitting = false;
  }
  window_keep_inside_frame(w.window);
}

// Computes the picture's place without changing any state; items other than 7 to 10 answer false
// and leave out untouched. A 640 by 480 source at item 7 becomes 320 by 240. The width with
// margins, 336, is raised to 340, so the picture is shifted by 10 and the result is top 8, left
// 10, bottom 248, right 330.
bool win_in_frame_rect(SInt16 item, Rect* out, float fit_scale) {
  float factor;
  switch (item) {
    case 7: factor = 0.5f; break;
    case 8: factor = 1.0f; break;
    case 9: factor = 2.0f; break;
    case 10: factor = fit_scale > 0 ? fit_scale : 1.0f; break;
    default: return false;
  }
  // Overrides the chosen item: a source without a picture, or an open preview window, forces full
  // size.
  if (!g_win_in_source.has_visual || win_preview_window()) factor = 1.0f;
  float w = float(g_win_in_source.width) * factor, h = float(g_win_in_source.height) * factor;
  // A source without a picture still needs the minimum width for its bar.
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
  float fit = 1.0f;
  if (item == 10) {
    Rect screen{};
    window_fit_screen_rect(g_win_in.window, &screen);
    fit = window_fit_scale(g_win_in.window, g_win_in_source.height, &screen, &g_win_in.movie_rect);
  }
  Rect r;
  if (!win_in_frame_rect(item, &r, fit)) return;
  win_place_port port(g_win_in.window);
  // Stored before win_in_resize runs, since the panels and the window size are derived from it.
  g_win_in.movie_rect = r;
  if (g_win_in.controller) {
    Rect bounds = r;
    bounds.bottom = SInt16(bounds.bottom + kControllerBarHeight);
    // For AVI the bounds cover just the bar under the picture; for other movies they cover picture
    // and bar together.
    if (g_win_in_source.avi_reader) bounds.top = r.bottom;
    MCSetControllerBoundsRect(g_win_in.controller, &bounds);
  }
  win_in_resize();
  Rect all = win_place_content(g_win_in.window);
  InvalWindowRect(g_win_in.window, &all);
}

// Compares position as well as size, so a picture of the right size at another origin does not
// count.
Boolean win_in_at_full_size() {
  Rect full{};
  return win_in_frame_rect(8, &full) && EqualRect(&full, &g_win_in.movie_rect);
}

void win_in_attach_controller() {
  if (g_win_in.window && !g_win_in.controller && g_win_in_source.movie) win_in_add_qtc();
}

void win_in_update_proc() {
  if (!g_win_in.window) return;
  win_place_port port(g_win_in.window);
  win_in_update(3, g_win_in.window);
}

void win_in_update(SInt16, WindowPtr window) {
  win_in_record& w = g_win_in;
  if (!w.window || window != w.window) return;
  win_in_draw_avi_frame();
  const SInt16 right = content_right();
  const SInt16 info_height = g_prefs.in_show_info ? 95 : 20;
  // The panel heights repeat those of win_in_resize and must change together with them: with both
  // panels open, 95 + 147 makes 242.
  Rect panels{SInt16(w.movie_rect.bottom + 21), kMargin, 0, SInt16(right - kMargin)};
  panels.bottom = SInt16(panels.top + (g_win_in_source.still ? 65 : info_height + w.drate_height));
  {
    win_place_port port(w.window);
    // The list is emptied before the current rectangles go in, so places from an earlier layout
    // don't linger. Both have to be registered before the pattern is drawn, since the AVI frame is
    // already in the window by then.
    generic_window_clear_exclusions();
    generic_window_exclude_rect(&w.movie_rect);
    generic_window_exclude_rect(&panels);
    win_pattern_draw(w.window, nullptr);
    if (g_win_in_source.still) {
      still_in_draw(w.window);  // the picture and its description below it
    } else if (g_win_in_source.movie || g_media.in_kind == 1) {
      win_in_dmi(w.window);
      if (g_win_in_source.has_video) win_in_dratei(w.window);
    }
  }
  win_in_set_panel_font();
  win_in_draw_controller();
}

void win_in_set_panel_font() { control_set_font(kControlStyleFont9, nullptr); }

void win_in_draw_controller() {
  if (!g_win_in.window || !g_win_in.controller) return;
  MCDraw(g_win_in.controller, g_win_in.window);
  // The in and out marks lie on the bar, so they follow its drawing.
  win_place_port port(g_win_in.window);
  markers_draw_inout();
}

namespace {

// Here top is a copy from before the layout, while twist refers to the record and so gives the new
// place after win_in_resize.
void toggle_panel(WindowPtr window, uint8_t* flag, SInt16 top, const Rect& twist) {
  *flag = *flag ? 0 : 1;
  win_in_resize();
  if (!window) return;
  Rect content = win_place_content(window);
  // Starts 15 below the panel's top, so the heading row is left out; the twist control in it is
  // invalidated separately.
  Rect below{SInt16(top + 15), 0, content.bottom, content.right};
  InvalWindowRect(window, &below);
  InvalWindowRect(window, &twist);
  WINAPI_InvalidateWindow(GetPortNativeWindow(window), 0, 0);
}

}  // namespace

void win_in_ti(WindowPtr window) {
  toggle_panel(window, &g_prefs.in_show_info, g_win_in.info_top, g_win_in.info_twist_rect);
}

void win_in_tdr(WindowPtr window) {
  toggle_panel(window, &g_prefs.in_show_rates, g_win_in.drate_top, g_win_in.drate_twist_rect);
}

namespace {
void activate(Boolean on) {
  win_in_record& w = g_win_in;
  // Without a movie or a still there are no twist controls to redraw.
  if (!w.window || (!g_win_in_source.movie && !g_win_in_source.still)) return;
  InvalWindowRect(w.window, &w.info_twist_rect);
  InvalWindowRect(w.window, &w.drate_twist_rect);
  if (w.controller) MCActivate(w.controller, w.window, on);
}
}  // namespace

void win_in_activate() { activate(1); }
void win_in_deactivate(WindowPtr) { activate(0); }
// Keys are handled in win_in_key_proc, so there is nothing to do here.
void win_in_key(WindowPtr, EventRecord*) {}

void win_in_idle(WindowPtr) {
  win_in_record& w = g_win_in;
  if (!w.window || !w.controller) return;
  if (g_win_in_source.avi_reader) {
    TimeScale scale = 0;
    const TimeValue t = MCGetCurrentTime(w.controller, &scale);
    g_time.in.timescale = scale;
    // Reading and scaling a frame on each idle pass would be costly, so it is done only when the
    // controller's time has moved.
    if (t != w.last_drawn_time) {
      win_in_draw_avi_frame();
      w.last_drawn_time = t;
    }
  }
  MCDoAction(w.controller, mcActionIdle, nullptr);
}

// Marks the picture area for redrawing, in the toolbox window and in the native one. win_in_resize
// calls it before the size changes.
void win_in_eoc() {
  if (!g_win_in.window) return;
  InvalWindowRect(g_win_in.window, &g_win_in.movie_rect);
  WINAPI_InvalidateWindow(GetPortNativeWindow(g_win_in.window), 0, 0);
}

// Reads the current frame into a temporary 32-bit buffer of the source's size and scales it into
// movie_rect. A failed read draws nothing, and the buffer is released on that path too.
void win_in_draw_avi_frame() {
  win_in_record& w = g_win_in;
  if (!w.window || !g_win_in_source.avi_reader) return;
  GWorldPtr frame = nullptr;
  Rect size{0, 0, g_win_in_source.height, g_win_in_source.width};
  if (size.bottom <= 0 || size.right <= 0 || gworld_create(&frame, &size, 32, nullptr) != 0 || !frame) return;
  if (avi_video_in_read_frame(frame, -9001, 1) == noErr)
    video_copybits_scaled_to_rect(frame, w.window, &w.movie_rect);
  gworld_dispose(&frame);
}

Boolean win_in_controller_event(EventRecord* event) {
  win_in_record& w = g_win_in;
  if (!w.window || !w.controller || !event) return 0;
  Boolean taken;
  {
    win_place_port port(w.window);
    taken = MCIsPlayerEvent(w.controller, event);
  }
  // Handling the event may have closed the source, so the controller is checked again before it is
  // used.
  if (!w.controller) return taken;
  const TimeValue now = MCGetCurrentTime(w.controller, nullptr);
  // A click that leaves the time alone needs no new preview; one that moves it does.
  if (taken && now != w.last_controller_time) {
    win_preview_set_dirty();
    w.last_controller_time = now;
  }
  return taken;
}

// Takes clicks on the picture away from the controller so that they can work the crop marquee.
// Answering 0 leaves the action to the controller, 1 marks it as handled. With the option modifier
// held, the click goes to the controller.
Boolean win_in_controller_filter(MovieController, int16_t action, void* params, long) {
  win_in_record& w = g_win_in;
  auto* event = static_cast<EventRecord*>(params);
  if (action != mcActionMouseDown || !event || !w.window || (event->modifiers & kOptionKey) ||
      FrontWindow() != w.window || g_win_in_source.height == 0)
    return 0;
  win_place_port port(w.window);
  Point local{};
  GetMouse(&local);
  if (WindowPtr preview = win_preview_window()) {
    // Two windows can only be compared in global coordinates. The preview's own port gives its
    // origin: a content of 200 by 300 high and wide at 100 down, 400 across becomes 100, 400, 300,
    // 700. A click inside it is left alone.
    Point global = local;
    LocalToGlobal(&global);
    Rect frame = win_place_content(preview);
    Point origin{0, 0};
    {
      win_place_port p(preview);
      LocalToGlobal(&origin);
    }
    OffsetRect(&frame, origin.h, origin.v);
    if (PtInRect(global, &frame)) return 0;
  }
  if (!PtInRect(local, &w.movie_rect)) return 0;
  // win_in_click expects a global position and converts it back itself.
  event->where = local;
  LocalToGlobal(&event->where);
  win_in_click(w.window, event);
  return 1;
}

void win_in_mouse_proc(intptr_t a, intptr_t, intptr_t) {
  if (!a || !g_win_in.window) return;
  EventRecord e = win_place_mouse_event(g_win_in.window, a);
  // The controller gets the event first. A click its filter passed to win_in_click is reported as
  // taken, so it isn't handled a second time here.
  if (!win_in_controller_event(&e)) win_in_click(g_win_in.window, &e);
}

void win_in_key_proc(intptr_t time, intptr_t wparam, intptr_t lparam) {
  if (!g_win_in.window) return;
  EventRecord e = win_place_key_event(time, wparam, lparam);
  // Skipped for detached controllers, as used for AVI. For the others key handling is switched on
  // again before the event goes to the application.
  if (g_win_in.controller && MCIsControllerAttached(g_win_in.controller))
    MCDoAction(g_win_in.controller, mcActionSetKeysEnabled, reinterpret_cast<void*>(intptr_t(1)));
  app_do_event(&e);
}

// Turns a click on the graph into a movie time by counting columns from the middle, where the
// current frame is drawn, and then stepping that many samples. With the graph from 20 to 180 there
// are 40 columns: a click at 142 is column 30, ten samples ahead, and one at 62 is ten samples
// back.
TimeValue win_in_graph_click_time(SInt16 x) {
  win_in_record& w = g_win_in;
  if (!w.controller || !g_win_in_source.movie) return -1;
  const SInt16 L = w.graph_rect.left, R = w.graph_rect.right;
  const SInt32 n = (x - 2 - L) / 4 - SInt16(((R - L) / 4) / 2);
  TimeValue t = MCGetCurrentTime(w.controller, nullptr);
  const OSType eyes = VisualMediaCharacteristic;
  for (SInt32 i = 0; i < (n < 0 ? -n : n); ++i) {
    // Reset for each step so that an unanswered search shows as -1. The fixed-point rate of 1 or
    // -1 sets only the direction.
    TimeValue next = -1;
    GetMovieNextInterestingTime(g_win_in_source.movie, nextTimeMediaSample, 1, &eyes, t,
                                n > 0 ? 0x10000 : -0x10000, &next, nullptr);
    // Running out of samples cancels the whole click; it does not stop at the last one found.
    if (next == -1) return -1;
    t = next;
  }
  return t;
}

// The first match wins: a control, a twist, the graph, then the marquee. A click on a control
// returns early and skips the crop update at the end.
void win_in_click(WindowPtr window, EventRecord* event) {
  win_in_record& w = g_win_in;
  if (!w.window || !event) return;
  win_place_port port(w.window);
  Point p = event->where;
  GlobalToLocal(&p);
  ControlHandle control = nullptr;
  if (FindControl(p, w.window, &control) && control) {
    TrackControl(control, p, nullptr);
    return;
  }
  if (PtInRect(p, &w.info_twist_rect)) {
    win_in_ti(window);
  } else if (PtInRect(p, &w.drate_twist_rect)) {
    win_in_tdr(window);
  } else if (g_prefs.in_show_rates && PtInRect(p, &w.graph_rect)) {
    const TimeValue t = w.controller ? win_in_graph_click_time(p.h) : -1;
    if (t != -1) {
      TimeScale scale = 0;
      // Called for the scale alone, since the time to go to has to be given together with it.
      MCGetCurrentTime(w.controller, &scale);
      TimeRecord to{t, scale, nullptr};
      MCDoAction(w.controller, mcActionGoToTime, &to);
    }
  } else if (win_in_marquee_allowed()) {
    const SInt16 action = win_in_marquee_action_at(p);
    switch (action) {
      case kMarqueeNew: win_in_marqdrag(window, p); break;
      case kMarqueeResize: win_in_marqgrow(window, p); break;
      case kMarqueeMove: win_in_marqmove(window, p); break;
      default: break;
    }
    // Set after the drag has finished, so the preview is marked with the new crop in place.
    if (action != kMarqueeNone) win_preview_set_dirty();
  }
  // The item's crop reference frame is the full source whatever the click did.
  if (g_batch.curr_res_id) {
    Rect full{0, 0, g_win_in_source.height, g_win_in_source.width};
    batch_put_source_crop(open_item(), &full);
  }
}

OSErr winin_mov_action(Movie movie, long) {
  // One callback serves both windows. The test for null keeps a missing movie from matching an
  // Output window without one.
  if (movie && movie == g_win_out.movie) return win_out_movie_drawn();
  if (movie != g_win_in_source.movie) return 0;
  win_in_record& w = g_win_in;
  if (!w.window) return -1;
  win_place_port port(w.window);
  // A top of 0 is taken to mean that the graph has no place in the window yet.
  if (w.graph_rect.top != 0) {
    Rect content = win_place_content(w.window);
    // Keeps the strip and the graph inside the panel area, off the picture that has just been
    // drawn. The port's former clip is put back afterwards and its copy disposed of.
    Rect clip{w.drate_top, kMargin, SInt16(content.bottom - kMargin), SInt16(content.right - kMargin)};
    RgnHandle saved = NewRgn();
    GetClip(saved);
    ClipRect(&clip);
    SInt32 frame = 0, count = 0;
    // A position that can't be found is kept as -1, the graph's value for an unknown frame.
    if (media_get_frame_pos(kMediaSourceWindow, &frame, &count) != 0) frame = -1;
    // This runs after movie drawing, possibly several times for one frame, so the graph is redrawn
    // only when the number differs.
    if (frame != w.graph_state.current) {
      w.graph_state.current = frame;
      markers_draw_strip(w.window);
      win_in_graph_sync();
      drate_graph_draw(&w.graph_rect, &w.graph_data, &w.graph_state, kDrateSourceWindow);
    }
    SetClip(saved);
    DisposeRgn(saved);
  }
  // The phase advances only while the crop is on and smaller than the source in at least one
  // direction.
  if (setting_enabled(3, 1) && (g_crop_rect.right - g_crop_rect.left < g_win_in_source.width ||
                                g_crop_rect.bottom - g_crop_rect.top < g_win_in_source.height)) {
    // Runs from 1 to 8 and then back to 1; 0 occurs just after a controller is attached, before
    // the first step.
    if (++w.marquee_phase > 8) w.marquee_phase = 1;
  }
  return 0;
}
