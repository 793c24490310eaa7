// A sound server of the test's own: PulseAudio whose one sink writes what it plays,
// in real time, into a pipe the test reads (48 kHz mono 16-bit), so a test hears
// what the program played. Needs the pulseaudio package; ok() is false without it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ok() const { return server_pid_ > 0; }
  // What PULSE_SERVER must say for a client to reach it.
  std::string address() const { return "unix:" + dir_ + "/native"; }
  // Makes this process's clients use the server (before the first sound is played).
  void use_in_this_process() const;

  static constexpr int kRate = 48000;
  // What the sink plays from now until stop_recording, at kRate.
  void start_recording();
  std::vector<int16_t> stop_recording();

 private:
  void read_pipe();
  std::string dir_;
  pid_t server_pid_ = -1;
  int pipe_ = -1;
  std::thread reader_;
  std::atomic<bool> quit_{false};
  std::mutex lock_;
  std::vector<int16_t> heard_;
  size_t mark_ = 0;
};

// Figures of recorded sound.
namespace heard {
// RMS in dB of full scale over [from, to) (whole vector when to is 0).
double level_db(const std::vector<int16_t>& s, size_t from = 0, size_t to = 0);
// Share of the energy at `hz` (within a few hertz), in dB against the rest.
double tone_snr_db(const std::vector<int16_t>& s, double hz, int rate, size_t from = 0, size_t to = 0);
// First and one past the last sample of 10 ms blocks louder than `db`; from == to
// when none is.
void loud_span(const std::vector<int16_t>& s, int rate, double db, size_t* from, size_t* to);
}  // namespace heard
