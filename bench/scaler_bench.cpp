// The program's scalers (system, tent, windowed sine) and libswscale (bicubic and
// area, one thread) on the same frames in one run: frames per second for each, the
// ratio ours/libswscale, and the PSNR of each result against the double-precision
// Lanczos-2 reference of scaler_reference.h.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_scaler_bench
//   build/bench/bench_scaler_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "audio_bench_rates.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_scale.h"
#include "processing/video/video.h"
#include "scaler_reference.h"
#include "video_bench_job.h"

namespace {

// Each scaler is registered as a benchmark for each frame shape, and all of them scale the same
// generated picture. A benchmark body times the scaling, then measures its last result against the
// reference and stores the PSNR in a shared map. Speeds are kept by the reporter under the
// benchmark's name. Once the run is over, main joins the two by name into one table, so the names
// used at registration, in the map and in the lookup must agree.
struct shape {
  const char* name;
  int sw, sh, dw, dh;
};
// A halving, a doubling, and an uneven reduction of about 1.82 across and 1.67 down. The names
// also serve as cache keys, so they must be unique.
const shape kShapes[] = {
    {"640x480_to_320x240", 640, 480, 320, 240},
    {"320x240_to_640x480", 320, 240, 640, 480},
    {"640x480_to_352x288", 640, 480, 352, 288},
};

// Keyed by scaler label, a space and the shape name, as in "tent 640x480_to_320x240".
std::map<std::string, double> g_psnr;

// Made on first use and then kept. The returned reference stays valid as the cache grows, because
// std::map does not move its elements.
const scaler_ref::image& picture(const shape& s) {
  static std::map<std::string, scaler_ref::image> cache;
  auto it = cache.find(s.name);
  if (it == cache.end()) it = cache.emplace(s.name, scaler_ref::test_picture(s.sw, s.sh)).first;
  return it->second;
}

// Cached because the double-precision scaling is slow and the same result judges five scalers. It
// is asked for only after the timed loops.
const scaler_ref::image& reference(const shape& s) {
  static std::map<std::string, scaler_ref::image> cache;
  auto it = cache.find(s.name);
  if (it == cache.end())
    it = cache.emplace(s.name, scaler_ref::lanczos(picture(s), s.dw, s.dh)).first;
  return it->second;
}

// The job and its frames live in globals, so the calls go in a fixed order: set up the job, read
// and scale, measure, then close.
void ours(benchmark::State& state, const shape& s, uint16_t method, const char* label) {
  bench_video_job(s.sw, s.sh, s.dw, s.dh, method);
  std::vector<uint8_t> frame(size_t(s.sw) * s.sh * 4);
  scaler_ref::to_argb(picture(s), frame.data(), size_t(s.sw) * 4);
  for (auto _ : state) {
    // The picture is loaded again on each pass, so this copy is part of the measured time.
    bench_video_read(s.sw, s.sh, frame.data());
    vid_scale_frame(g_vid_cur_frame, g_vid_other_frame);
    benchmark::DoNotOptimize(g_vid_cur_frame);
  }
  // One item is one frame, which makes the reporter's item rate frames per second.
  state.SetItemsProcessed(int64_t(state.iterations()));
  gworld_pixels p;
  // The measurement uses the frame's own row length, which need not be width times 4, and has to
  // finish before video_close() below.
  gworld_get_pixels(g_vid_cur_frame, &p);
  double q = scaler_ref::psnr(reference(s), p.base, size_t(p.row_bytes));
  state.counters["psnr_db"] = q;
  g_psnr[std::string(label) + " " + s.name] = q;
  video_close();
  vid_disp_buff(false);
}

void theirs(benchmark::State& state, const shape& s, int flags, const char* label) {
  SwsContext* ctx = sws_alloc_context();
  // The options have to be in place before sws_init_context(), which builds the filters from them.
  // ARGB on both sides matches the byte order that to_argb() writes and psnr() reads.
  av_opt_set_int(ctx, "srcw", s.sw, 0);
  av_opt_set_int(ctx, "srch", s.sh, 0);
  av_opt_set_int(ctx, "src_format", AV_PIX_FMT_ARGB, 0);
  av_opt_set_int(ctx, "dstw", s.dw, 0);
  av_opt_set_int(ctx, "dsth", s.dh, 0);
  av_opt_set_int(ctx, "dst_format", AV_PIX_FMT_ARGB, 0);
  av_opt_set_int(ctx, "sws_flags", flags, 0);
  av_opt_set_int(ctx, "threads", 1, 0);  // absent in older libraries: one thread anyway
  if (sws_init_context(ctx, nullptr, nullptr) < 0) {
    state.SkipWithError("sws_init_context failed");
    sws_freeContext(ctx);
    return;
  }
  std::vector<uint8_t> frame(size_t(s.sw) * s.sh * 4), in(frame.size()),
      out(size_t(s.dw) * s.dh * 4);
  scaler_ref::to_argb(picture(s), frame.data(), size_t(s.sw) * 4);
  const int in_stride = s.sw * 4, out_stride = s.dw * 4;
  for (auto _ : state) {
    std::memcpy(in.data(), frame.data(), frame.size());  // ours copies its input too
    // Packed ARGB uses a single plane, so the other pointers and strides stay empty.
    const uint8_t* src[4] = {in.data(), nullptr, nullptr, nullptr};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int src_stride[4] = {in_stride, 0, 0, 0}, dst_stride[4] = {out_stride, 0, 0, 0};
    sws_scale(ctx, src, src_stride, 0, s.sh, dst, dst_stride);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  double q = scaler_ref::psnr(reference(s), out.data(), size_t(out_stride));
  state.counters["psnr_db"] = q;
  g_psnr[std::string(label) + " " + s.name] = q;
  sws_freeContext(ctx);
}

// kOurs and kMethod are read with the same index, as are kTheirs and kFlags, so each pair must
// keep its order. The table in main also relies on bicubic being first in kTheirs and area second.
const char* const kOurs[] = {"system", "tent", "sine"};
const uint16_t kMethod[] = {1, 2, 3};
const char* const kTheirs[] = {"swscale_bicubic", "swscale_area"};
const int kFlags[] = {SWS_BICUBIC, SWS_AREA};

// Gives names such as "BM_tent/640x480_to_320x240", both for registering and for finding the rate
// afterwards.
std::string bench_name(const char* who, const shape& s) {
  return std::string("BM_") + who + "/" + s.name;
}

// The benchmarks run after this returns. Capturing s by reference is sound because it refers to an
// element of the static kShapes, while i is a loop variable and has to be copied.
void register_all() {
  for (const shape& s : kShapes) {
    for (int i = 0; i < 3; ++i)
      benchmark::RegisterBenchmark(bench_name(kOurs[i], s).c_str(),
                                   [&s, i](benchmark::State& st) { ours(st, s, kMethod[i], kOurs[i]); })
          ->Unit(benchmark::kMillisecond);
    for (int i = 0; i < 2; ++i)
      benchmark::RegisterBenchmark(bench_name(kTheirs[i], s).c_str(),
                                   [&s, i](benchmark::State& st) { theirs(st, s, kFlags[i], kTheirs[i]); })
          ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_all();
  audio_rate_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-22s %-16s %10s %14s %14s %9s\n", "frames", "scaler", "fps", "ours/bicubic",
              "ours/area", "psnr dB");
  for (const shape& s : kShapes) {
    // The two libswscale speeds are the divisors for every row of this shape, including their own
    // rows, where the ratio is 1.00.
    double bicubic = reporter.rate(bench_name(kTheirs[0], s));
    double area = reporter.rate(bench_name(kTheirs[1], s));
    for (const char* who : {kOurs[0], kOurs[1], kOurs[2], kTheirs[0], kTheirs[1]}) {
      double fps = reporter.rate(bench_name(who, s));
      // Leaves out rows without a measured speed.
      if (fps <= 0) continue;
      // A scaler at 300 fps against 200 for bicubic shows 1.50. If the divisor has no speed, the
      // column shows 0.00 instead of dividing by zero.
      std::printf("%-22s %-16s %10.1f %14.2f %14.2f %9.2f\n", s.name, who, fps,
                  bicubic > 0 ? fps / bicubic : 0.0, area > 0 ? fps / area : 0.0,
                  g_psnr[std::string(who) + " " + s.name]);
    }
  }
  std::printf("(the tent rule uses the system scaler unless the output is wider)\n");
  return 0;
}
