// Movie editing beyond the writer core: pasting the tracks of one movie into another.
#pragma once

#include "platform/quicktime/movies.h"

// Adds every track of `src` to `dst`, starting at dst's selection time; the
// samples stay where they are (self references of src become references to its
// file). Sets GetMoviesError.
void AddMovieSelection(Movie dst, Movie src);

enum : int32_t { preloadAlways = 1 << 0, preloadOnlyIfEnabled = 1 << 1 };

// The track's preload span and default play hints (its 'load' atom).
void SetTrackLoadSettings(Track theTrack, TimeValue preloadTime, TimeValue preloadDuration,
                          int32_t preloadFlags, int32_t defaultHints);
// Adds a reference of `refType` from `theTrack` to `refTrack` (its 'tref' atom);
// the reference's index (1-based) into addedIndex.
OSErr AddTrackReference(Track theTrack, Track refTrack, OSType refType, int32_t* addedIndex);
