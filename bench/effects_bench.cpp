// One frame of a video effect, 320 x 240: drawn once as an effects track is drawn
// (a sequence begun and ended for the frame) and as a frame of a sequence that
// lasts the whole job (a slot of the filter chain).
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_effects_bench
//   build/bench/bench_effects_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/effects.h"
#include "platform/toolbox/memory.h"

namespace {

constexpr int kW = 320, kH = 240;
const OSType kTypes[] = {FOUR_CC("blur"), FOUR_CC("solr"), FOUR_CC("embs"), FOUR_CC("genk"),
                         FOUR_CC("clou"), FOUR_CC("fire"), FOUR_CC("ripl")};

Handle params_of(OSType type) {
  QTAtomContainer c = nullptr;
  QTNewAtomContainer(&c);
  uint8_t what[4];
  bytes_put_u32be(what, type);
  QTInsertChild(c, kParentAtomIsContainer, kParameterWhatName, 1, 0, 4, what, nullptr);
  return c;
}

bool generator(OSType t) { return t == FOUR_CC("clou") || t == FOUR_CC("fire") || t == FOUR_CC("ripl"); }

void BM_TrackFrame(benchmark::State& state) {
  const OSType type = kTypes[state.range(0)];
  Handle h = params_of(type);
  std::vector<uint8_t> src(size_t(kW) * kH * 4), dst(src.size());
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + (i >> 9));
  double percent = 0;
  for (auto _ : state) {
    effect_render_pixels(type, *h, int32_t(GetHandleSize(h)), generator(type) ? 256 : 0, percent,
                         generator(type) ? nullptr : src.data(), kW * 4, dst.data(), kW * 4, kW, kH);
    percent = percent >= 100 ? 0 : percent + 1;
  }
  QTDisposeAtomContainer(h);
}
BENCHMARK(BM_TrackFrame)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_SlotFrame(benchmark::State& state) {
  const OSType type = kTypes[state.range(0)];
  Handle h = params_of(type);
  Rect r{0, 0, kH, kW};
  GWorldPtr src = nullptr, dst = nullptr;
  NewGWorld(&src, 32, &r, nullptr, nullptr, 0);
  NewGWorld(&dst, 32, &r, nullptr, nullptr, 0);
  ImageDescription d{};
  d.idSize = sizeof d;
  d.cType = type;
  d.width = kW;
  d.height = kH;
  d.depth = 32;
  EffectSequence seq = nullptr;
  EffectSequenceBegin(&seq, &d, *h, int32_t(GetHandleSize(h)), dst, generator(type) ? 256 : 0);
  EffectSequenceSetSource(seq, src);
  TimeValue t = 0;
  for (auto _ : state) {
    EffectSequenceFrameWhen(seq, t, 100);
    t = t >= 100 ? 0 : t + 1;
  }
  EffectSequenceEnd(seq);
  DisposeGWorld(src);
  DisposeGWorld(dst);
  QTDisposeAtomContainer(h);
}
BENCHMARK(BM_SlotFrame)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
