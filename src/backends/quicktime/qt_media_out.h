// The QuickTime output movie of an item: preflight, creation under the work name
// (the movie kept in the file's resource fork while it is written), and the
// finish: copied tracks, user data, movie resource, final name, flattening.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/toolbox/files.h"

struct qt_out_record {
  Movie movie;
  Track video_track;
  Media video_media;
  FSSpec poster_spec;
  // The movie being read, set by the source side before the preflight.
  Movie src_movie;
  int16_t res_refnum;  // resource file of the open movie file; 0 when closed
  int16_t res_id;      // its movie resource
  bool has_video;
  bool has_audio;
  bool suspending;     // the item is being suspended
  bool resuming;       // the item was resumed: its movie resource is updated
  OSErr error;         // first error recorded by the finish
  Handle saved_enables;  // (Track, enabled) of each source track during the run
};
extern qt_out_record g_qt_out;

constexpr OSType kBrixelCreator = FOUR_CC("BXDM");
constexpr OSErr kErrReported = -999;

// Clears the record (the movie, if any, is disposed).
void qt_media_out_reset();
OSErr qt_media_out_preflight();
// Creates g_media.out_spec as a movie file with its tracks; -999 after a reported
// failure, else a Movie Toolbox error or 0.
OSErr qt_media_out_create();
// Reopens the suspended output (g_media.out_spec): the movie from its resource,
// the video track and media found again and put back into edit mode.
OSErr qt_media_out_reopen();
// Finishes the output; 0, -1 without an output movie, or the first error of its
// steps (every step still runs that must: the resource is written, the file
// closed and renamed from its work name).
OSErr qt_media_out_finish();
void qt_media_restore_track_enables();
void qt_media_track_load_settings(Track track, OSType media_type);
// The producer text and the playback items of the setting.
void qt_media_add_user_data();
OSErr qt_media_copy_tracks();
