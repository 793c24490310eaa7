// The palette quantizer on generated pictures at 256, 64 and 16 colours: the time
// of one analysis (examine + finish) and of one error-diffused mapping, with the
// mapped picture's PSNR against the source as a counter. BM_QuantCompare runs our
// quantizer and libimagequant (loaded at run time when it is installed; see
// quant_compare.sh) on the same picture: both times, both PSNRs and the ratios.
//   cmake -DBRIXEL_BENCH=ON ... && build/bench/bench_quant_bench
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/toolbox/memory.h"
#include "processing/palette/quant.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"

namespace {

// Each benchmark draws a 32-bit source picture, lets a quantizer build a colour table from it and
// maps the picture to 8-bit indices. Analysis and mapping are timed separately for our quantizer,
// while the comparison times each library's whole pass inside a single loop. Quality is measured
// outside the timed work by looking the indices up in the table that belongs to them. The output
// world is shared by both quantizers in the comparison, so indices and table must be paired before
// each measurement.
constexpr int kWidth = 320, kHeight = 240;

// A photograph as raw RGB, 320 x 240, three bytes a pixel, named by the
// environment's BRIXEL_QUANT_PHOTO (quant_compare.sh converts a picture file into
// one); empty when there is none.
std::vector<uint8_t> read_photo() {
  std::vector<uint8_t> rgb;
  const char* path = std::getenv("BRIXEL_QUANT_PHOTO");
  if (!path || !*path) return rgb;
  FILE* f = std::fopen(path, "rb");
  if (!f) return rgb;
  rgb.resize(size_t(kWidth) * kHeight * 3);
  // A file shorter than 320 x 240 x 3 = 230,400 bytes counts as no photograph; bytes beyond that
  // are ignored.
  if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) rgb.clear();
  std::fclose(f);
  return rgb;
}

// 0: smooth gradients; 1: a photograph-like scene (sky, textured ground, edges and
// noise from a fixed generator); 2: the photograph of read_photo (null when none).
GWorldPtr make_picture(int kind) {
  // Being static, the file is read once, on the first call for any kind, and reused for the later
  // benchmarks.
  static const std::vector<uint8_t> photo = read_photo();
  if (kind == 2 && photo.empty()) return nullptr;
  Rect r{0, 0, kHeight, kWidth};
  GWorldPtr w = nullptr;
  gworld_create(&w, &r, 32, nullptr);
  PixMapHandle pm = GetGWorldPixMap(w);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  // The top bit of a pixel map's row bytes is a flag, so it is masked off before the value serves
  // as a stride.
  int32_t rb = GetPixRowBytes(pm) & 0x7FFF;
  if (kind == 2) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* q = &photo[(size_t(y) * kWidth + x) * 3];
        uint8_t* p = base + int64_t(y) * rb + 4 * x;
        // A 32-bit pixel is stored as an unused byte, then red, green and blue; psnr and the RGBA
        // conversion rely on the same order.
        p[0] = 0, p[1] = q[0], p[2] = q[1], p[3] = q[2];
      }
    return w;
  }
  // The seed restarts for every picture, so each benchmark sees identical noise and results can be
  // compared between runs.
  uint32_t seed = 12345;
  auto noise = [&]() {
    seed = seed * 1664525u + 1013904223u;
    // The top five bits give 0 to 31, shifted to -16 to 15.
    return int(seed >> 27) - 16;
  };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int rr, gg, bb;
      if (kind == 0) {
        // Red runs from 0 to 255 across and green from 0 to 255 down. Blue follows the diagonal
        // and ends at 558 * 255 / 560 = 254.
        rr = x * 255 / (kWidth - 1), gg = y * 255 / (kHeight - 1), bb = (x + y) * 255 / (kWidth + kHeight);
      } else if (y < kHeight / 3) {
        rr = 90 + y / 2, gg = 140 + y / 2, bb = 230;
      } else {
        double t = std::sin(x * 0.11) * std::cos(y * 0.07);
        rr = int(110 + 60 * t) + noise(), gg = int(120 + 50 * t) + noise(), bb = int(60 + 30 * t) + noise();
        // A reddish disc of radius 40 around (200, 150) gives a hard edge and a colour that covers
        // few pixels. It draws one more noise value, so it also shifts the noise of the pixels
        // after it.
        if ((x - 200) * (x - 200) + (y - 150) * (y - 150) < 1600) rr = 220, gg = 40 + noise(), bb = 30;
      }
      uint8_t* p = base + int64_t(y) * rb + 4 * x;
      p[0] = 0, p[1] = uint8_t(std::clamp(rr, 0, 255)), p[2] = uint8_t(std::clamp(gg, 0, 255)),
      p[3] = uint8_t(std::clamp(bb, 0, 255));
    }
  return w;
}

constexpr const char* kNoPhoto = "no photograph (set BRIXEL_QUANT_PHOTO, see quant_compare.sh)";

// Compares the source with the indexed picture as seen through t, which must be the table the
// indices in out were made for. Table components are 16-bit, so their high bytes are set against
// the source's 8-bit channels.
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
  // The mean is taken over all three channels of every pixel. An error of 1 in each channel gives
  // an mse of 1 and about 48.1 dB.
  double mse = se / (3.0 * kWidth * kHeight);
  // Identical pictures would divide by zero, so they report 99 dB instead.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_QuantAnalyse(benchmark::State& state) {
  GWorldPtr src = make_picture(int(state.range(1)));
  if (!src) return state.SkipWithError(kNoPhoto);
  // Every iteration is a full cycle from start to close, and the new table is disposed each time
  // so that handles don't pile up. The closing and disposal are part of the measured time.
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
  if (!src) return state.SkipWithError(kNoPhoto);
  // The analysis runs once before the loop, so only the mapping is timed. The quantizer stays open
  // until the last mapping is done.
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
  // ctSize holds the last index rather than the count, so a 16-colour table stores 15.
  state.counters["colors"] = (*table)->ctSize + 1;
  quant_ob_close();
  gworld_dispose(&out);
  gworld_dispose(&src);
  DisposeHandle(t);
}

void args(benchmark::internal::Benchmark* b) {
  // Picture 2 is registered even without a photograph; those runs then report an error and the
  // others go on.
  for (int kind : {0, 1, 2})
    for (int colors : {256, 64, 16}) b->Args({colors, kind});
  b->ArgNames({"colors", "picture"})->Unit(benchmark::kMillisecond);
}

}  // namespace

// libimagequant through dlopen, so that only this benchmark needs it.
struct liq_api {
  void* lib = nullptr;
  void* (*attr_create)();
  void (*attr_destroy)(void*);
  int (*set_max_colors)(void*, int);
  void* (*image_create_rgba)(const void*, const void*, int, int, double);
  void (*image_destroy)(void*);
  int (*image_quantize)(void*, void*, void**);
  int (*set_dithering_level)(void*, float);
  const void* (*get_palette)(void*);
  int (*write_remapped_image)(void*, void*, void*, size_t);
  void (*result_destroy)(void*);
  bool load() {
    lib = dlopen("libimagequant.so.0", RTLD_NOW);
    if (!lib) return false;
    // fn points to one of the function pointer members, so removing one pointer level from its
    // type gives the exact type to cast the symbol to.
    auto sym = [&](auto* fn, const char* name) {
      *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(dlsym(lib, name));
      return *fn != nullptr;
    };
    // The chain stops at the first missing symbol, so true means that all ten pointers are set and
    // may be called.
    return sym(&attr_create, "liq_attr_create") && sym(&attr_destroy, "liq_attr_destroy") &&
           sym(&set_max_colors, "liq_set_max_colors") &&
           sym(&image_create_rgba, "liq_image_create_rgba") &&
           sym(&image_destroy, "liq_image_destroy") && sym(&image_quantize, "liq_image_quantize") &&
           sym(&set_dithering_level, "liq_set_dithering_level") &&
           sym(&get_palette, "liq_get_palette") &&
           sym(&write_remapped_image, "liq_write_remapped_image") &&
           sym(&result_destroy, "liq_result_destroy");
  }
};

// One quantize + remap with libimagequant; its palette (count u32, then RGBA
// entries) becomes a colour table so both results are measured the same way.
double liq_run(liq_api& liq, const std::vector<uint8_t>& rgba, int colors, GWorldPtr out,
               CTabHandle* table) {
  void* attr = liq.attr_create();
  liq.set_max_colors(attr, colors);
  void* image = liq.image_create_rgba(attr, rgba.data(), kWidth, kHeight, 0);
  void* result = nullptr;
  // The indices start at zero, so if quantizing fails, out is filled with index 0 rather than
  // stale data.
  std::vector<uint8_t> indices(size_t(kWidth) * kHeight);
  if (liq.image_quantize(image, attr, &result) == 0) {
    liq.set_dithering_level(result, 1.0f);
    liq.write_remapped_image(result, image, indices.data(), indices.size());
    // The palette is read after the remap, which may still adjust its colours. It belongs to
    // result and must be copied before result is destroyed.
    const auto* pal = reinterpret_cast<const uint8_t*>(liq.get_palette(result));
    uint32_t count;
    std::memcpy(&count, pal, 4);
    // Timed calls pass null and skip this copy. Otherwise the caller receives a new handle that it
    // must dispose.
    if (table) {
      *table = reinterpret_cast<CTabHandle>(NewHandleClear(8 + Size(std::max(count, 1u)) * 8));
      (**table)->ctSize = int16_t(count) - 1;
      // Entry i starts at byte 4 + 4 * i, behind the count. Each 8-bit value goes into the high
      // byte, where psnr reads it back unchanged; alpha is dropped.
      for (uint32_t i = 0; i < count; ++i)
        (**table)->ctTable[i].rgb = RGBColor{uint16_t(pal[4 + 4 * i] << 8), uint16_t(pal[5 + 4 * i] << 8),
                                             uint16_t(pal[6 + 4 * i] << 8)};
    }
    liq.result_destroy(result);
  }
  liq.image_destroy(image);
  liq.attr_destroy(attr);
  PixMapHandle pm = GetGWorldPixMap(out);
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  int32_t rb = GetPixRowBytes(pm) & 0x7FFF;
  // Rows are copied one at a time because the world's stride may be wider than 320 bytes.
  for (int y = 0; y < kHeight; ++y) std::memcpy(base + int64_t(y) * rb, &indices[size_t(y) * kWidth], kWidth);
  return 0;
}

void BM_QuantCompare(benchmark::State& state) {
  // Both statics are set on the first run, so the library is loaded once for all argument pairs.
  static liq_api liq;
  static bool have_liq = liq.load();
  if (!have_liq) {
    state.SkipWithError("libimagequant is not installed (bench/quant_compare.sh installs it)");
    return;
  }
  int colors = int(state.range(0));
  GWorldPtr src = make_picture(int(state.range(1)));
  if (!src) return state.SkipWithError(kNoPhoto);
  PixMapHandle sp = GetGWorldPixMap(src);
  auto* sbase = reinterpret_cast<uint8_t*>(GetPixBaseAddr(sp));
  int32_t srb = GetPixRowBytes(sp) & 0x7FFF;
  // The source is converted to opaque RGBA before the loop, so this cost is not charged to
  // libimagequant.
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = sbase + int64_t(y) * srb + 4 * x;
      uint8_t* q = &rgba[(size_t(y) * kWidth + x) * 4];
      q[0] = p[1], q[1] = p[2], q[2] = p[3], q[3] = 255;
    }
  Rect r{0, 0, kHeight, kWidth};
  GWorldPtr out = nullptr;
  gworld_create(&out, &r, 8, nullptr);
  using clock = std::chrono::steady_clock;
  double ours_s = 0, liq_s = 0;
  int64_t runs = 0;
  Handle ours_table = nullptr;
  for (auto _ : state) {
    // The clock is read by hand because one iteration holds both quantizers and the framework's
    // own time would cover their sum. Each side's share includes its setup, analysis and mapping.
    auto t0 = clock::now();
    quant_start(int16_t(colors), 1);
    quant_examine(src);
    if (ours_table) DisposeHandle(ours_table);
    ours_table = nullptr;
    quant_finish(&ours_table);
    quant_dither(src, out, &r, reinterpret_cast<CTabHandle>(ours_table));
    auto t1 = clock::now();
    liq_run(liq, rgba, colors, out, nullptr);
    auto t2 = clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    liq_s += std::chrono::duration<double>(t2 - t1).count();
    ++runs;
  }
  // The last iteration left libimagequant's indices in out, so our mapping is repeated before
  // measuring. It has to come before the quantizer is closed.
  quant_dither(src, out, &r, reinterpret_cast<CTabHandle>(ours_table));
  double ours_psnr = psnr(src, out, reinterpret_cast<CTabHandle>(ours_table));
  quant_ob_close();
  CTabHandle liq_table = nullptr;
  // An untimed run fills out again and this time also returns the matching table for psnr.
  liq_run(liq, rgba, colors, out, &liq_table);
  double liq_psnr = psnr(src, out, liq_table);
  state.counters["ours_ms"] = 1000 * ours_s / double(runs);
  state.counters["liq_ms"] = 1000 * liq_s / double(runs);
  // Above 1, our quantizer took longer; 2 means twice the time.
  state.counters["time_ratio"] = ours_s / liq_s;
  state.counters["ours_psnr"] = ours_psnr;
  state.counters["liq_psnr"] = liq_psnr;
  // Positive when our picture is closer to the source.
  state.counters["psnr_diff_db"] = ours_psnr - liq_psnr;
  DisposeHandle(ours_table);
  DisposeHandle(reinterpret_cast<Handle>(liq_table));
  gworld_dispose(&out);
  gworld_dispose(&src);
}

BENCHMARK(BM_QuantAnalyse)->Apply(args);
BENCHMARK(BM_QuantCompare)->Apply(args);
BENCHMARK(BM_QuantMap)->Apply(args);
