// The import component over libavformat, by the kinds of file the program takes in.
#include "fuzz_target.h"
#include "platform/quicktime/movie_import.h"
#include "targets/movie_reading.h"

namespace {

void import(const char* leaf, const uint8_t* data, size_t size) {
  std::string path = fuzz::put_file(leaf, data, size);
  if (!import_can_open(path)) return;
  Movie m = nullptr;
  if (import_movie_from_file(path, &m) == noErr) fuzz::read_movie(m);
  if (m) DisposeMovie(m);
}

}  // namespace

BRIXEL_FUZZ_TARGET(import_avi) { import("input.avi", data, size); }
BRIXEL_FUZZ_TARGET(import_wav) { import("input.wav", data, size); }
BRIXEL_FUZZ_TARGET(import_aiff) { import("input.aif", data, size); }
BRIXEL_FUZZ_TARGET(import_mpeg) { import("input.mpg", data, size); }
BRIXEL_FUZZ_TARGET(import_mp3) { import("input.mp3", data, size); }
