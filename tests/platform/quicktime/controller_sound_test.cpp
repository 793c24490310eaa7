// A playing movie's sound, heard on a sound server of the test's own: the tone at
// its level and length, a jump moving the sound with the movie, a pause, silence
// at volume 0.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "controlled_movie.h"
#include "movie_fixtures.h"
#include "platform/quicktime/controller.h"
#include "processing/video/gworld.h"
#include "support/pulse_server.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

constexpr int kRate = PulseServer::kRate;
PulseServer* g_pulse = nullptr;

// What ffmpeg hears in the movie's sound, at the recording's rate.
std::vector<int16_t> source_sound(const std::string& movie) {
  const std::string raw = movie + ".s16";
  test_env::run("ffmpeg -v error -y -i '" + movie + "' -vn -ac 1 -ar 48000 -f s16le '" + raw + "'");
  std::vector<int16_t> s;
  if (FILE* f = std::fopen(raw.c_str(), "rb")) {
    int16_t v;
    while (std::fread(&v, 2, 1, f) == 1) s.push_back(v);
    std::fclose(f);
  }
  return s;
}

class ControllerSound : public ControlledMovie {
 protected:
  static void SetUpTestSuite() {
    g_pulse = new PulseServer;
    if (g_pulse->ok()) g_pulse->use_in_this_process();
  }
  static void TearDownTestSuite() {
    delete g_pulse;
    g_pulse = nullptr;
  }
  void open(const std::string& name, const std::string& sound) {
    ASSERT_TRUE(g_pulse && g_pulse->ok()) << "no PulseAudio server could be started";
    test_qt_app();
    path_ = movie_fixtures::make(name, "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi -i \"" +
                                           sound + "\" -shortest -c:v png -c:a pcm_s16be");
    open_controlled(path_);
  }
  // Idles the controller and the event loop for `seconds`, or until the movie stops.
  void idle(double seconds, bool until_stopped = false) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && !(until_stopped && rate() == 0)) {
      MCDoAction(mc_, mcActionIdle, nullptr);
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void go_to(double seconds) {
    TimeRecord t{TimeValue(seconds * GetMovieTimeScale(movie_)), GetMovieTimeScale(movie_), nullptr};
    MCDoAction(mc_, mcActionGoToTime, &t);
  }
  // Plays from the start to the end, idling, then lets the last sound drain.
  std::vector<int16_t> play_and_record(const std::function<void()>& during = {}) {
    g_pulse->start_recording();
    MCDoAction(mc_, mcActionPlay, reinterpret_cast<void*>(intptr_t(0x10000)));
    if (during) during();
    idle(5.0, true);
    idle(0.4);
    return g_pulse->stop_recording();
  }
  std::string path_;
};

TEST_F(ControllerSound, PlayingGivesTheToneAtItsLevelAndLength) {
  open("tone.mov", "sine=frequency=1000:sample_rate=44100:duration=2");
  const auto src = source_sound(path_);
  ASSERT_GT(src.size(), size_t(kRate));
  const auto rec = play_and_record();
  size_t from = 0, to = 0;
  heard::loud_span(rec, kRate, -45, &from, &to);
  EXPECT_NEAR(double(to - from) / kRate, 2.0, 0.1);
  // Away from the ends, where the sink's start and the recording's blocks blur it.
  const size_t a = from + kRate / 10, b = to - kRate / 10;
  EXPECT_NEAR(heard::level_db(rec, a, b), heard::level_db(src, kRate / 10, src.size() - kRate / 10), 1.0);
  // Tenth by tenth, the median: a real-time sink on a loaded machine may drop a
  // block now and then, which is the machine's, not the movie's sound.
  std::vector<double> snr;
  for (size_t at = a; at + kRate / 10 <= b; at += kRate / 10)
    snr.push_back(heard::tone_snr_db(rec, 1000, kRate, at, at + kRate / 10));
  ASSERT_GT(snr.size(), 10u);
  std::nth_element(snr.begin(), snr.begin() + snr.size() / 2, snr.end());
  EXPECT_GT(snr[snr.size() / 2], 25.0);
}

TEST_F(ControllerSound, AJumpMovesTheSoundAndAPauseStopsIt) {
  // 1 kHz for the first second, 2.5 kHz for the second.
  open("two_tones.mov", "aevalsrc=0.125*sin(2*PI*if(lt(t\\,1)\\,1000\\,2500)*t):s=44100:d=2");
  const auto rec = play_and_record([&] {
    idle(0.4);
    go_to(1.5);
  });
  size_t from = 0, to = 0;
  heard::loud_span(rec, kRate, -45, &from, &to);
  // 0.4 s of the first tone, then the last half second of the second.
  EXPECT_NEAR(double(to - from) / kRate, 0.9, 0.15);
  const size_t mid = from + size_t(0.2 * kRate), late = to - size_t(0.25 * kRate);
  EXPECT_GT(heard::tone_snr_db(rec, 1000, kRate, mid - 2400, mid + 2400), 15.0);
  EXPECT_GT(heard::tone_snr_db(rec, 2500, kRate, late - 2400, late + 2400), 15.0);

  go_to(0);
  g_pulse->start_recording();
  MCDoAction(mc_, mcActionPlay, reinterpret_cast<void*>(intptr_t(0x10000)));
  idle(0.5);
  MCDoAction(mc_, mcActionPlay, nullptr);
  idle(0.8);
  const auto paused = g_pulse->stop_recording();
  heard::loud_span(paused, kRate, -45, &from, &to);
  EXPECT_NEAR(double(to - from) / kRate, 0.5, 0.15);
}

TEST_F(ControllerSound, VolumeZeroIsSilence) {
  open("tone.mov", "sine=frequency=1000:sample_rate=44100:duration=2");
  MCDoAction(mc_, mcActionSetVolume, reinterpret_cast<void*>(intptr_t(0)));
  int16_t v = -1;
  MCDoAction(mc_, mcActionGetVolume, &v);
  EXPECT_EQ(v, 0);
  const auto rec = play_and_record();
  ASSERT_GT(rec.size(), size_t(kRate));
  EXPECT_LT(heard::level_db(rec), -70.0);
}

}  // namespace
