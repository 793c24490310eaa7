// Reading a source's sound through its decoder, as the sound chain does (pieces of
// a few thousand frames in order), with block reads and with a packet per stored
// sample: seconds of sound per second of reading, for 30 s WAV, AIFF and AAC sources
// made with ffmpeg.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_sound_read_bench
//   build/bench/bench_sound_read_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"

namespace {

constexpr int kSeconds = 30, kRate = 44100, kPiece = 4096;

std::string source(const char* name, const char* codec) {
  std::string path = std::string("/tmp/brixel_sound_read_bench_") + name;
  std::string cmd = "test -s " + path +
                    " || ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                    "sine=frequency=440:sample_rate=44100:duration=30 -ac 2 -c:a " +
                    codec + " " + path;
  if (std::system(cmd.c_str()) != 0) return {};
  return path;
}

Movie open(const std::string& path) {
  FSSpec spec{};
  fspath_set(&spec, path);
  int16_t ref = 0;
  Movie m = nullptr;
  if (OpenMovieFile(&spec, &ref, fsRdPerm)) return nullptr;
  NewMovieFromFile(&m, ref, nullptr, nullptr, newMovieActive, nullptr);
  CloseMovieFile(ref);
  return m;
}

Media sound_media(Movie m) {
  for (int32_t i = 1; i <= GetMovieTrackCount(m); ++i) {
    Media md = GetTrackMedia(GetMovieIndTrack(m, i));
    OSType type = 0;
    GetMediaHandlerDescription(md, &type, nullptr, nullptr);
    if (type == SoundMediaType) return md;
  }
  return nullptr;
}

void read(benchmark::State& state, const char* name, const char* codec) {
  std::string path = source(name, codec);
  if (path.empty()) return state.SkipWithError("ffmpeg failed");
  const bool per_sample = state.range(0) != 0;
  media_decoder_one_sample_per_packet(per_sample);
  std::vector<int16_t> pcm;
  for (auto _ : state) {
    state.PauseTiming();
    Movie m = open(path);
    Media md = m ? sound_media(m) : nullptr;
    state.ResumeTiming();
    if (!md) return state.SkipWithError("no sound");
    int ch = 0;
    for (int64_t at = 0; at < int64_t(kSeconds) * kRate; at += kPiece)
      media_read_pcm16(md, at, kPiece, &pcm, &ch);
    benchmark::DoNotOptimize(pcm.data());
    state.PauseTiming();
    DisposeMovie(m);
    state.ResumeTiming();
  }
  media_decoder_one_sample_per_packet(false);
  state.counters["sound_s_per_s"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(per_sample ? "packet per sample" : "block reads");
}

void Wav(benchmark::State& s) { read(s, "s16.wav", "pcm_s16le"); }
void Aiff(benchmark::State& s) { read(s, "s16.aiff", "pcm_s16be"); }
void Aac(benchmark::State& s) { read(s, "aac.m4a", "aac -b:a 128k"); }

}  // namespace

// Argument 1: a packet per stored sample, as before block reads.
BENCHMARK(Wav)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Aiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Aac)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
