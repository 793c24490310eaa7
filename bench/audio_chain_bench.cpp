// The whole audio chain of one item, one second of output per step as the engine
// pulls it: 44.1 kHz stereo through noise removal, the band stretch (notch,
// low-pass, high-pass), reverb, dynamic range, gate, fades, volume and the
// resampler to 22,050 Hz. Reports seconds of sound per second of work.
//
//   build/bench/bench_audio_chain_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "../tests/processing/audio/audio_test_input.h"
#include "processing/audio/audio.h"
#include "settings/setting_record.h"

namespace {

void BM_whole_chain(benchmark::State& state) {
  const int32_t R = 44100, seconds = 10, out_rate = 22050;
  std::vector<int16_t> frames;
  for (int32_t i = 0; i < seconds * R; ++i) {
    frames.push_back(int16_t(9000 * std::sin(2 * M_PI * 440.0 * i / R)));
    frames.push_back(int16_t(7000 * std::sin(2 * M_PI * 660.0 * i / R)));
  }
  for (auto _ : state) {
    audio_init();
    g_proc_setting.set_audio_stereo(1);
    audio_test::memory_input in(frames, 2, R, R);
    audio_open_input(out_rate, 2);
    audio_build_filters(audio_test::every_filter(out_rate));
    std::vector<int16_t> out(size_t(2 * out_rate));
    for (int32_t s = 0; s < seconds; ++s) audio_get_filtered(out.data(), s * out_rate, out_rate);
    audio_dispose_filters();
    audio_dispose_buffers();
    audio_set_sound_input(nullptr);
  }
  state.counters["sound_seconds_per_second"] =
      benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_whole_chain)->Unit(benchmark::kMillisecond);

// The chain of the "Untitled" setting as the engine builds it from the setting's
// panels, 44.1 kHz stereo in, 22,050 Hz mono out, one second per step.
void BM_untitled_chain(benchmark::State& state) {
  const int32_t R = 44100, seconds = 30, out_rate = 22050;
  std::vector<int16_t> frames;
  for (int32_t i = 0; i < seconds * R; ++i) {
    frames.push_back(int16_t(9000 * std::sin(2 * M_PI * 440.0 * i / R)));
    frames.push_back(int16_t(7000 * std::sin(2 * M_PI * 660.0 * i / R)));
  }
  audio_filter_params p{};
  for (auto _ : state) {
    audio_init();
    set_curr_deflt();
    g_proc_setting = g_curr_setting;
    g_proc_setting.set_audio_stereo(0);
    audio_test::memory_input in(frames, 2, R, R);
    audio_open_input(out_rate, 1);
    p = audio_filter_params_for(g_proc_setting);
    p.out_rate = out_rate;
    if (p.gain >= 0) p.gain = 0.9f;  // the loudness scan's factor
    audio_build_filters(p);
    std::vector<int16_t> out(static_cast<size_t>(out_rate));
    for (int32_t s = 0; s < seconds; ++s) audio_get_filtered(out.data(), s * out_rate, out_rate);
    audio_dispose_filters();
    audio_dispose_buffers();
    audio_set_sound_input(nullptr);
  }
  state.SetLabel(std::string("noise ") + std::to_string(p.noise) + ", low-pass " + std::to_string(int(p.lowpass)) +
                 ", high-pass " + std::to_string(int(p.highpass)) + ", dynamics " + std::to_string(p.dyn_window) +
                 ", gate " + std::to_string(p.gate_level) + ", notch " + std::to_string(int(p.notch_freq)) +
                 ", reverb " + std::to_string(p.reverb_a) + ", fades " + std::to_string(p.fade_in) + "/" +
                 std::to_string(p.fade_out));
  state.counters["sound_seconds_per_second"] =
      benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_untitled_chain)->Unit(benchmark::kMillisecond);

}  // namespace
