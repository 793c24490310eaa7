// The decoders' reduction of a 4:2:0 frame to a smaller ARGB picture
// (codec_reduce_frame), at the sizes the jobs take: process CPU per frame, on one
// worker (last argument 1) and on all.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBRIXEL_BENCH=ON
//   cmake --build build-bench --target bench_reduce_bench && build-bench/bench/bench_reduce_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/parallel.h"
#include "platform/quicktime/movie_codecs.h"

namespace {

void reduce(benchmark::State& state) {
  const int sw = int(state.range(0)), sh = int(state.range(1)), w = int(state.range(2)), h = int(state.range(3));
  parallel_set_workers(int(state.range(4)));
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = sw;
  f->height = sh;
  av_frame_get_buffer(f, 64);
  uint32_t seed = 1;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? sh / 2 : sh); ++y)
      for (int x = 0; x < (p ? sw / 2 : sw); ++x) {
        seed = seed * 1664525u + 1013904223u;
        f->data[p][y * f->linesize[p] + x] = uint8_t(16 + (seed >> 24) % 224);
      }
  std::vector<uint8_t> out(size_t(w) * 4 * size_t(h));
  SwsContext* sws = nullptr;
  codec_reduction r;
  for (auto _ : state) {
    codec_reduce_frame(&sws, &r, f, out.data(), w * 4, w, h);
    benchmark::DoNotOptimize(out.data());
  }
  parallel_set_workers(0);
  sws_freeContext(sws);
  av_frame_free(&f);
}

}  // namespace

BENCHMARK(reduce)
    ->ArgsProduct({{1280}, {720}, {640}, {480}, {1, 0}})
    ->ArgsProduct({{1920}, {1080}, {640}, {480}, {1, 0}})
    ->ArgsProduct({{1920}, {1080}, {1280}, {720}, {1, 0}})
    ->ArgsProduct({{640}, {480}, {320}, {240}, {1, 0}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
