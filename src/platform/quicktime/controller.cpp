// The movie controller stand-in.
#include "platform/quicktime/controller.h"

#include <algorithm>

#include "platform/quicktime/movie_model.h"

struct MovieControllerRecord {
  Movie movie = nullptr;
  WindowPtr window = nullptr;
  Rect bounds{};  // movie and bar together
  bool attached = true;
  bool editing = false;
  bool keys = false;
  bool play_selection = false;
  bool looping = false;
  bool visible = true;
  bool active = false;
  MCActionFilterWithRefConUPP filter = nullptr;
  long filter_ref = 0;
};

namespace {

int64_t rescale(int64_t v, int64_t from, int64_t to) {
  return from > 0 && from != to ? v * to / from : v;
}

// The movie's box under the controller: its bounds less the bar.
void place_movie(MovieController mc) {
  if (!mc->movie || !mc->attached) return;
  Rect box = mc->bounds;
  box.bottom = int16_t(std::max<int>(box.top, box.bottom - kControllerBarHeight));
  Rect cur;
  GetMovieBox(mc->movie, &cur);
  if (cur.right - cur.left > 0 && cur.bottom - cur.top > 0) SetMovieBox(mc->movie, &box);
}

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
  mc->bounds.bottom = int16_t(mc->bounds.bottom + kControllerBarHeight);
  mc->visible = !(flags & mcNotVisible);
  mc->window = m->port;
  place_movie(mc);
  movie_set_error(noErr);
  return mc;
}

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
    box = Rect{where.v, where.h, int16_t(where.v + hgt), int16_t(where.h + wdt)};
    if (wdt > 0 && hgt > 0) SetMovieBox(m, &box);
    if (mc->attached) {
      int16_t bw = std::max<int16_t>(wdt, int16_t(mc->bounds.right - mc->bounds.left));
      mc->bounds = Rect{box.top, box.left, int16_t(box.bottom + kControllerBarHeight), int16_t(box.left + bw)};
    }
    if (w) SetMovieGWorld(m, w, nullptr);
  }
  return noErr;
}

ComponentResult MCDoAction(MovieController mc, int16_t action, void* params) {
  if (!mc) return paramErr;
  if (mc->filter && mc->filter(mc, action, params, mc->filter_ref)) return noErr;
  Movie m = mc->movie;
  switch (action) {
    case mcActionGoToTime:
      if (!m || !params) return paramErr;
      SetMovieTimeValue(m, time_in_movie(m, static_cast<TimeRecord*>(params)));
      MoviesTask(m, 0);
      return noErr;
    case mcActionPlay: {
      if (!m) return paramErr;
      SetMovieRate(m, Fixed(reinterpret_cast<intptr_t>(params)));
      return noErr;
    }
    case mcActionSetSelectionBegin: {
      if (!m || !params) return paramErr;
      TimeValue t, d;
      GetMovieSelection(m, &t, &d);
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
      Rect bar = mc->bounds;
      bar.top = int16_t(bar.bottom - kControllerBarHeight);
      *static_cast<Rect*>(params) =
          Rect{int16_t(bar.top + 3), int16_t(bar.left + 24), int16_t(bar.bottom - 3), int16_t(bar.right - 8)};
      return noErr;
    }
    case mcActionStep: {
      if (!m) return paramErr;
      long steps = long(reinterpret_cast<intptr_t>(params));
      OSType eyes = VisualMediaCharacteristic;
      TimeValue t = GetMovieTime(m, nullptr);
      for (long i = 0; i < (steps < 0 ? -steps : steps); ++i) {
        TimeValue next;
        GetMovieNextInterestingTime(m, nextTimeMediaSample, 1, &eyes, t, steps < 0 ? -0x10000 : 0x10000, &next,
                                    nullptr);
        if (next < 0) break;
        t = next;
      }
      SetMovieTimeValue(m, t);
      return noErr;
    }
    case mcActionIdle:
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

ComponentResult MCDraw(MovieController mc, WindowPtr) {
  if (!mc) return paramErr;
  if (mc->movie) MoviesTask(mc->movie, 0);
  return noErr;
}

ComponentResult MCActivate(MovieController mc, WindowPtr, Boolean activate) {
  if (!mc) return paramErr;
  mc->active = activate != 0;
  return noErr;
}

ComponentResult MCSetVisible(MovieController mc, Boolean visible) {
  if (!mc) return paramErr;
  mc->visible = visible != 0;
  return noErr;
}

ComponentResult MCMovieChanged(MovieController mc, Movie) { return mc ? noErr : paramErr; }

ComponentResult MCPositionController(MovieController mc, const Rect* movie_rect, const Rect* controller_rect,
                                     int32_t) {
  if (!mc) return paramErr;
  if (controller_rect) mc->bounds = *controller_rect;
  else if (movie_rect)
    mc->bounds = Rect{movie_rect->top, movie_rect->left, int16_t(movie_rect->bottom + kControllerBarHeight),
                      movie_rect->right};
  place_movie(mc);
  return noErr;
}

Boolean MCIsPlayerEvent(MovieController, const EventRecord*) { return false; }

void MCSetActionFilterWithRefCon(MovieController mc, MCActionFilterWithRefConUPP filter, long ref) {
  if (!mc) return;
  mc->filter = filter;
  mc->filter_ref = ref;
}
