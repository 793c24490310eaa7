/*
 * Runs a private PulseAudio process whose sink writes raw samples into a named pipe, and measures
 * what was heard. The constructor makes a temporary folder and the pipe, starts a reader thread,
 * then launches the server and waits for its socket. The thread appends every sample to one
 * growing vector under a lock, and a recording is the part of it after a mark. The destructor
 * undoes this in a fixed order: server, thread, pipe, folder. The figures at the end are plain
 * functions over a recorded vector.
 */
#include "support/pulse_server.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

// Returns the child's pid, or -1 when it could not be started. argv borrows the strings in args,
// which therefore have to live until the spawn call returns.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the action that opens the log as descriptor 1, since it copies that descriptor to
  // make errors land there too.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int e = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return e == 0 ? pid : -1;
}

// Allows 200 waits of 10 ms, about two seconds, before killing outright. Waiting on the pid also
// reaps the child, and the -1 left behind makes a second call do nothing.
void end(pid_t* pid, int sig) {
  if (*pid <= 0) return;
  kill(*pid, sig);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

bool exists(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

// Each early return leaves server_pid_ at -1, so ok() is false, and the destructor copes with
// whichever parts were made.
PulseServer::PulseServer() {
  char tmpl[] = "/tmp/brixel-pulse-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  const std::string socket = dir_ + "/native", fifo = dir_ + "/sink";
  if (mkfifo(fifo.c_str(), 0600) != 0) return;
  // Held open for reading and writing: reads never see an end while the server
  // comes and goes, and the destructor can wake the reader.
  pipe_ = open(fifo.c_str(), O_RDWR);
  if (pipe_ < 0) return;
  // Started before the server, so that the pipe is being drained by the time the sink first
  // writes.
  reader_ = std::thread([this] { read_pipe(); });
  // A runtime and state folder of its own: nothing of a user's server is touched.
  setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
  setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
  // Without daemonizing, the server stays our direct child, so this pid can be signalled and
  // waited for.
  server_pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F",
                       "/dev/null",
                       "--load=module-pipe-sink file=" + fifo + " sink_name=brixel_sink format=s16le rate=" +
                           std::to_string(kRate) + " channels=1 use_system_clock_for_timing=yes",
                       "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
                      dir_ + "/server.log");
  // The socket's appearance is the sign of readiness, awaited for up to about five seconds. A
  // server that exits early is reaped here, which sets the pid to -1 and ends the loop.
  for (int i = 0; i < 500 && server_pid_ > 0 && !exists(socket); ++i) {
    if (waitpid(server_pid_, nullptr, WNOHANG) == server_pid_) server_pid_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (server_pid_ > 0 && !exists(socket)) end(&server_pid_, SIGTERM);
}

PulseServer::~PulseServer() {
  end(&server_pid_, SIGTERM);
  // Set before the wake-up bytes are written: the reader tests it after each read, and in the
  // other order it could take the bytes, see false and block again. The pipe is closed only after
  // the join, as the thread still uses it.
  quit_ = true;
  if (pipe_ >= 0) {
    const char wake[2] = {0, 0};
    (void)!write(pipe_, wake, 2);
  }
  if (reader_.joinable()) reader_.join();
  if (pipe_ >= 0) close(pipe_);
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

void PulseServer::read_pipe() {
  char buf[8192];
  // A read may end in the middle of a sample. After three bytes, the third waits in carry and the
  // next read's first byte completes it; the low byte comes first, so 0x34, 0x12 becomes 0x1234.
  size_t odd = 0;
  char carry = 0;
  while (!quit_) {
    const ssize_t n = read(pipe_, buf, sizeof buf);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> g(lock_);
    for (ssize_t i = 0; i < n; ++i) {
      if (odd) heard_.push_back(int16_t(uint8_t(carry) | (uint16_t(uint8_t(buf[i])) << 8)));
      else carry = buf[i];
      odd ^= 1;
    }
  }
}

void PulseServer::use_in_this_process() const { setenv("PULSE_SERVER", address().c_str(), 1); }

void PulseServer::start_recording() {
  std::lock_guard<std::mutex> g(lock_);
  // Earlier sound is kept and only the starting index moves, so a second start replaces the first.
  mark_ = heard_.size();
}

std::vector<int16_t> PulseServer::stop_recording() {
  // What the sink has mixed reaches the pipe a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Taken after the pause, not before: the reader needs the same lock to append the last samples.
  std::lock_guard<std::mutex> g(lock_);
  return std::vector<int16_t>(heard_.begin() + std::ptrdiff_t(std::min(mark_, heard_.size())), heard_.end());
}

namespace heard {

// An empty range gives -200. A steady 16384 gives about -6 dB, and pure silence about -290 because
// of the floor inside the logarithm.
double level_db(const std::vector<int16_t>& s, size_t from, size_t to) {
  if (to == 0 || to > s.size()) to = s.size();
  if (to <= from) return -200;
  double e = 0;
  for (size_t i = from; i < to; ++i) e += double(s[i]) * s[i];
  return 10 * std::log10(std::max(e / double(to - from), 1e-20) / (32768.0 * 32768.0));
}

double tone_snr_db(const std::vector<int16_t>& s, double hz, int rate, size_t from, size_t to) {
  if (to == 0 || to > s.size()) to = s.size();
  // The fit has two unknowns, so at least three samples are needed for anything to be left over as
  // noise.
  if (to <= from + 2) return -200;
  // Least-squares fit of a sine and cosine at hz: what is left is the noise.
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < to; ++i) {
    const double a = 2 * M_PI * hz * double(i) / rate, sn = std::sin(a), cs = std::cos(a);
    ss += sn * sn, cc += cs * cs, sc += sn * cs, ys += s[i] * sn, yc += s[i] * cs;
  }
  // Solves the two normal equations for both amplitudes, so the tone's phase does not matter. hz
  // must be above 0: at 0 every sine is 0 and so is det.
  const double det = ss * cc - sc * sc;
  const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
  double sig = 0, err = 0;
  for (size_t i = from; i < to; ++i) {
    const double a = 2 * M_PI * hz * double(i) / rate;
    const double fit = A * std::sin(a) + B * std::cos(a);
    sig += fit * fit;
    err += (s[i] - fit) * (s[i] - fit);
  }
  // The floors avoid a division by zero and the logarithm of zero. All-zero input makes both sums
  // equal to the floor and gives 0 dB.
  return 10 * std::log10(std::max(sig, 1e-20) / std::max(err, 1e-20));
}

// A block is 480 samples at 48000. Quiet blocks between loud ones fall within the span, and a last
// partial block is not looked at.
void loud_span(const std::vector<int16_t>& s, int rate, double db, size_t* from, size_t* to) {
  const size_t block = size_t(rate / 100);
  *from = *to = 0;
  bool any = false;
  for (size_t b = 0; block && b + block <= s.size(); b += block) {
    if (level_db(s, b, b + block) <= db) continue;
    if (!any) *from = b;
    any = true;
    *to = b + block;
  }
}

}  // namespace heard
