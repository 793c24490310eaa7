// The QuickTime output movie of an item: preflight, creation under the work name
// (the movie kept in the file's resource fork while it is written), and the
// finish: copied tracks, user data, movie resource, final name, flattening.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/toolbox/files.h"

// The output movie of the current item. Its file, resource id and whether it
// carries video and sound are the media layer's (g_media); the source movie and
// the saved track enables are the source's (g_qt_src); suspending, resuming and
// the item's first error are the engine's.
struct qt_out_record {
  Movie movie;
  Track video_track;
  Media video_media;
  Handle url_links;  // the URL-link records during the finish; 0 otherwise
  FSSpec poster_spec;
};
extern qt_out_record g_qt_out;

// The program's creator code, given to the movie files it makes.
constexpr OSType kMovieCreator = FOUR_CC("Brx\xA8");
// The code the producer text of a movie's user data ('BXPS') begins with.
constexpr OSType kProducerCode = FOUR_CC("BXDM");
constexpr OSErr kErrReported = -999;

// Clears the record (the movie, if any, is disposed).
void qt_media_out_reset();
// Refuses settings that need a later QuickTime (-999, reported), saves the source
// tracks' enabled states and disables the tracks that take no part in processing.
OSErr qt_media_out_preflight();
// Creates g_media.out_spec as a movie file with its tracks; -999 after a reported
// failure, else a Movie Toolbox error or 0.
OSErr qt_media_out_create();
// Reopens the suspended output (g_media.out_spec): the movie from its resource,
// the video track and media found again and put back into edit mode.
OSErr qt_media_out_reopen();
// Finishes the output; every step records its status with process_set_error and
// the steps that must still run do (the resource is written, the file closed and
// renamed from its work name). 0, -1 without an output movie, or the first error
// of the finish's own steps.
OSErr qt_media_out_finish();
void qt_media_restore_track_enables();
void qt_media_track_load_settings(Track track, OSType media_type);
// The producer text and the playback items of the setting.
void qt_media_add_user_data();
OSErr qt_media_copy_tracks();
// Flattens again the finished output of batch item `item` whose flattening did not
// end (status Unflattened): its "_Unflattened" file is found through the item's
// output alias.
OSErr qt_media_out_reflatten(SInt16 item);
// The QuickTime version word, as Gestalt answers it.
UInt32 qt_media_version();
