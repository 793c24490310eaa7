// CopyBits of a whole frame through its fast paths and through the general
// per-pixel path, in one run: the A R G B graphics world drawn into a B G R X window
// surface (the Output window's before/after boxes), copies of one layout, and the
// scaler step's copies between sizes.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_copybits_bench
//   build/bench/bench_copybits_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "platform/quickdraw/qd_internal.h"

namespace {

struct frame {
  std::vector<uint8_t> mem;
  PixMap pm{};
  frame(int w, int h, OSType format, int depth) : mem(size_t(w) * h * depth / 8, 0x5A) {
    for (size_t i = 0; i < mem.size(); ++i) mem[i] = uint8_t(i * 131 + (i >> 9));
    pm.baseAddr = reinterpret_cast<Ptr>(mem.data());
    pm.rowBytes = int16_t(0x8000 | (w * depth / 8));
    pm.bounds = Rect{0, 0, int16_t(h), int16_t(w)};
    pm.pixelType = 16;
    pm.pixelSize = int16_t(depth);
    pm.cmpCount = 3;
    pm.cmpSize = int16_t(depth == 16 ? 5 : 8);
    pm.pixelFormat = format;
  }
};

// Copies src's whole bounds onto dst's in `mode` for as long as the state runs, on
// the general path or the fast one, with `workers` (0: the processor's cores).
void run_copies(benchmark::State& state, frame& src, frame& dst, int16_t mode, bool general, int workers) {
  Rect from = src.pm.bounds, to = dst.pm.bounds;
  qd_copybits_force_general(general);
  parallel_set_workers(workers);
  for (auto _ : state) {
    CopyBits(&src.pm, &dst.pm, &from, &to, mode, nullptr);
    benchmark::DoNotOptimize(dst.mem.data());
  }
  qd_copybits_force_general(false);
  parallel_set_workers(0);
  state.SetItemsProcessed(state.iterations() * (to.right - to.left) * (to.bottom - to.top));
  state.SetLabel(std::string(general ? "general path" : "fast path") + (workers == 1 ? ", one thread" : ""));
}

void copy(benchmark::State& state, OSType from, int from_depth, OSType to, int to_depth) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  frame src(w, h, from, from_depth), dst(w, h, to, to_depth);
  run_copies(state, src, dst, srcCopy, state.range(1) != 0, state.range(2) > 0 ? int(state.range(2)) : 0);
}

// The scaler step's copy between two graphics worlds of different sizes: arguments
// source width and height, destination width and height, 1 for the general path, 1
// to keep the copy on the caller's thread.
void ArgbScaled(benchmark::State& state) {
  const int sw = int(state.range(0)), sh = int(state.range(1));
  const int dw = int(state.range(2)), dh = int(state.range(3));
  frame src(sw, sh, qd_format_argb, 32), dst(dw, dh, qd_format_argb, 32);
  run_copies(state, src, dst, ditherCopy, state.range(4) != 0, state.range(5) > 0 ? int(state.range(5)) : 0);
}

void ArgbToBgrx(benchmark::State& s) { copy(s, qd_format_argb, 32, qd_format_bgra, 32); }
void BgrxToArgb(benchmark::State& s) { copy(s, qd_format_bgra, 32, qd_format_argb, 32); }
void ArgbToArgb(benchmark::State& s) { copy(s, qd_format_argb, 32, qd_format_argb, 32); }
void ArgbTo555(benchmark::State& s) { copy(s, qd_format_argb, 32, qd_format_555, 16); }

}  // namespace

// Sizes 320x240, 640x480 and 1280x960; second argument 1 forces the general path,
// third argument 1 keeps the copy on the caller's thread.
BENCHMARK(ArgbToBgrx)->ArgsProduct({{320, 640, 1280}, {0}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(ArgbToBgrx)->ArgsProduct({{320, 640}, {1}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BgrxToArgb)->ArgsProduct({{640}, {0, 1}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(ArgbToArgb)->ArgsProduct({{320, 640}, {0, 1}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(ArgbTo555)->ArgsProduct({{640}, {0, 1}, {0}})->Unit(benchmark::kMicrosecond);
// DV to 640x480, 1280x720 to 640x360, 640x480 to 320x240, 320x240 to 640x480, and
// 720p and 1080p to 640x480.
BENCHMARK(ArgbScaled)
    ->Args({720, 480, 640, 480, 0, 0})->Args({720, 480, 640, 480, 0, 1})->Args({720, 480, 640, 480, 1, 0})
    ->Args({1280, 720, 640, 360, 0, 0})->Args({1280, 720, 640, 360, 0, 1})->Args({1280, 720, 640, 360, 1, 0})
    ->Args({640, 480, 320, 240, 0, 0})->Args({640, 480, 320, 240, 0, 1})->Args({640, 480, 320, 240, 1, 0})
    ->Args({320, 240, 640, 480, 0, 0})->Args({320, 240, 640, 480, 0, 1})
    ->Args({1280, 720, 640, 480, 0, 1})->Args({1920, 1080, 640, 480, 0, 1})
    ->Unit(benchmark::kMicrosecond);
