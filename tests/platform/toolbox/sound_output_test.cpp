// Voices on a sound server of the test's own, watched at the sound server's client
// library: what a voice leaves behind when it is stopped after its sound has played
// out and the stream has run dry (a looping soundtrack restarted at its end).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/toolbox/sound_output.h"
#include "support/pulse_server.h"
#include "support/qt_app.h"

// The client library's calls the sink makes, passed on to the library itself. A drain
// that carries a pointer answers on the server's thread through that pointer, whenever
// the server answers: after the sink is gone too, when its answer was already on its way.
struct pa_stream;
struct pa_operation;
using pa_success_cb = void (*)(pa_stream*, int, void*);
using pa_notify_cb = void (*)(pa_stream*, void*);

namespace {
std::atomic<int> g_drains_carrying_a_sink{0};
std::atomic<int> g_underflows{0};
std::mutex g_notify_lock;
std::vector<std::pair<pa_notify_cb, void*>> g_notify;

template <typename F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void counted_underflow(pa_stream* s, void* slot) {
  g_underflows.fetch_add(1);
  std::pair<pa_notify_cb, void*> to;
  {
    std::lock_guard<std::mutex> g(g_notify_lock);
    to = g_notify[size_t(reinterpret_cast<intptr_t>(slot))];
  }
  if (to.first) to.first(s, to.second);
}
}  // namespace

extern "C" {
pa_operation* pa_stream_drain(pa_stream* s, pa_success_cb cb, void* userdata) {
  if (userdata) g_drains_carrying_a_sink.fetch_add(1);
  static const auto real = next_symbol<pa_operation* (*)(pa_stream*, pa_success_cb, void*)>("pa_stream_drain");
  return real(s, cb, userdata);
}

void pa_stream_set_underflow_callback(pa_stream* s, pa_notify_cb cb, void* userdata) {
  static const auto real = next_symbol<void (*)(pa_stream*, pa_notify_cb, void*)>("pa_stream_set_underflow_callback");
  if (!cb) return real(s, nullptr, nullptr);
  intptr_t slot;
  {
    std::lock_guard<std::mutex> g(g_notify_lock);
    slot = intptr_t(g_notify.size());
    g_notify.emplace_back(cb, userdata);
  }
  real(s, counted_underflow, reinterpret_cast<void*>(slot));
}
}

namespace {

TEST(SoundOutput, AVoiceStoppedAfterItRanDryLeavesNoAnswerOnItsWay) {
  PulseServer pulse;
  ASSERT_TRUE(pulse.ok()) << "no PulseAudio server could be started";
  pulse.use_in_this_process();
  test_qt_app();
  // A fifth of a second of tone: more than the voice's buffer, so the stream plays
  // and then runs dry.
  const int rate = PulseServer::kRate;
  int64_t at = 0;
  snd_voice* v = snd_voice_start(rate, 1, 1.0f, [&at, rate](int16_t* out, int64_t frames) -> int64_t {
    const int64_t n = std::min<int64_t>(frames, rate / 5 - at);
    for (int64_t i = 0; i < n; ++i) out[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(at + i) / rate));
    at += n;
    return n;
  });
  ASSERT_NE(v, nullptr);
  const int underflows = g_underflows.load();
  // Until the server has told the stream that it ran dry (a hang guard, not a measure).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!snd_voice_finished(v) || g_underflows.load() == underflows) && std::chrono::steady_clock::now() < limit) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(snd_voice_finished(v));
  ASSERT_GT(g_underflows.load(), underflows) << "the stream never ran dry";
  snd_voice_stop(v);
  EXPECT_EQ(g_drains_carrying_a_sink.load(), 0);
  EXPECT_EQ(snd_voices_playing(), 0);
}

}  // namespace
