// The video chain of a frame that keeps its size, as the default setting runs it
// (the scaler's same-size step, then noise reduction at 5 %), and noise reduction
// alone, at 320x240, 640x480 and 1280x720, on one worker and on all of them; and the
// scaler step alone for sources of another size than the output (NTSC DV to 640x480,
// 1280x720 to 640x360, 640x480 to 320x240, 320x240 to 640x480) by each method. The
// time column is the wall time of a frame; the CPU column is the calling thread's
// own time, which is what the program's main thread spends on the frame.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_video_chain_bench
//   build/bench/bench_video_chain_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/parallel.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "processing/video/video_adjust.h"
#include "scaler_reference.h"
#include "video_bench_job.h"

namespace {

struct shape {
  const char* name;
  int w, h;
};
const shape kShapes[] = {{"320x240", 320, 240}, {"640x480", 640, 480}, {"1280x720", 1280, 720}};

// A same-size job of the default setting with noise reduction on.
void job(const shape& s) {
  bench_video_job(s.w, s.h, s.w, s.h, 2);
  setting_set_enabled(3, 9, 1);
  video_adjust_lut_build();
}

void run(benchmark::State& state, const shape& s, int workers, bool whole_chain, int lanes = 0) {
  parallel_set_workers(workers);
  vid_nr_set_lanes(lanes);
  job(s);
  std::vector<uint8_t> frame(size_t(s.w) * s.h * 4);
  scaler_ref::to_argb(scaler_ref::test_picture(s.w, s.h), frame.data(), size_t(s.w) * 4);
  bench_video_read(s.w, s.h, frame.data());
  for (auto _ : state) {
    if (whole_chain) {
      state.PauseTiming();
      bench_video_read(s.w, s.h, frame.data());
      state.ResumeTiming();
      vid_process_1frame_do();
    } else {
      vid_fil_nr_adapt(g_vid_work_a, g_vid_work_b, 2);
    }
    benchmark::DoNotOptimize(g_vid_out_frame);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  video_close();
  vid_disp_buff(false);
  parallel_set_workers(0);
  vid_nr_set_lanes(0);
}

struct resize {
  const char* name;
  int sw, sh, dw, dh;
};
const resize kResizes[] = {{"720x480to640x480", 720, 480, 640, 480},
                           {"1280x720to640x360", 1280, 720, 640, 360},
                           {"640x480to320x240", 640, 480, 320, 240},
                           {"320x240to640x480", 320, 240, 640, 480}};

// The scaler step of a frame, by the setting's method (1 the system scaler, 2 the
// tent rule, 3 the windowed sine).
void scale(benchmark::State& state, const resize& r, uint16_t method, int workers) {
  parallel_set_workers(workers);
  bench_video_job(r.sw, r.sh, r.dw, r.dh, method);
  std::vector<uint8_t> frame(size_t(r.sw) * r.sh * 4);
  scaler_ref::to_argb(scaler_ref::test_picture(r.sw, r.sh), frame.data(), size_t(r.sw) * 4);
  for (auto _ : state) {
    state.PauseTiming();
    bench_video_read(r.sw, r.sh, frame.data());
    state.ResumeTiming();
    vid_scale_frame(g_vid_cur_frame, g_vid_other_frame);
    benchmark::DoNotOptimize(g_vid_cur_frame);
  }
  video_close();
  vid_disp_buff(false);
  parallel_set_workers(0);
}

void register_all() {
  for (const resize& r : kResizes)
    for (uint16_t method : {1, 2, 3})
      for (int workers : {1, 0}) {
        std::string name = std::string("BM_scale/") + r.name + "/method" + std::to_string(method) +
                           (workers == 1 ? "/one_worker" : "/all_workers");
        benchmark::RegisterBenchmark(name.c_str(), [&r, method, workers](benchmark::State& st) {
          scale(st, r, method, workers);
        })->Unit(benchmark::kMillisecond);
      }
  for (const shape& s : kShapes)
    for (bool chain : {true, false})
      for (int workers : {1, 0}) {
        std::string name = std::string(chain ? "BM_chain/" : "BM_noise/") + s.name +
                           (workers == 1 ? "/one_worker" : "/all_workers");
        benchmark::RegisterBenchmark(name.c_str(), [&s, workers, chain](benchmark::State& st) {
          run(st, s, workers, chain);
        })->Unit(benchmark::kMillisecond);
      }
  // Noise reduction in 16-byte vectors, as a processor without wider ones runs it.
  for (const shape& s : kShapes) {
    std::string name = std::string("BM_noise/") + s.name + "/one_worker/16_byte_lanes";
    benchmark::RegisterBenchmark(name.c_str(), [&s](benchmark::State& st) {
      run(st, s, 1, false, 16);
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
