// Our real FFT engine against libavutil's real transform (av_tx) at 1024 and 8192
// points, in one run: transforms per second for each and their ratio.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_audio_fft_bench
//   build/bench/bench_audio_fft_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include "audio_bench_rates.h"
#include "processing/audio/fft/fft_engine.h"

namespace {

// Both benchmarks transform the same seeded block over and over and count one item per iteration,
// so the reporter's items per second are transforms per second. Setup and buffer allocation stay
// outside the timed loops. After the run, main looks the two rates up by registered name and
// prints one comparison line per size.
std::vector<float> random_block(int n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(static_cast<size_t>(n));
  for (auto& x : v) x = d(rng);
  return v;
}

void BM_ours(benchmark::State& state) {
  const int n = int(state.range(0));
  std::unique_ptr<fft_engine> e(fft_engine::new_engine(n));
  auto in = random_block(n);
  // The engine fills separate arrays of n/2 real and n/2 imaginary values, 512 each for 1024
  // points.
  std::vector<float> re(size_t(n / 2)), im(size_t(n / 2));
  for (auto _ : state) {
    e->forward(in.data(), re.data(), im.data(), 0);
    benchmark::DoNotOptimize(re.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_avtx(benchmark::State& state) {
  const int n = int(state.range(0));
  AVTXContext* tx = nullptr;
  av_tx_fn fn = nullptr;
  const float scale = 1.0f;
  av_tx_init(&tx, &fn, AV_TX_FLOAT_RDFT, 0, n, &scale, 0);
  // A real transform of n points yields n/2 + 1 complex bins, which is n + 2 floats: 1026 for 1024
  // points.
  float* in = static_cast<float*>(av_malloc(sizeof(float) * size_t(n + 2)));
  float* out = static_cast<float*>(av_malloc(sizeof(float) * size_t(n + 2)));
  auto r = random_block(n);
  for (int i = 0; i < n; ++i) in[i] = r[size_t(i)];
  for (auto _ : state) {
    fn(tx, out, in, sizeof(float));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  av_free(in);
  av_free(out);
  av_tx_uninit(&tx);
}

BENCHMARK(BM_ours)->Arg(1024)->Arg(8192);
BENCHMARK(BM_avtx)->Arg(1024)->Arg(8192);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  audio_rate_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These strings must match the Arg sizes registered above, since the reporter's keys have the
  // form BM_ours/1024.
  for (const char* n : {"1024", "8192"}) {
    double a = reporter.rate(std::string("BM_ours/") + n), b = reporter.rate(std::string("BM_avtx/") + n);
    // The reporter returns 0 for a name it has not seen, as when a command-line filter leaves one
    // side out. The line is then skipped, which also keeps b from being a zero divisor.
    if (a > 0 && b > 0)
      std::printf("%s points: ours %.3g transforms/s, libavutil %.3g transforms/s, ours/libavutil %.2f\n",
                  n, a, b, a / b);
  }
  return 0;
}
