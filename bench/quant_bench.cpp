// The palette quantizer on generated pictures at 256, 64 and 16 colours: the time
// of one analysis (examine + finish) and of one error-diffused mapping, with the
// mapped picture's PSNR against the source as a counter.
//   cmake -DBRIXEL_BENCH=ON ... && build/bench/bench_quant_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/toolbox/memory.h"
#include "processing/palette/quant.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

// 0: smooth gradients; 1: a photograph-like scene (sky, textured ground, edges and
// noise from a fixed generator).
GWorldPtr make_picture(int kind) {
  Rect r{0, 0, kHeight, kWidth};
  GWorldPtr w = nullptr;
  gworld_create(&w, &r, 32, nullptr);
  PixMapHandle pm = GetGWorldPixMap(w);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  int32_t rb = GetPixRowBytes(pm) & 0x7FFF;
  uint32_t seed = 12345;
  auto noise = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return int(seed >> 27) - 16;
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int rr, gg, bb;
      if (kind == 0) {
        rr = x * 255 / (kWidth - 1), gg = y * 255 / (kHeight - 1), bb = (x + y) * 255 / (kWidth + kHeight);
      } else if (y < kHeight / 3) {
        rr = 90 + y / 2, gg = 140 + y / 2, bb = 230;
      } else {
        double t = std::sin(x * 0.11) * std::cos(y * 0.07);
        rr = int(110 + 60 * t) + noise(), gg = int(120 + 50 * t) + noise(), bb = int(60 + 30 * t) + noise();
        if ((x - 200) * (x - 200) + (y - 150) * (y - 150) < 1600) rr = 220, gg = 40 + noise(), bb = 30;
      }
      uint8_t* p = base + int64_t(y) * rb + 4 * x;
      p[0] = 0, p[1] = uint8_t(std::clamp(rr, 0, 255)), p[2] = uint8_t(std::clamp(gg, 0, 255)),
      p[3] = uint8_t(std::clamp(bb, 0, 255));
    }
  return w;
}

double psnr(GWorldPtr src, GWorldPtr out, CTabHandle t) {
  PixMapHandle sp = GetGWorldPixMap(src), dp = GetGWorldPixMap(out);
  auto* s = reinterpret_cast<uint8_t*>(GetPixBaseAddr(sp));
  auto* d = reinterpret_cast<uint8_t*>(GetPixBaseAddr(dp));
  int32_t srb = GetPixRowBytes(sp) & 0x7FFF, drb = GetPixRowBytes(dp) & 0x7FFF;
  double se = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const RGBColor& c = (*t)->ctTable[d[int64_t(y) * drb + x]].rgb;
      const uint8_t* p = s + int64_t(y) * srb + 4 * x;
      double e0 = p[1] - (c.red >> 8), e1 = p[2] - (c.green >> 8), e2 = p[3] - (c.blue >> 8);
      se += e0 * e0 + e1 * e1 + e2 * e2;
    }
  double mse = se / (3.0 * kWidth * kHeight);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_QuantAnalyse(benchmark::State& state) {
  GWorldPtr src = make_picture(int(state.range(1)));
  for (auto _ : state) {
    quant_start(int16_t(state.range(0)), 1);
    quant_examine(src);
    Handle t = nullptr;
    quant_finish(&t);
    benchmark::DoNotOptimize(t);
    quant_ob_close();
    DisposeHandle(t);
  }
  gworld_dispose(&src);
}

void BM_QuantMap(benchmark::State& state) {
  GWorldPtr src = make_picture(int(state.range(1)));
  quant_start(int16_t(state.range(0)), 1);
  quant_examine(src);
  Handle t = nullptr;
  quant_finish(&t);
  auto table = reinterpret_cast<CTabHandle>(t);
  Rect r{0, 0, kHeight, kWidth};
  GWorldPtr out = nullptr;
  gworld_create(&out, &r, 8, table);
  for (auto _ : state) quant_dither(src, out, &r, table);
  state.counters["psnr_db"] = psnr(src, out, table);
  state.counters["colors"] = (*table)->ctSize + 1;
  quant_ob_close();
  gworld_dispose(&out);
  gworld_dispose(&src);
  DisposeHandle(t);
}

void args(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int colors : {256, 64, 16}) b->Args({colors, kind});
  b->ArgNames({"colors", "picture"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_QuantAnalyse)->Apply(args);
BENCHMARK(BM_QuantMap)->Apply(args);
