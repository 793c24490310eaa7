// Stored samples of a movie, read track by track without decompressing them.
// A track is named by its movie and its index (1 for the first); times are track
// times in the movie's time scale unless said otherwise. Routines that name a track
// answer -1 when the movie has no such track and -2 when the track has no media.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

struct MovieRecord;
using Movie = MovieRecord*;

enum qtmovie_track_kind : int16_t {
  qtmovie_kind_video = 58,
  qtmovie_kind_sound = 59,
  qtmovie_kind_other = 60,
  qtmovie_kind_none = 61,
};

OSErr qtmovie_open_file(const FSSpec& spec, Movie* movie);
int16_t qtmovie_dispose(Movie movie);
int32_t qtmovie_track_count(Movie movie);
int32_t qtmovie_time_scale(Movie movie);
int32_t qtmovie_media_time_scale(Movie movie, int16_t index);
int32_t qtmovie_track_duration(Movie movie, int16_t index);
// Duration of the sample at `time`, movie units; 0 when it cannot be had.
int32_t qtmovie_sample_duration_at(Movie movie, int16_t index, int32_t time);
// Media samples and bytes of sample data in [start, end).
int32_t qtmovie_sample_count(Movie movie, int16_t index, int32_t start, int32_t end);
int32_t qtmovie_data_size(Movie movie, int16_t index, int32_t start, int32_t end);
// The media time of track time `time` (negative outside the track).
int32_t qtmovie_media_time(Movie movie, int16_t index, int32_t time);
// Bytes of the sample at `time`; 0 when no sample covers it. `media_shift` is taken
// off the media time first (a track whose edit starts at its first picture's
// composition time is read from its first sample).
int32_t qtmovie_sample_size_at(Movie movie, int16_t index, int32_t time, int32_t media_shift = 0);
// Copies the data of [start, end) into `buffer`, never more than `capacity` bytes;
// `*read` (when given) receives the bytes copied. paramErr when the samples do not
// fit: the buffer was measured for other data.
OSErr qtmovie_read_samples(Movie movie, int16_t index, int32_t start, int32_t end, void* buffer,
                           int32_t capacity, int32_t* read = nullptr);
// Copies the sample at `time`; *key (when given) is 0 for a sample that is not a
// sync sample. Nothing is read for a time outside the track.
OSErr qtmovie_read_sample(Movie movie, int16_t index, int32_t time, void* buffer,
                          int32_t capacity, uint8_t* key, int32_t* read = nullptr, int32_t media_shift = 0);
int16_t qtmovie_find_video_track(Movie movie);
int16_t qtmovie_find_sound_track(Movie movie);
// A `qtmovie_track_kind` value.
int16_t qtmovie_track_kind(Movie movie, int16_t index);
// The data format of the track's first sample description; 0 when it cannot be had.
OSType qtmovie_sample_format(Movie movie, int16_t index);
