// Finishing steps of the QuickTime output whose modules are not in the program
// yet: web companion files, high-quality frames and the poster movie, effects
// tracks and the poster time. Each is off unless its setting asks for it; when it
// is asked for, it reports that it is not available and answers kErrReported.
#pragma once

#include "platform/quicktime/movies.h"

// Web companion files.
OSErr qt_media_write_html(ConstStr255Param movie_name, const Rect* frame);
OSErr qt_media_write_rtsp();
void qt_media_write_qt4_movie();
// High-quality frames and the poster movie.
OSErr qt_media_create_hiq_track();
OSErr qt_media_hiq_frames();
OSErr qt_media_make_poster_movie();
// Effects tracks; the poster time (set for real: whole seconds of the source).
OSErr qt_effects_add_track(Track source, SInt16 slot);
OSErr qt_media_set_out_poster_time();
