// What the program does with a movie it has opened, in small: every track's first
// samples read, a frame drawn, a stretch of sound decoded.
#pragma once

#include "platform/quicktime/movies.h"

namespace fuzz {
void read_movie(Movie m);
}
