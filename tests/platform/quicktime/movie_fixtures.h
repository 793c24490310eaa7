// Small movies generated once per test program with the ffmpeg command, and
// ffprobe's view of them.
#pragma once

#include <string>
#include <vector>

#include "platform/quicktime/movies.h"

namespace movie_fixtures {

// The folder that holds the generated files (made on first use, removed at exit).
const std::string& folder();
// Generates `name` in the folder with the given ffmpeg arguments (input and
// encoding options; the output path is appended) unless it exists. Returns its path.
std::string make(const std::string& name, const std::string& ffmpeg_args);

struct probe_packet {
  long size;
  bool key;
  double dts;
};
// ffprobe's packets of the first stream of a kind ("v" or "a").
std::vector<probe_packet> probe_packets(const std::string& path, const std::string& kind);

// Opens a movie through OpenMovieFile/NewMovieFromFile; the error otherwise.
OSErr open_movie(const std::string& path, Movie* m);

// The first track of a media type, or null.
Track find_track(Movie m, OSType type);

}  // namespace movie_fixtures
