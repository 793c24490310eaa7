// The movie controller stand-in.
#include "platform/quicktime/controller.h"

#include <algorithm>
#include <chrono>

#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/events.h"

// Runs a movie above a drawn control bar, with the state of each controller held in one record.
// Starting playback stores a movie time and a clock reading; idle calls, through MCIsPlayerEvent
// or mcActionIdle, work out the current time from that pair. A jump in time or a new rate
// therefore needs a fresh pair, which start_clock takes. The bar, the slider and an attached
// movie's box are derived from the bounds. Actions sent through MCDoAction pass the installed
// filter before anything changes.
struct MovieControllerRecord {
  Movie movie = nullptr;
  WindowPtr window = nullptr;
  Rect bounds{};  // movie and bar together
  // While set, the bounds cover the movie too; once cleared, place_movie no longer touches the
  // movie's box.
  bool attached = true;
  bool editing = false;
  // Key events are taken only when both this and active are set.
  bool keys = false;
  bool play_selection = false;
  bool looping = false;
  bool visible = true;
  bool active = false;
  MCActionFilterWithRefConUPP filter = nullptr;
  long filter_ref = 0;
  // Playing: the movie time and the clock when the rate was last set.
  TimeValue play_from = 0;
  // A steady clock, so a change of the system's time of day cannot make the movie jump.
  std::chrono::steady_clock::time_point play_clock{};
};

namespace {

// Multiplies before dividing, in 64 bits, so the fraction is lost only at the end: 150 at scale
// 600 becomes 150 * 30 / 600 = 7 at scale 30. A source scale of zero or less returns the value
// unchanged.
int64_t rescale(int64_t v, int64_t from, int64_t to) {
  return from > 0 && from != to ? v * to / from : v;
}

// The movie's box under the controller: its bounds less the bar.
void place_movie(MovieController mc) {
  if (!mc->movie || !mc->attached) return;
  Rect box = mc->bounds;
  // Bounds shorter than the bar give an empty box, not an inverted one: top 100 and bottom 110
  // would give 94, so bottom becomes 100.
  box.bottom = int16_t(std::max<int>(box.top, box.bottom - kControllerBarHeight));
  Rect cur;
  GetMovieBox(mc->movie, &cur);
  // A movie whose box is empty keeps it; it is not stretched to the bounds.
  if (cur.right - cur.left > 0 && cur.bottom - cur.top > 0) SetMovieBox(mc->movie, &box);
}

// The part of the movie that plays: the selection when only it plays, else all.
void play_range(MovieController mc, TimeValue* from, TimeValue* to) {
  *from = 0;
  *to = GetMovieDuration(mc->movie);
  if (!mc->play_selection) return;
  TimeValue t = 0, d = 0;
  GetMovieSelection(mc->movie, &t, &d);
  // An empty selection plays the whole movie. Otherwise both ends are held inside it: with
  // duration 1000, a selection at 900 lasting 300 plays 900 to 1000.
  if (d > 0) {
    *from = std::clamp<TimeValue>(t, 0, *to);
    *to = std::clamp<TimeValue>(t + d, *from, *to);
  }
}

// Call this after the new time is set, since it reads that time back as the base. With an old
// base, the next advance would count time that passed before the change.
void start_clock(MovieController mc) {
  mc->play_from = GetMovieTime(mc->movie, nullptr);
  mc->play_clock = std::chrono::steady_clock::now();
}

// Moves a playing movie to the time its clock has reached; the movie's sound
// follows its time.
void advance(MovieController mc) {
  Movie m = mc->movie;
  if (!m) return;
  const Fixed rate = GetMovieRate(m);
  if (rate == 0) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mc->play_clock).count();
  TimeValue from, to;
  play_range(mc, &from, &to);
  // Computed from the base each time, so uneven idles and rounding do not add up. The rate is
  // 16.16 fixed point: from 600, after 2 seconds at 0x8000 (half speed) and 600 units a second, t
  // is 600 + 2 * 0.5 * 600 = 1200.
  double t = double(mc->play_from) + seconds * (double(rate) / 65536.0) * double(GetMovieTimeScale(m));
  // The end of the range is exclusive, so reaching it already loops or stops the movie.
  if (t >= double(to) || t < double(from)) {
    if (mc->looping && to > from) {
      // Looping restarts at the end the direction plays from, and the clock must restart with it
      // or the next idle would be past the range again.
      SetMovieTimeValue(m, rate > 0 ? from : to);
      start_clock(mc);
    } else {
      // Without looping the movie rests exactly on the limit, which toggle_play later recognises
      // as finished.
      SetMovieTimeValue(m, rate > 0 ? to : from);
      SetMovieRate(m, 0);
    }
  } else {
    SetMovieTimeValue(m, TimeValue(t));
  }
  MoviesTask(m, 0);
}

// Draws into the controller's window for a scope.
class in_window {
 public:
  // Remembers the current port and device so that the destructor restores them on every way out of
  // the scope, early returns included.
  explicit in_window(WindowPtr w) {
    GetGWorld(&saved_, &device_);
    SetGWorld(w, nullptr);
  }
  ~in_window() { SetGWorld(saved_, device_); }
  // A copy would restore the saved port a second time, so copying is ruled out.
  in_window(const in_window&) = delete;
  in_window& operator=(const in_window&) = delete;

 private:
  CGrafPtr saved_ = nullptr;
  GDHandle device_ = nullptr;
};

// Measured up from the bottom edge, so it holds whether the bounds include the movie or are the
// bar alone.
Rect bar_rect(MovieController mc) {
  Rect bar = mc->bounds;
  bar.top = int16_t(bar.bottom - kControllerBarHeight);
  return bar;
}

// Starts right of the 20 pixels that MCIsPlayerEvent treats as the button. A bar from 0 to 320
// across and 240 to 256 down gives a slider from 24 to 312 and 243 to 253.
Rect slider_rect(MovieController mc) {
  Rect bar = bar_rect(mc);
  return Rect{int16_t(bar.top + 3), int16_t(bar.left + 24), int16_t(bar.bottom - 3), int16_t(bar.right - 8)};
}

// The movie time under a window x on the slider.
TimeValue slider_time(MovieController mc, int16_t x) {
  const Rect s = slider_rect(mc);
  const TimeValue d = GetMovieDuration(mc->movie);
  // Rules out a division by zero for a bar too narrow to hold a slider.
  if (s.right <= s.left || d <= 0) return 0;
  // The clamp lets a drag run past either end. On a slider from 24 to 312, x = 168 gives 144 / 288
  // = 0.5, half the duration.
  const double f = std::clamp(double(x - s.left) / double(s.right - s.left), 0.0, 1.0);
  return TimeValue(f * double(d));
}

// The movie must not be null; MCIsPlayerEvent checks that before it gets here.
void toggle_play(MovieController mc) {
  Movie m = mc->movie;
  if (GetMovieRate(m) != 0) {
    SetMovieRate(m, 0);
    return;
  }
  TimeValue from, to;
  play_range(mc, &from, &to);
  const TimeValue t = GetMovieTime(m, nullptr);
  // A movie resting at its end, or outside the selection that is to play, starts again from the
  // beginning of the range. This comes before start_clock, which takes the time as its base.
  if (t >= to || t < from) SetMovieTimeValue(m, from);
  SetMovieRate(m, 0x10000);
  start_clock(mc);
}

// The whole bar, or (while playing and scrubbing) only the button and the slider,
// which leaves what the program draws below the slider alone.
void draw_bar(MovieController mc, bool whole = false) {
  const Rect bar = bar_rect(mc);
  if (bar.right <= bar.left) return;
  // The port's foreground colour is put back at the end, so drawing the bar does not change the
  // colour the program draws with.
  RGBColor saved{};
  GetForeColor(&saved);
  const RGBColor face{0xDDDD, 0xDDDD, 0xDDDD}, edge{0x7777, 0x7777, 0x7777}, ink{0x2222, 0x2222, 0x2222},
      track{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&face);
  if (whole) {
    PaintRect(&bar);
    RGBForeColor(&edge);
    FrameRect(&bar);
  } else {
    Rect button{int16_t(bar.top + 1), int16_t(bar.left + 1), int16_t(bar.bottom - 3), int16_t(bar.left + 20)};
    PaintRect(&button);
    Rect around = slider_rect(mc);
    around.top = int16_t(around.top - 2);
    around.bottom = int16_t(around.bottom);
    around.right = int16_t(around.right + 6);
    PaintRect(&around);
  }
  // The play button: a triangle, or two bars while playing.
  RGBForeColor(&ink);
  const int16_t cx = int16_t(bar.left + 8), top = int16_t(bar.top + 4), bottom = int16_t(bar.bottom - 4);
  if (mc->movie && GetMovieRate(mc->movie) != 0) {
    Rect a{top, int16_t(cx - 3), bottom, int16_t(cx - 1)}, b{top, int16_t(cx + 1), bottom, int16_t(cx + 3)};
    PaintRect(&a);
    PaintRect(&b);
  } else {
    for (int16_t y = top; y < bottom; ++y) {
      // Each row's line grows towards the middle and shrinks again: the 8 rows of a 16-pixel bar
      // get 0, 1, 2, 3, 3, 2, 1, 0.
      const int16_t half = int16_t(std::min(y - top, bottom - 1 - y));
      MoveTo(int16_t(cx - 3), y);
      LineTo(int16_t(cx - 3 + half), y);
    }
  }
  const Rect s = slider_rect(mc);
  if (s.right > s.left) {
    RGBForeColor(&track);
    PaintRect(&s);
    RGBForeColor(&edge);
    FrameRect(&s);
    // MCSetMovie can leave the controller without a movie, and MCDraw still draws the bar then.
    const TimeValue d = mc->movie ? GetMovieDuration(mc->movie) : 0;
    const TimeValue t = mc->movie ? GetMovieTime(mc->movie, nullptr) : 0;
    // A movie without duration keeps the thumb at the start.
    const int16_t x = int16_t(s.left + (d > 0 ? int64_t(s.right - s.left - 6) * std::clamp<TimeValue>(t, 0, d) / d : 0));
    // The thumb is 6 pixels wide, and x leaves room for it: at the end of the movie on a slider
    // from 24 to 312, x is 24 + 282 = 306 and the thumb ends at 312.
    Rect thumb{int16_t(s.top - 2), x, int16_t(s.bottom + 2), int16_t(x + 6)};
    RGBForeColor(&ink);
    PaintRect(&thumb);
  }
  RGBForeColor(&saved);
}

// Callers may use their own time scale: value 3 at scale 1 becomes 1800 in a movie of scale 600.
TimeValue time_in_movie(Movie m, const TimeRecord* t) {
  if (!t) return 0;
  return TimeValue(rescale(t->value, t->scale, GetMovieTimeScale(m)));
}

}  // namespace

MovieController NewMovieController(Movie m, const Rect* movie_rect, int32_t flags) {
  if (!m || !movie_rect) {
    movie_set_error(paramErr);
    return nullptr;
  }
  auto* mc = new MovieControllerRecord;
  mc->movie = m;
  mc->bounds = *movie_rect;
  // The bar is added below the given rectangle, so place_movie, which takes it off again, puts the
  // movie exactly in movie_rect.
  mc->bounds.bottom = int16_t(mc->bounds.bottom + kControllerBarHeight);
  mc->visible = !(flags & mcNotVisible);
  // The movie's port at this moment becomes the window for later drawing and clicks.
  mc->window = m->port;
  place_movie(mc);
  movie_set_error(noErr);
  return mc;
}

// Frees only the record; the movie stays with its owner.
void DisposeMovieController(MovieController mc) { delete mc; }

Movie MCGetMovie(MovieController mc) { return mc ? mc->movie : nullptr; }

ComponentResult MCSetMovie(MovieController mc, Movie m, WindowPtr w, Point where) {
  if (!mc) return paramErr;
  mc->movie = m;
  mc->window = w;
  if (m) {
    Rect box;
    GetMovieBox(m, &box);
    int16_t wdt = int16_t(box.right - box.left), hgt = int16_t(box.bottom - box.top);
    // The movie keeps its size and only its top left corner moves.
    box = Rect{where.v, where.h, int16_t(where.v + hgt), int16_t(where.h + wdt)};
    if (wdt > 0 && hgt > 0) SetMovieBox(m, &box);
    if (mc->attached) {
      // The bar never gets narrower here: a movie 240 wide under bounds 320 wide keeps a bar of
      // 320.
      int16_t bw = std::max<int16_t>(wdt, int16_t(mc->bounds.right - mc->bounds.left));
      mc->bounds = Rect{box.top, box.left, int16_t(box.bottom + kControllerBarHeight), int16_t(box.left + bw)};
    }
    if (w) SetMovieGWorld(m, w, nullptr);
  }
  return noErr;
}

ComponentResult MCDoAction(MovieController mc, int16_t action, void* params) {
  if (!mc) return paramErr;
  // The filter gets the caller's own params pointer, and sees actions the switch does not know as
  // well.
  if (mc->filter && mc->filter(mc, action, params, mc->filter_ref)) return noErr;
  Movie m = mc->movie;
  switch (action) {
    case mcActionGoToTime:
      if (!m || !params) return paramErr;
      SetMovieTimeValue(m, time_in_movie(m, static_cast<TimeRecord*>(params)));
      // Without a new base, the next idle would take a playing movie back to where it was heading.
      if (GetMovieRate(m) != 0) start_clock(mc);
      MoviesTask(m, 0);
      return noErr;
    case mcActionPlay: {
      if (!m) return paramErr;
      // The rate travels in the pointer value itself, not behind it; 0x10000 is normal speed.
      SetMovieRate(m, Fixed(reinterpret_cast<intptr_t>(params)));
      if (GetMovieRate(m) != 0) start_clock(mc);
      return noErr;
    }
    case mcActionSetSelectionBegin: {
      if (!m || !params) return paramErr;
      TimeValue t, d;
      GetMovieSelection(m, &t, &d);
      // Keeping the duration moves the whole selection; the duration action below keeps the start
      // instead.
      SetMovieSelection(m, time_in_movie(m, static_cast<TimeRecord*>(params)), d);
      return noErr;
    }
    case mcActionSetSelectionDuration: {
      if (!m || !params) return paramErr;
      TimeValue t, d;
      GetMovieSelection(m, &t, &d);
      SetMovieSelection(m, t, time_in_movie(m, static_cast<TimeRecord*>(params)));
      return noErr;
    }
    case mcActionGetSelectionBegin:
    case mcActionGetSelectionDuration: {
      if (!m || !params) return paramErr;
      TimeValue t, d;
      GetMovieSelection(m, &t, &d);
      auto* tr = static_cast<TimeRecord*>(params);
      *tr = TimeRecord{action == mcActionGetSelectionBegin ? t : d, GetMovieTimeScale(m), nullptr};
      return noErr;
    }
    case mcActionSetVolume:
      if (!m) return paramErr;
      SetMovieVolume(m, int16_t(reinterpret_cast<intptr_t>(params)));
      return noErr;
    case mcActionGetVolume:
      if (!m || !params) return paramErr;
      *static_cast<int16_t*>(params) = GetMovieVolume(m);
      return noErr;
    case mcActionSetKeysEnabled:
      mc->keys = reinterpret_cast<intptr_t>(params) != 0;
      return noErr;
    case mcActionGetKeysEnabled:
      if (params) *static_cast<Boolean*>(params) = mc->keys;
      return noErr;
    case mcActionSetPlaySelection:
      mc->play_selection = reinterpret_cast<intptr_t>(params) != 0;
      return noErr;
    case mcActionGetPlaySelection:
      if (params) *static_cast<Boolean*>(params) = mc->play_selection;
      return noErr;
    case mcActionSetLooping:
      mc->looping = reinterpret_cast<intptr_t>(params) != 0;
      return noErr;
    case mcActionGetLooping:
      if (params) *static_cast<Boolean*>(params) = mc->looping;
      return noErr;
    case mcActionGetPlayRate:
      if (params) *static_cast<Fixed*>(params) = m ? GetMovieRate(m) : 0;
      return noErr;
    case mcActionGetTimeSliderRect: {
      if (!params) return paramErr;
      // The bar: a play button at the left, the slider across the rest.
      *static_cast<Rect*>(params) = slider_rect(mc);
      return noErr;
    }
    case mcActionStep: {
      if (!m) return paramErr;
      long steps = long(reinterpret_cast<intptr_t>(params));
      OSType eyes = VisualMediaCharacteristic;
      TimeValue t = GetMovieTime(m, nullptr);
      // The sign gives the direction and the size the number of samples, each search starting from
      // the time the last one found.
      for (long i = 0; i < (steps < 0 ? -steps : steps); ++i) {
        TimeValue next;
        GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, t, steps < 0 ? -0x10000 : 0x10000, &next,
                                    nullptr);
        // A negative time means no further sample, so the step ends on the last one found.
        if (next < 0) break;
        t = next;
      }
      SetMovieTimeValue(m, t);
      MoviesTask(m, 0);
      return noErr;
    }
    case mcActionIdle:
      // Moves the movie as a null event does, but does not redraw the bar.
      advance(mc);
      return noErr;
    // These are accepted so that the filter can see them; nothing else happens here.
    case mcActionDraw:
    case mcActionActivate:
    case mcActionDeactivate:
    case mcActionMouseDown:
    case mcActionKey:
      return noErr;
    default:
      return badComponentType;
  }
}

TimeValue MCGetCurrentTime(MovieController mc, TimeScale* scale) {
  if (!mc || !mc->movie) {
    // A scale of 0 tells the caller there is no movie, as time 0 alone would not.
    if (scale) *scale = 0;
    return 0;
  }
  if (scale) *scale = GetMovieTimeScale(mc->movie);
  return GetMovieTime(mc->movie, nullptr);
}

ComponentResult MCGetControllerBoundsRect(MovieController mc, Rect* bounds) {
  if (!mc || !bounds) return paramErr;
  *bounds = mc->bounds;
  return noErr;
}

ComponentResult MCSetControllerBoundsRect(MovieController mc, const Rect* bounds) {
  if (!mc || !bounds) return paramErr;
  mc->bounds = *bounds;
  // The movie follows the new bounds, unless the controller is detached.
  place_movie(mc);
  return noErr;
}

ComponentResult MCSetControllerAttached(MovieController mc, Boolean attach) {
  if (!mc) return paramErr;
  mc->attached = attach != 0;
  if (!mc->attached) {
    // Detached, the controller is the bar alone.
    mc->bounds.top = int16_t(mc->bounds.bottom - kControllerBarHeight);
  }
  return noErr;
}

// Answers 1 or 0, not an error code; a null controller counts as detached.
ComponentResult MCIsControllerAttached(MovieController mc) { return mc && mc->attached ? 1 : 0; }

ComponentResult MCEnableEditing(MovieController mc, Boolean enabled) {
  if (!mc) return paramErr;
  mc->editing = enabled != 0;
  return noErr;
}

Boolean MCIsEditingEnabled(MovieController mc) { return mc && mc->editing; }

Movie MCCopy(MovieController mc) {
  if (!mc || !mc->movie || !mc->editing) return nullptr;
  return CopyMovieSelection(mc->movie);
}

ComponentResult MCDraw(MovieController mc, WindowPtr w) {
  if (!mc) return paramErr;
  // The given window serves for this one drawing and does not replace the controller's own.
  if (!w) w = mc->window;
  if (!w) return noErr;
  in_window port(w);
  // A redraw of the window draws the frame again even when its time has not moved.
  if (mc->movie && mc->attached) UpdateMovie(mc->movie);
  if (mc->visible) draw_bar(mc, true);
  return noErr;
}

ComponentResult MCActivate(MovieController mc, WindowPtr, Boolean activate) {
  if (!mc) return paramErr;
  // Only key handling reads this; nothing is redrawn.
  mc->active = activate != 0;
  return noErr;
}

ComponentResult MCSetVisible(MovieController mc, Boolean visible) {
  if (!mc) return paramErr;
  mc->visible = visible != 0;
  return noErr;
}

// Duration, time and rate are read from the movie when needed, so there is nothing to refresh
// here.
ComponentResult MCMovieChanged(MovieController mc, Movie) { return mc ? noErr : paramErr; }

ComponentResult MCPositionController(MovieController mc, const Rect* movie_rect, const Rect* controller_rect,
                                     int32_t) {
  if (!mc) return paramErr;
  // The controller rectangle is taken as the whole bounds and wins over the movie rectangle, which
  // gets the bar added below. With neither, the movie is just placed again.
  if (controller_rect) mc->bounds = *controller_rect;
  else if (movie_rect)
    mc->bounds = Rect{movie_rect->top, movie_rect->left, int16_t(movie_rect->bottom + kControllerBarHeight),
                      movie_rect->right};
  place_movie(mc);
  return noErr;
}

Boolean MCIsPlayerEvent(MovieController mc, const EventRecord* e) {
  if (!mc || !e || !mc->movie) return false;
  // A hidden controller still plays its movie; it only takes no clicks or keys.
  if (!mc->visible && e->what != nullEvent) return false;
  switch (e->what) {
    case nullEvent: {
      const bool was_playing = GetMovieRate(mc->movie) != 0;
      advance(mc);
      // Playing, or just stopped at the end: the button shows play again.
      if (mc->visible && mc->window && (was_playing || GetMovieRate(mc->movie) != 0)) {
        in_window port(mc->window);
        draw_bar(mc);
      }
      return false;  // the program's own idle work still runs
    }
    case mouseDown: {
      if (!mc->window) return false;
      // Must come before GlobalToLocal, which converts the event's screen position for the current
      // port; the bounds are in window coordinates.
      in_window port(mc->window);
      Point p = e->where;
      GlobalToLocal(&p);
      Boolean taken = false;
      if (PtInRect(p, &mc->bounds)) {
        // The filter works on a copy, so its changes do not reach the caller's event.
        EventRecord copy = *e;
        if (mc->filter && mc->filter(mc, mcActionMouseDown, &copy, mc->filter_ref)) {
          taken = true;
        } else {
          const Rect bar = bar_rect(mc);
          if (PtInRect(p, &bar)) {
            taken = true;
            if (p.h < bar.left + 20) {
              toggle_play(mc);
            } else {
              // Scrubbing follows the mouse until the button is released.
              Point at = p;
              for (;;) {
                SetMovieTimeValue(mc->movie, slider_time(mc, at.h));
                // Scrubbing does not pause a playing movie, so the clock restarts at each
                // position.
                if (GetMovieRate(mc->movie) != 0) start_clock(mc);
                MoviesTask(mc->movie, 0);
                draw_bar(mc);
                // Tested after the first move, so a single click on the slider also jumps there.
                if (!StillDown()) break;
                GetMouse(&at);
              }
            }
            draw_bar(mc);
          }
        }
      }
      return taken;
    }
    case keyDown:
    case autoKey: {
      if (!mc->keys || !mc->active) return false;
      const char c = char(e->message & charCodeMask);
      // Space acts directly, while the arrow keys go through MCDoAction, where the filter can stop
      // the step.
      if (c == ' ') toggle_play(mc);
      else if (c == 0x1C || c == 0x1D) MCDoAction(mc, mcActionStep, reinterpret_cast<void*>(intptr_t(c == 0x1C ? -1 : 1)));
      else return false;
      if (mc->window) {
        in_window port(mc->window);
        draw_bar(mc);
      }
      return true;
    }
    default:
      return false;
  }
}

void MCSetActionFilterWithRefCon(MovieController mc, MCActionFilterWithRefConUPP filter, long ref) {
  if (!mc) return;
  // A null filter removes the current one, as callers test it before use.
  mc->filter = filter;
  mc->filter_ref = ref;
}
