// Flattening: a movie and all the media it refers to written into one
// self-contained file, the movie resource in the data fork ahead of the media.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/windows.h"

// Flattens `movie` into a new file `dest` ('moov' first, 'cmov' when
// `compressed_header`); the file's resource fork is emptied. The movie is written
// under the temporary name qt_flatten_temp_name(dest) beside it, synced, and only
// then renamed to `dest`, so that `dest` never holds a partial movie; a leftover
// temporary of an earlier, killed flattening is written afresh.
OSErr qt_flatten_movie_file(Movie movie, const FSSpec* dest, bool compressed_header);
// "<dest>.flattening", in the same folder.
bool qt_flatten_temp_name(const FSSpec* dest, FSSpec* temp);
// Flattens the finished output movie (g_qt_out) under its final name and deletes
// the unflattened file: 0, -1 without an output movie, -999 after a reported
// failure, or an unreported Movie Toolbox error.
OSErr comp_flatten();
// Progress of the output's flattening, shown in the Output window.
OSErr comp_flatten_progress(Movie movie, int16_t message, int16_t operation, Fixed percent, long refcon);
// Progress of an in-place flattening, shown in the status line.
OSErr bxp_movie_progress_proc(Movie movie, int16_t message, int16_t operation, Fixed percent, long refcon);
// The progress window of an in-place flattening, between the open and close messages.
WindowPtr qt_flatten_progress_window();
// Flattens one movie file in place: flattened into a temporary file of the same
// folder, then the two files' contents are exchanged and the temporary removed.
OSErr qt_flat_in_place(const FSSpec* file);
// 0 when the file is a movie (type 'MooV' or a ".mov" name), -1 when not, or the
// File Manager's error.
OSErr qt_media_is_movie_file(const FSSpec* file);
// Flatten and Save for the open source: asks for a file, then flattens into it.
void qt_media_flatten_save_as();
// Flattens `movie` into `chosen`: refused (-999, reported) when `chosen` is the
// movie's own file `source`; otherwise written to a temporary file beside it that
// replaces `chosen` only once it is whole, so a failure leaves `chosen` untouched.
OSErr qt_flatten_save_to(Movie movie, const FSSpec* source, const FSSpec* chosen);
// Flattens the selected batch items that are movies in place; an item that fails
// is marked as an error and the next ones are still flattened. An item that cannot
// be fetched ends the command with its code.
OSErr qtmedia_flat_list();
// Opens a movie file read-only and makes its movie.
OSErr qt_media_load_movie(const FSSpec* file, Movie* movie);
