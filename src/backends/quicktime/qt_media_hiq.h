// High-quality first and last frames of a QuickTime output (JPEG frames in a
// "HiQualityTrack" laid in front of the compressed video) and the poster movie
// beside it: single source frames run through the whole video chain and
// compressed on their own with the codec and quality asked for.
#pragma once

#include "platform/quicktime/movies.h"

OSErr qt_media_create_hiq_track();
OSErr qt_media_hiq_frames(Movie movie);
// The source frame at source time t, processed and compressed; the setting's
// compression fields are as they were afterwards.
OSErr qt_media_compress_one_frame(TimeValue t, Handle data, SInt32* size, ImageDescriptionHandle desc,
                                  SInt32 quality, OSType codec, OSType maker);
OSErr qt_media_make_poster_movie();
OSErr qt_media_flatten_poster(FSSpec* poster, Movie movie);
