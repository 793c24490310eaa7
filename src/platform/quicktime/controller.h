// Movie controller stand-in: the controller keeps a movie's current time, its
// selection and its bounds (the movie above a 16-pixel bar with a play button and
// a time slider). Playing moves the movie's time by the clock at every idle and
// draws its frames; it plays no sound.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/windows.h"

struct MovieControllerRecord;
using MovieController = MovieControllerRecord*;
using ComponentResult = int32_t;

// Actions the program sends.
enum : int16_t {
  mcActionIdle = 1,
  mcActionDraw = 2,
  mcActionActivate = 3,
  mcActionDeactivate = 4,
  mcActionMouseDown = 5,
  mcActionKey = 6,
  mcActionPlay = 8,
  mcActionGoToTime = 12,
  mcActionSetVolume = 14,  // params: the volume, a 16-bit integer (256 full)
  mcActionGetVolume = 15,  // params: where the volume goes
  mcActionStep = 18,
  mcActionSetLooping = 20,
  mcActionGetLooping = 21,
  mcActionSetSelectionBegin = 29,
  mcActionSetSelectionDuration = 30,
  mcActionSetKeysEnabled = 32,
  mcActionGetKeysEnabled = 33,
  mcActionSetPlaySelection = 34,
  mcActionGetPlaySelection = 35,
  mcActionGetPlayRate = 42,
  mcActionGetTimeSliderRect = 49,
  mcActionGetSelectionBegin = 53,
  mcActionGetSelectionDuration = 54,
};

// Creation flags.
enum : int32_t { mcTopLeftMovie = 1 << 0, mcScaleMovieToFit = 1 << 1, mcNotVisible = 1 << 3 };

constexpr int16_t kControllerBarHeight = 16;

using MCActionFilterWithRefConUPP = Boolean (*)(MovieController mc, int16_t action, void* params,
                                                long refCon);

MovieController NewMovieController(Movie theMovie, const Rect* movieRect, int32_t someFlags);
void DisposeMovieController(MovieController mc);
Movie MCGetMovie(MovieController mc);
// Puts another movie (or none) under the controller, its box moved to `where`.
ComponentResult MCSetMovie(MovieController mc, Movie theMovie, WindowPtr movieWindow, Point where);
// Sends an action: its parameter as the action names (a TimeRecord* for the time
// and selection actions, a Fixed for play, a Boolean for the switches, a Rect* for
// the slider). The action filter sees it first; true from the filter stops it.
ComponentResult MCDoAction(MovieController mc, int16_t action, void* params);
TimeValue MCGetCurrentTime(MovieController mc, TimeScale* scale);
ComponentResult MCGetControllerBoundsRect(MovieController mc, Rect* bounds);
ComponentResult MCSetControllerBoundsRect(MovieController mc, const Rect* bounds);
ComponentResult MCSetControllerAttached(MovieController mc, Boolean attach);
ComponentResult MCIsControllerAttached(MovieController mc);
ComponentResult MCEnableEditing(MovieController mc, Boolean enabled);
Boolean MCIsEditingEnabled(MovieController mc);
// A new movie holding the selection (editing must be enabled); null otherwise.
Movie MCCopy(MovieController mc);
ComponentResult MCDraw(MovieController mc, WindowPtr w);
ComponentResult MCActivate(MovieController mc, WindowPtr w, Boolean activate);
ComponentResult MCSetVisible(MovieController mc, Boolean visible);
ComponentResult MCMovieChanged(MovieController mc, Movie m);
ComponentResult MCPositionController(MovieController mc, const Rect* movieRect,
                                     const Rect* controllerRect, int32_t someFlags);
// Idle events advance a playing movie; clicks in the bar play, pause or scrub
// (the action filter sees clicks in the movie and bar first); space and the arrow
// keys play and step while the controller is active with keys enabled.
Boolean MCIsPlayerEvent(MovieController mc, const EventRecord* e);
void MCSetActionFilterWithRefCon(MovieController mc, MCActionFilterWithRefConUPP filter, long refCon);
