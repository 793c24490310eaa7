// The records behind Movie, Track and Media, shared by the atom reader and writer,
// the import components and the decoders. The program sees only movies.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/quickdraw/qd_limits.h"
#include "platform/quicktime/movie_edit.h"
#include "platform/quicktime/movies.h"

// Consecutive samples that share size, duration, flags and description and lie
// one after another in the same data file. Sound keeps one entry per packet (one
// PCM frame for uncompressed sound), so a run usually covers a whole chunk.
struct sample_run {
  int64_t offset = 0;       // of the first sample in its data file
  uint32_t count = 0;
  uint32_t size = 0;        // bytes of each sample
  uint32_t duration = 0;    // media units of each sample
  int32_t comp_offset = 0;  // display time minus decode time
  uint16_t desc_index = 1;  // 1-based
  uint16_t data_ref = 1;    // 1-based
  bool sync = true;
  // Filled by media_index: number of the first sample (0-based) and its media time.
  int64_t first_sample = 0;
  int64_t first_time = 0;
};

// Where a media's samples live: empty path means "not yet resolved".
struct data_ref {
  OSType type = FOUR_CC("alis");
  std::string path;        // absolute path of the data file
  bool self = false;       // the movie's own file
  std::vector<uint8_t> raw;  // the reference as stored (written back unchanged)
};

struct track_edit {
  int64_t duration = 0;    // movie units
  int64_t media_time = 0;  // media units; -1 for an empty edit
  Fixed rate = 0x10000;
};

struct user_data_item {
  OSType type;
  std::vector<uint8_t> data;
};

struct UserDataRecord {
  std::vector<user_data_item> items;
};

struct media_decoder;  // per-media decoder cache (movie_decode.cpp)
struct movie_voice;    // the sound of a playing movie (movie_sound.cpp)

struct MediaRecord {
  Track track = nullptr;
  OSType type = 0;
  TimeScale time_scale = 600;
  int16_t language = 0;
  int16_t quality = 0;
  std::string handler_name;
  // How a visual media is drawn over the tracks behind it ('vmhd'/'gmin').
  int16_t graphics_mode = 0x40;
  uint16_t op_color[3] = {0x8000, 0x8000, 0x8000};
  std::vector<Handle> descriptions;  // native sample descriptions
  std::vector<data_ref> data_refs;
  std::vector<sample_run> runs;
  int64_t sample_count = 0;
  int64_t duration = 0;
  bool has_sync_table = false;  // some sample is not a sync sample
  bool editing = false;
  media_decoder* decoder = nullptr;
  // The samples by display time, for a media whose samples are shown out of their
  // stored order (made on first need, for `shown_for` samples; media_index drops it).
  struct shown_sample {
    int64_t start;
    bool sync;
  };
  std::vector<shown_sample> shown;
  int64_t shown_end = 0;
  int64_t shown_for = -1;
  struct open_file {
    std::string path;
    int fd;
    int64_t size;
  };
  std::vector<open_file> open_files;  // read descriptors by path
  ~MediaRecord();
};

struct TrackRecord {
  Movie movie = nullptr;
  int32_t id = 0;
  bool enabled = true;
  bool in_movie = true, in_poster = true, in_preview = true;
  Fixed width = 0, height = 0;
  MatrixRecord matrix{};
  int16_t layer = 0;
  int16_t alt_group = 0;
  int16_t volume = 0;
  std::vector<track_edit> edits;
  std::unique_ptr<MediaRecord> media;
  UserDataRecord user_data;
  std::vector<uint8_t> extra_atoms;  // track atoms we keep but do not model ('tref', 'load')
};

// A data file the movie's media append samples to, inside one 'mdat' atom.
struct data_sink {
  std::string path;
  int fd = -1;
  int64_t mdat_at = -1;  // where the atom's 16-byte header ('wide' + 'mdat') starts
  int64_t end = 0;
};

struct MovieRecord {
  ~MovieRecord();  // finishes the 'mdat' of every sink (movie_files.cpp)
  TimeScale time_scale = 600;
  int64_t stored_duration = 0;  // from 'mvhd'; the tracks' span wins once known
  Fixed preferred_rate = 0x10000;
  int16_t preferred_volume = 0x100;
  MatrixRecord matrix{};
  Rect box{};
  bool box_set = false;
  TimeValue poster_time = 0, preview_time = 0, preview_duration = 0;
  TimeValue selection_time = 0, selection_duration = 0;
  TimeValue current_time = 0;
  Fixed rate = 0;
  int16_t volume = 0x100;  // what plays now (SetMovieVolume)
  movie_voice* voice = nullptr;
  bool active = false;
  int32_t play_hints = 0;
  int32_t next_track_id = 1;
  std::vector<std::unique_ptr<TrackRecord>> tracks;
  UserDataRecord user_data;
  // The movie's colour table ('ctab'): entries of value, red, green, blue.
  struct color_entry { uint16_t value, red, green, blue; };
  std::vector<color_entry> color_table;
  std::string default_path;  // the movie's own file: where self references point
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  MovieDrawingCompleteUPP drawn_proc = nullptr;
  long drawn_ref = 0;
  TimeValue drawn_time = -1;  // time of the frame last drawn into the port
  std::vector<std::string> temp_files;  // removed when the movie is disposed
  std::vector<data_sink> sinks;
  MovieProgressUPP progress_proc = nullptr;
  long progress_ref = 0;
};

// Writes the sizes of the open 'mdat' atoms of the movie's sinks.
OSErr movie_finish_sinks(Movie m);

// Recomputes first_sample/first_time of every run and the media's totals.
void media_index(Media m);
// Appends `count` equal samples that lie one after another, merging them into the
// last run when they continue it.
void media_append_sample(Media m, int64_t offset, uint32_t size, uint32_t duration,
                         int32_t comp_offset, bool sync, uint16_t desc, uint16_t dref,
                         uint32_t count = 1);
// The run and sample number holding media time t (the last sample for t at or
// past the end); -1 when the media has no samples or t < 0.
int64_t media_sample_at_time(Media m, int64_t t, size_t* run_index = nullptr);
// Run holding sample n (0-based); runs.size() when out of range.
size_t media_run_of_sample(Media m, int64_t n);
int64_t media_sample_time(Media m, int64_t n);
// The sync sample at or before sample n, and the first sync sample after n
// (sample_count when none).
int64_t media_sync_at_or_before(Media m, int64_t n);
int64_t media_sync_after(Media m, int64_t n);
struct sample_ref {
  int64_t offset;
  uint32_t size;
  uint32_t duration;
  int32_t comp_offset;
  uint16_t desc_index;
  uint16_t data_ref;
  bool sync;
};
sample_ref media_sample(Media m, int64_t n);
// The samples sorted by display time; null when every sample is shown at its
// decode time, so decode order is display order.
const std::vector<MediaRecord::shown_sample>* media_display_order(Media m);
// Reads one stored sample; false with a Movie Toolbox error in *err on failure.
bool media_read_sample(Media m, int64_t n, std::vector<uint8_t>* out, OSErr* err);
// Reads `size` bytes at `offset` of a data file (descriptors cached per media).
bool media_data_read(Media m, const std::string& path, int64_t offset, uint32_t size,
                     std::vector<uint8_t>* out);
void media_data_close(Media m);
void media_decoder_dispose(Media m);  // movie_decode.cpp
// A video media's decoder gives up its codec, threads and pictures and keeps the
// frame it showed, drawn again without decoding; another time opens a decoder.
void media_decoder_set_aside(Media m);  // movie_decode.cpp

// Path of the data file behind data reference `dref` (1-based).
std::string media_data_path(Media m, uint16_t dref);

int64_t track_duration64(Track t);
// Movie time (relative to the movie start) to media time; -1 outside the track's
// edits or in an empty edit.
int64_t track_movie_to_media(Track t, int64_t movie_time, size_t* edit_index = nullptr,
                             int64_t* edit_start = nullptr);

void movie_set_error(OSErr err);
Movie movie_new_record();
// An id for a track about to be added: the movie's next id, or, once the ids
// stored in a file have reached the top of their range, the lowest one unused.
int32_t movie_take_track_id(Movie m);
// The next id after a track read from a file, kept within the ids' range.
void movie_note_track_id(Movie m, int32_t id);
// Every movie that exists, for MoviesTask(null).
const std::vector<Movie>& movie_all();
// The movie's time span from its tracks.
int64_t movie_duration64(Movie m);
// The movie's box as its tracks and matrices give it, in numbers wide enough that
// no file's values wrap (GetMovieBox without a box set).
struct movie_box64 {
  int64_t left, top, right, bottom;
};
movie_box64 movie_tracks_box(Movie m);
// A movie's box too large to draw (qd_picture_too_large), or whose corners do not
// fit a Rect: its reader refuses it with invalidRect.
bool movie_box_too_large(Movie m);
// The extent of the enabled visual tracks in the movie's own space (before the movie
// matrix and whatever box the movie is given): what its box is drawn from.
void movie_track_extent(Movie m, int* width, int* height);

// Sample description helpers (native handles).
Handle desc_copy(Handle h);
OSType desc_format(Handle h);
bool desc_is_sound_fixed_geometry(Handle h, uint32_t* frames_per_packet,
                                  uint32_t* bytes_per_packet);
// Finds an extension atom after the fixed part of a description; its payload.
bool desc_find_extension(Handle h, OSType type, const uint8_t** payload, uint32_t* size);
size_t desc_fixed_size(OSType media_type, Handle h);
