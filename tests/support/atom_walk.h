// An atom walk of a movie file written independently of the program's reader:
// the top-level atoms must tile the file exactly, the movie atom (inflated when
// it is compressed) must parse, and every chunk its sample tables name must lie
// inside the data of an 'mdat'.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace atom_walk {

struct top_atom {
  std::string type;
  long long offset = 0, size = 0;
};

// What one 'trak' holds, read by the walk.
struct track {
  uint32_t id = 0;
  int16_t layer = 0;
  double width = 0, height = 0;
  std::string handler;      // the media handler type ('vide', 'soun', 'sprt', 'hint' ...)
  std::string name;         // its user data 'name'
  std::string format;       // the first sample description's format
  std::vector<uint8_t> description;  // that description after its 16-byte header
  std::vector<std::pair<std::string, uint32_t>> references;  // 'tref': (type, track id)
  std::vector<uint8_t> input_map;  // the 'imap' atom's body
  std::vector<std::pair<std::string, std::vector<uint8_t>>> user_data;  // the track's 'udta' children
  int graphics_mode = -1;          // from 'vmhd' or 'gmin'
  uint32_t media_scale = 0;
  uint64_t media_duration = 0;
  int64_t first_edit_start = 0;    // movie time where the first non-empty edit begins
  std::vector<uint64_t> sample_offsets;  // file offset of each sample (sizes listed one by one)
  std::vector<uint32_t> sample_sizes;
  uint32_t fixed_sample_size = 0;        // 'stsz' size of every sample, when one size fits all
  struct chunk_at {
    uint64_t offset;
    uint64_t first_sample;  // 0-based
    uint32_t samples;
  };
  std::vector<chunk_at> chunk_list;
};

struct report {
  std::vector<top_atom> atoms;  // top-level atoms in file order
  std::vector<track> track_list;  // in file order
  std::vector<std::pair<std::string, std::vector<uint8_t>>> movie_user_data;  // 'moov'/'udta' children
  uint32_t movie_scale = 0;
  uint64_t movie_duration = 0;
  uint32_t poster_time = 0;
  bool compressed_header = false;
  int tracks = 0;
  long long chunks = 0;         // chunks named by every track's chunk-offset table
  std::vector<std::string> faults;  // empty when the file is sound
  bool ok() const { return faults.empty(); }
  std::string text() const;  // the atoms and the faults, for a failure message
};

report walk(const std::string& path);

// The bytes of sample n (0-based) of a track the walk listed.
std::vector<uint8_t> sample_bytes(const std::string& path, const track& t, size_t n);

// The children of a run of atoms (each a size, a type and a body), as (type, body).
std::vector<std::pair<std::string, std::vector<uint8_t>>> atoms_in(const std::vector<uint8_t>& bytes);

// What `ffmpeg -v error` says while decoding every frame of every stream (empty
// when all decode), or "ffmpeg failed" when it cannot read the file at all.
// `maps` chooses the streams otherwise (e.g. "-map 0:v:0 -map 0:a").
std::string decode_problems(const std::string& path, const std::string& maps = "-map 0");

// The frames ffprobe decodes in the first video stream; -1 when it cannot.
long decoded_video_frames(const std::string& path);

// One figure per packet or frame of the first video stream, as ffprobe gives it:
// `entry` is e.g. "packet=duration_time" or "frame=best_effort_timestamp_time".
std::vector<double> video_figures(const std::string& path, const std::string& entry);

}  // namespace atom_walk
