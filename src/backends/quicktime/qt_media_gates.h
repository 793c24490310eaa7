// Finishing steps of the QuickTime output whose modules are not in the program
// yet: high-quality frames and the poster movie, effects
// tracks and the poster time. Each is off unless its setting asks for it; when it
// is asked for, it reports that it is not available and answers kErrReported.
#pragma once

#include "backends/quicktime/qt_media_web.h"
#include "platform/quicktime/movies.h"

// High-quality frames and the poster movie.
OSErr qt_media_create_hiq_track();
OSErr qt_media_hiq_frames();
OSErr qt_media_make_poster_movie();
// Effects tracks; the poster time (set for real: whole seconds of the source).
OSErr qt_effects_add_track(Track source, SInt16 slot);
OSErr qt_media_set_out_poster_time();
