/*
 * Runs ffmpeg and ffprobe as shell commands to encode test movies into one temporary folder and to
 * list their packets, and opens movies through the QuickTime calls. The folder is made when its
 * path is first asked for. A movie is encoded on the first request for its name, and later
 * requests get the file already there.
 */
#include "movie_fixtures.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/test_env.h"
#include "platform/toolbox/fspath.h"

namespace movie_fixtures {

namespace {
struct fixture_dir {
  std::string path;
  fixture_dir() {
    std::string tmpl = "/tmp/brixel-movie-fixtures-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~fixture_dir() { test_env::run("rm -rf " + test_env::shell_quote(path)); }
};
}  // namespace

const std::string& folder() {
  static fixture_dir d;
  return d.path;
}

std::string make(const std::string& name, const std::string& args) {
  std::string path = folder() + "/" + name;
  // The name alone decides reuse: other arguments under a name already made have no effect, so
  // callers that share a name must pass the same arguments.
  if (test_env::exists(path)) return path;
  std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + args + " " + test_env::shell_quote(path) +
                    " 2>&1";
  std::string out;
  if (test_env::run(cmd, &out) != 0) throw std::runtime_error("ffmpeg failed: " + cmd + "\n" + out);
  return path;
}

std::vector<probe_packet> probe_packets(const std::string& path, const std::string& kind) {
  std::string out;
  test_env::run("ffprobe -v error -select_streams " + kind + ":0 -show_entries packet=size,flags,dts_time -of csv=p=0 " +
                    test_env::shell_quote(path),
                &out);
  std::vector<probe_packet> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Field order follows ffprobe's packet section: dts_time, size, flags.
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string x;
    while (std::getline(ls, x, ',')) f.push_back(x);
    if (f.size() < 3) continue;
    probe_packet p{};
    p.dts = f[0] == "N/A" ? -1 : std::atof(f[0].c_str());
    p.size = std::atol(f[1].c_str());
    p.key = f[2].find('K') != std::string::npos;
    v.push_back(p);
  }
  return v;
}

OSErr open_movie(const std::string& path, Movie* m) {
  FSSpec spec{};
  fspath_set(&spec, path);
  int16_t ref = 0;
  *m = nullptr;
  OSErr e = OpenMovieFile(&spec, &ref, fsRdPerm);
  if (e) return e;
  e = NewMovieFromFile(m, ref, nullptr, nullptr, newMovieActive, nullptr);
  // Closed whether or not the movie was made, so a caller has just the movie to dispose of.
  CloseMovieFile(ref);
  return e;
}

Track find_track(Movie m, OSType type) {
  for (int32_t i = 1; i <= GetMovieTrackCount(m); ++i) {
    Track t = GetMovieIndTrack(m, i);
    OSType mt = 0;
    GetMediaHandlerDescription(GetTrackMedia(t), &mt, nullptr, nullptr);
    if (mt == type) return t;
  }
  return nullptr;
}

}  // namespace movie_fixtures
