// Movie files: the atom reader over a whole file (movie atom first or last, plain
// or compressed), and the movie resource of a file's fork.
#include "fuzz_target.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "targets/movie_reading.h"

namespace {

void open_and_read(const std::string& path) {
  FSSpec spec{};
  if (!fspath_set(&spec, path)) return;
  int16_t ref = 0;
  if (OpenMovieFile(&spec, &ref, fsRdPerm) != noErr) return;
  Movie m = nullptr;
  if (NewMovieFromFile(&m, ref, nullptr, nullptr, newMovieActive, nullptr) == noErr) fuzz::read_movie(m);
  CloseMovieFile(ref);
  if (m) DisposeMovie(m);
}

}  // namespace

BRIXEL_FUZZ_TARGET(movie_file) { open_and_read(fuzz::put_file("input.mov", data, size)); }

// The input is the fork; the data fork is empty, so the movie's samples are missing
// and every read of them must fail cleanly.
BRIXEL_FUZZ_TARGET(movie_fork) {
  std::string path = fuzz::put_file("input.mov", nullptr, 0);
  fuzz::put_file("input.mov.#res", data, size);
  open_and_read(path);
}
