// The QuickTime source movie: opening a movie file as the job's source, the
// analysis of its tracks into g_qt_src and g_media, reading its frames and its
// sound, and closing it again.
#pragma once

#include <string>

#include "backends/quicktime/qt_analysis.h"
#include "engine/media.h"
#include "platform/quicktime/movies.h"

constexpr int kQtTrackEntries = 8;

// One analysed track. For sound, height/width hold the sample size and stereo
// flag and `rate` the 16.16 sample rate; for video `rate` is the dec4 frame rate.
struct qt_track_info {
  Track track;
  Media media;
  TimeValue offset;
  SInt32 seconds;
  SInt32 data_rate;  // bytes per second
  OSType format;
  SInt16 height;  // sound: sample size
  SInt16 width;   // sound: 1 stereo
  SInt32 rate;
  Handle description;
};

struct qt_source {
  Movie movie;
  Movie swapped_movie;
  SInt16 visual_count, sound_count;
  qt_track_info visual_tracks[kQtTrackEntries];
  qt_track_info sound_tracks[kQtTrackEntries];
  Handle saved_enables;
  MatrixRecord saved_matrix;
  MatrixRecord aspect_matrix;
  UInt8 geometry_applied;
  Handle saved_track_matrices;
  // Per-frame data rates of the source's video, for the Source window's graph.
  qt_sample_list rates;
  SInt32 rates_largest;
};
extern qt_source g_qt_src;

// Set at start-up when a movie importer for OMF files is installed.
extern UInt8 qt_omf_import_available;

void qt_media_init();
OSErr qt_media_shutdown();
// -1 when a source is already open.
OSErr qt_media_in_open(FSSpec* file, bool read_settings, bool for_processing);
OSErr qt_media_open_movie(FSSpec* spec, Movie* movie);
Boolean qt_media_in_is_open();
OSErr qt_media_in_close();
OSErr qt_media_in_dispose();
OSErr qt_media_in_restore_geometry();
void qt_media_reset_source_matrix();
void qt_media_dispose_movie(Movie* m);
OSErr qtm_in_analyze();
OSErr mov_analyze_video(Track track, qt_track_info* info, bool dims_only);
OSErr mov_analyze_audio(Track track, qt_track_info* info);
OSErr qt_video_in_dispose();
OSErr qt_audio_in_dispose();
// 0 an OMF file, -1 not, or the File Manager's error.
OSErr qt_media_is_omf_file(const FSSpec* file);
// A frame rate in dec4 from a media time scale and one sample's duration; 29.97
// and 23.976 are snapped when within 10; 0 when the duration is 0.
SInt32 qt_frame_rate_dec4(TimeScale scale, TimeValue sample_duration);
// The name of the movie an image sequence starting at `first` becomes: the path
// up to the first digit after the last '/', "Sequence" for an empty stem, then
// ".mov", "1.mov" .. "99.mov", the first that `exists` answers false for; "" when
// all are taken.
std::string qt_media_sequence_name(const std::string& first, bool (*exists)(const std::string&));

// Turns the numbered image sequence that `image` begins into a movie file beside
// it (named as qt_media_sequence_name says; an existing file is never replaced),
// each image lasting 1/fps second (16.16); `image` then names the movie.
OSErr qt_media_open_movie_sequence(FSSpec* image, Fixed fps);

// While an item is processed the part between the in and out points stands in for
// the source (a copy of the Source controller's selection); the full movie comes
// back after. Nothing without a controller; -1 without a Source window.
OSErr qt_swap_inoutmov();
void qt_swap_restore_inmov();

// Frames and sound.
OSErr qt_video_in_start();
// The movie's frame at source time `t` (-9001: the current movie time) drawn
// into `frame`. `duration_out` (when given) receives what is left of the source
// frame from `t`, in movie units; in.frame_duration becomes the step of the input
// time: the output's frame duration, or the source frame's when that is longer and
// nominal durations are not asked for (var_durations).
OSErr qt_video_in_read_frame(GWorldPtr frame, SInt32 t, SInt32* duration_out = nullptr);
// Decodes [start, start + length) of the source's sound (movie time) into the
// audio chain's source buffer.
OSErr qt_audio_in_read(SInt32 start, SInt32 length);
// The colour table of an indexed source video (depth 8 or less), read from its
// first frame; -1 for a video of more colours.
OSErr qt_video_in_get_ctable(Handle* table);
// Starts reading the source's sound for a job: the audio chain is handed 16-bit
// frames of the output's channel count at the source's rate (44100 Hz without one).
OSErr qt_audio_in_start();
// Installs the source movie's sound as the audio chain's input (none without sound).
void qt_audio_in_install();
