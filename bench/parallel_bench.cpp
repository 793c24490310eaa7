// One call of parallel_rows at the program's frame sizes: a 32-bit frame copied row
// by row (memory-bound, as the after picture's copy is) and a loop of about 2 ns a pixel (the noise filter's
// weight) and an empty body (what a call costs in wake-ups and joins alone), with the workers pinned to 1..8. At
// these sizes a call's work is 0.05-1 ms, so waking workers that get little of it
// shows here first.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_parallel_bench
//   build/bench/bench_parallel_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/parallel.h"

namespace {

void copy_frame(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  parallel_set_workers(int(state.range(1)));
  const size_t line = size_t(w) * 4;
  std::vector<uint8_t> src(line * size_t(h), 0x5A), dst(line * size_t(h) + 64);
  for (auto _ : state) {
    parallel_rows(h, w, [&](int first, int end) {
      for (int y = first; y < end; ++y) std::memcpy(dst.data() + 32 + size_t(y) * line, src.data() + size_t(y) * line, line);
    });
    benchmark::DoNotOptimize(dst.data());
  }
  parallel_set_workers(0);
}

// About 2 ns a pixel, as the noise filter and the conversions to YUV cost.
void filter_frame(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  parallel_set_workers(int(state.range(1)));
  std::vector<uint32_t> px(size_t(w) * size_t(h), 0x12345678);
  for (auto _ : state) {
    parallel_rows(h, w, [&](int first, int end) {
      for (size_t i = size_t(first) * size_t(w); i < size_t(end) * size_t(w); ++i) {
        uint32_t v = px[i];
        for (int k = 0; k < 6; ++k) v = v * 2654435761u + (v >> 13);
        px[i] = v;
      }
    });
    benchmark::DoNotOptimize(px.data());
  }
  parallel_set_workers(0);
}

void empty_call(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  parallel_set_workers(int(state.range(1)));
  for (auto _ : state) parallel_rows(h, w, [](int first, int end) { benchmark::DoNotOptimize(first + end); });
  parallel_set_workers(0);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int w : {320, 640, 1280})
    for (int workers : {1, 2, 4, 8}) b->Args({w, workers});
}

}  // namespace

BENCHMARK(copy_frame)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(filter_frame)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(empty_call)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMicrosecond);
