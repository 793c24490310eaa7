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
enum : int32_t { trackUsageInMovie = 1 << 1, trackUsageInPreview = 1 << 2, trackUsageInPoster = 1 << 3 };
// Where the track is used (its header's flags).
int32_t GetTrackUsage(Track theTrack);
void SetTrackUsage(Track theTrack, int32_t usage);

// Progress of long operations on a movie (flattening): the procedure is called
// with movieProgressOpen, then movieProgressUpdatePercent (percent done as 16.16)
// and movieProgressClose; a nonzero answer to an update stops the operation with
// progressProcAborted.
using MovieProgressUPP = OSErr (*)(Movie theMovie, int16_t message, int16_t whatOperation, Fixed percentDone,
                                   long refcon);
enum : int16_t { movieProgressOpen = 0, movieProgressUpdatePercent = 1, movieProgressClose = 2 };
enum : int16_t { progressOpFlatten = 1 };
void SetMovieProgressProc(Movie theMovie, MovieProgressUPP proc, long refcon);
// Calls the movie's progress procedure, if any; its answer (0 without one).
OSErr movie_progress_call(Movie m, int16_t message, int16_t operation, Fixed percent);

// Adds a reference of `refType` from `theTrack` to `refTrack` (its 'tref' atom);
// the reference's index (1-based) into addedIndex.
OSErr AddTrackReference(Track theTrack, Track refTrack, OSType refType, int32_t* addedIndex);
// The track that reference `index` (1-based) of `refType` names; null when there is none.
Track GetTrackReference(Track theTrack, OSType refType, int32_t index);

// The track's input map ('imap'): the top-level atoms of an atom container (a
// track input atom per input, as the effects track's sample refers to them).
OSErr SetMediaInputMap(Media theMedia, Handle inputMap);
// How a visual media draws over the tracks behind it: a graphics transfer mode
// (ditherCopy 0x40, straight alpha 256, composition 259) and its operation colour.
enum : int32_t { graphicsModeStraightAlpha = 256, graphicsModeComposition = 259 };
OSErr MediaSetGraphicsMode(Media theMedia, int32_t mode, const RGBColor* opColor);
// The media's property atom (sprite media): the top-level atoms of an atom
// container, kept with the media's first sample description.
OSErr SetMediaPropertyAtom(Media theMedia, Handle propertyAtom);
