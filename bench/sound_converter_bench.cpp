// The Sound Converter as the engine's sound step drives it: one second of 16-bit
// sound per call, 30 s of it, into IMA 4:1 (the default setting's format) and
// 16-bit PCM. Reports seconds of sound per second of converting.
//
//   build/bench/bench_sound_converter_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/quicktime/sound_converter.h"

namespace {

void convert(benchmark::State& state, OSType format, int16_t channels, uint32_t rate) {
  const int seconds = 30;
  std::vector<int16_t> s(size_t(rate) * size_t(channels) * seconds);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(9000 * std::sin(2 * M_PI * 440.0 * double(i / channels) / rate));
  SoundComponentData in{0, FOUR_CC("sowt"), channels, 16, Fixed(rate << 16), 0, nullptr, 0};
  SoundComponentData to{0, format, channels, 16, Fixed(rate << 16), 0, nullptr, 0};
  std::vector<char> out(size_t(rate) * size_t(channels) * 4 + 65536);
  for (auto _ : state) {
    SoundConverter sc = nullptr;
    if (SoundConverterOpen(&in, &to, &sc) || SoundConverterBeginConversion(sc)) {
      state.SkipWithError("no converter");
      return;
    }
    uint32_t got = 0, bytes = 0;
    for (int k = 0; k < seconds; ++k)
      SoundConverterConvertBuffer(sc, s.data() + size_t(k) * rate * size_t(channels), rate, out.data(), &got, &bytes);
    SoundConverterEndConversion(sc, out.data(), &got, &bytes);
    SoundConverterClose(sc);
  }
  state.counters["sound_seconds_per_second"] =
      benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ima_mono_22050(benchmark::State& state) { convert(state, FOUR_CC("ima4"), 1, 22050); }
void BM_ima_stereo_44100(benchmark::State& state) { convert(state, FOUR_CC("ima4"), 2, 44100); }
BENCHMARK(BM_ima_mono_22050)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ima_stereo_44100)->Unit(benchmark::kMillisecond);

}  // namespace
