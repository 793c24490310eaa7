// An atom walk of a movie file written independently of the program's reader:
// the top-level atoms must tile the file exactly, the movie atom (inflated when
// it is compressed) must parse, and every chunk its sample tables name must lie
// inside the data of an 'mdat'.
#pragma once

#include <string>
#include <vector>

namespace atom_walk {

struct top_atom {
  std::string type;
  long long offset = 0, size = 0;
};

struct report {
  std::vector<top_atom> atoms;  // top-level atoms in file order
  bool compressed_header = false;
  int tracks = 0;
  long long chunks = 0;         // chunks named by every track's chunk-offset table
  std::vector<std::string> faults;  // empty when the file is sound
  bool ok() const { return faults.empty(); }
  std::string text() const;  // the atoms and the faults, for a failure message
};

report walk(const std::string& path);

// What `ffmpeg -v error` says while decoding every frame of every stream (empty
// when all decode), or "ffmpeg failed" when it cannot read the file at all.
std::string decode_problems(const std::string& path);

// The frames ffprobe decodes in the first video stream; -1 when it cannot.
long decoded_video_frames(const std::string& path);

}  // namespace atom_walk
