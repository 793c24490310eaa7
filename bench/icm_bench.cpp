// The image compression stand-in on the calling thread: a frame compressed from a
// 32-bit graphics world, and the compressed frame decoded back the plain way or
// handed to the sequence's own thread and drawn when it is done. Google
// benchmark's CPU column is the calling thread's own time, which is what an engine
// step waits for; the wall column includes what the other threads do meanwhile.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_icm_bench
//   build/bench/bench_icm_bench
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "platform/quicktime/icm.h"
#include "platform/quicktime/movie_codecs.h"
#include "platform/toolbox/memory.h"

namespace {

const OSType kCodecs[] = {FOUR_CC("jpeg"), FOUR_CC("mp4v"), FOUR_CC("avc1")};

// A moving pattern with some detail in each frame.
void draw(GWorldPtr g, int n) {
  PixMapHandle pm = GetGWorldPixMap(g);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  const Rect& b = (*pm)->bounds;
  for (int y = 0; y < b.bottom - b.top; ++y)
    for (int x = 0; x < b.right - b.left; ++x) {
      uint8_t* p = base + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
      p[0] = 0, p[1] = uint8_t(x + 2 * n), p[2] = uint8_t((y * 3 + x / 5) ^ n), p[3] = uint8_t((x * y) >> 6);
    }
}

struct job {
  GWorldPtr world = nullptr;
  bool quiet = (codec_quiet_logs(), true);
  Rect r{};
  Handle desc = NewHandle(0);
  ImageSequence seq = 0;
  std::vector<char> out;
  job(OSType codec, int w) {
    const int h = w * 3 / 4;
    r = Rect{0, 0, int16_t(h), int16_t(w)};
    NewGWorld(&world, 32, &r, nullptr, nullptr, 0);
    CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &r, nullptr, 24, codec, nullptr,
                          codecNormalQuality, codecNormalQuality, 0, nullptr, 0,
                          reinterpret_cast<ImageDescriptionHandle>(desc));
    int32_t max = 0;
    GetMaxCompressionSize(GetGWorldPixMap(world), &r, 24, codecNormalQuality, codec, nullptr, &max);
    out.resize(size_t(max));
  }
  ~job() {
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
  }
  std::string frame(int n) {
    int32_t size = 0;
    uint8_t similarity = 0;
    CompressSequenceFrame(seq, GetGWorldPixMap(world), &r, n % 15 == 0 ? codecFlagForceKeyFrame : 0, out.data(),
                          &size, &similarity, nullptr);
    return std::string(out.data(), size_t(size));
  }
};

void compress(benchmark::State& state) {
  job j(kCodecs[state.range(0)], int(state.range(1)));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();  // the loop times the compression alone
    draw(j.world, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(j.frame(n++));
  }
}

// A frame compressed with its input frame laid out for the encoder to keep (1) or
// a plain frame the encoder copies (0).
void compress_input(benchmark::State& state) {
  icm_set_input_frames_kept(state.range(2) != 0);
  job j(kCodecs[state.range(0)], int(state.range(1)));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    draw(j.world, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(j.frame(n++));
  }
  icm_set_input_frames_kept(true);
}

// The encoders' conversion of a 32-bit frame to 4:2:0 alone (full range for
// Photo JPEG), on the given number of workers, in the widest lanes or 16-byte ones.
void convert(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4;
  const bool full = state.range(1) != 0;
  parallel_set_workers(int(state.range(2)));
  codec_rgb_to_yuv420_set_lanes(int(state.range(3)));
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 2654435761u >> 13);
  AVFrame* f = av_frame_alloc();
  f->format = full ? 12 : 0;  // yuvj420p, yuv420p
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 0);
  for (auto _ : state) {
    codec_rgb_to_yuv420(pixels.data(), w * 4, w, h, full, f);
    benchmark::DoNotOptimize(f->data[0][0]);
  }
  av_frame_free(&f);
  parallel_set_workers(0);
  codec_rgb_to_yuv420_set_lanes(0);
}

void done(OSErr, int16_t, long) {}

void after_frame(benchmark::State& state) {
  const int w = int(state.range(1));
  const bool async = state.range(2) != 0;
  job j(kCodecs[state.range(0)], w);
  std::vector<std::string> coded;
  for (int n = 0; n < 30; ++n) {
    draw(j.world, n);
    coded.push_back(j.frame(n));
  }
  GWorldPtr after = nullptr;
  NewGWorld(&after, 32, &j.r, nullptr, nullptr, 0);
  ImageSequence seq = 0;
  DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(j.desc), after, nullptr, nullptr, nullptr, 0,
                          nullptr, 0, codecNormalQuality, nullptr);
  ICMCompletionProcRecord record{done, 0};
  size_t n = 0;
  for (auto _ : state) {
    std::string& f = coded[n++ % coded.size()];
    if (n % coded.size() == 1) {  // each pass starts at the key frame again
      state.PauseTiming();
      CDSequenceEnd(seq);
      DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(j.desc), after, nullptr, nullptr,
                              nullptr, 0, nullptr, 0, codecNormalQuality, nullptr);
      state.ResumeTiming();
    }
    DecompressSequenceFrameS(seq, f.data(), int32_t(f.size()), 0, nullptr, async ? &record : nullptr);
    while (CDSequenceBusy(seq) == 1) {
    }
  }
  CDSequenceEnd(seq);
  DisposeGWorld(after);
}

void sizes(benchmark::internal::Benchmark* b, bool with_async) {
  for (int c = 0; c < 3; ++c)
    for (int w : {320, 640, 1280})
      if (with_async)
        b->Args({c, w, 0})->Args({c, w, 1});
      else
        b->Args({c, w});
  b->ArgNames(with_async ? std::vector<std::string>{"codec", "width", "async"}
                         : std::vector<std::string>{"codec", "width"});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(convert)
    ->ArgsProduct({{320, 640, 1280}, {0, 1}, {1, 8}, {0, 16}})
    ->ArgNames({"width", "full", "workers", "lanes"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(compress_input)
    ->ArgsProduct({{0, 1}, {640, 1280}, {0, 1}})
    ->ArgNames({"codec", "width", "kept"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(compress)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, false); });
BENCHMARK(after_frame)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, true); });

}  // namespace
