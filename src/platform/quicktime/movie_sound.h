// A movie's sound heard while it plays: the movie model calls these when its rate,
// time or volume changes, and the sound follows the movie's time.
#pragma once

#include "platform/quicktime/movies.h"

// Starts, moves or stops the movie's sound to match its rate and time. A time
// that goes on from where the sound is does not restart it.
void movie_sound_follow(Movie m);
// The movie's volume (256 full, 0 silent) applied to what plays.
void movie_sound_volume(Movie m);
void movie_sound_release(Movie m);
