// Drawing the Output window's figure lines: a text padded with blanks, its width
// measured, its box erased and the text drawn over it, as the window does after every
// step. "changing" draws a new figure each time (nothing kept applies), "repeated"
// one that was drawn before.
//
//   cmake -S . -B build -DBRIXEL_BENCH=ON && cmake --build build --target bench_text_bench
//   build/bench/bench_text_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "platform/quickdraw/qd_internal.h"
#include "platform/quickdraw/qdsurface.h"

namespace {

constexpr const char* kPad27 = "                           ";

// A cleared 32-bit graphics world, current for the benchmark's life.
struct drawing_world {
  GWorldPtr world = nullptr;
  CGrafPtr saved_port = nullptr;
  GDHandle saved_device = nullptr;
  explicit drawing_world(benchmark::State& state) {
    Rect bounds{0, 0, 120, 400};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr) {
      world = nullptr;
      state.SkipWithError("no graphics world");
      return;
    }
    GetGWorld(&saved_port, &saved_device);
    SetGWorld(world, nullptr);
    EraseRect(&bounds);
  }
  ~drawing_world() {
    if (!world) return;
    SetGWorld(saved_port, saved_device);
    DisposeGWorld(world);
  }
};

void figure_line(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  drawing_world w(state);
  if (!w.world) return;
  TextFont(kFontIDHelvetica);
  TextSize(12);
  TextMode(srcOr);
  long n = 0;
  for (auto _ : state) {
    char line[128];
    const long v = changing ? ++n : 42;
    std::snprintf(line, sizeof line, "Current: %ld.%ld KB/sec%s", v / 10, v % 10, kPad27);
    const int16_t len = int16_t(std::strlen(line));
    const int16_t width = TextWidth(line, 0, len);
    Rect box{30 - 11, 4, 30 + 3, int16_t(4 + width)};
    EraseRect(&box);
    MoveTo(4, 30);
    DrawText(line, 0, len);
  }
  state.SetLabel(changing ? "changing" : "repeated");
}

// The same through a port's native context, the window's font selected before each
// line as the window's sections do.
void context_line(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  drawing_world w(state);
  if (!w.world) return;
  qd_dc* dc = qd_dc_new(w.world);
  long n = 0;
  for (auto _ : state) {
    qd_dc_select_font(dc, "DejaVu Sans", 12, false, false);
    char line[128];
    const long v = changing ? ++n : 42;
    std::snprintf(line, sizeof line, "Avg. total data rate: %ld.%ld KBytes/sec%s", v / 10, v % 10, kPad27);
    const int len = int(std::strlen(line));
    const int width = qd_dc_text_extent(dc, line, len);
    Rect box{30 - 11, 24, 30 + 3, int16_t(24 + width)};
    EraseRect(&box);
    qd_dc_text_out(dc, 24, 30, line, len, 0, 0, 0);
  }
  qd_dc_dispose(dc);
  state.SetLabel(changing ? "changing" : "repeated");
}

}  // namespace

BENCHMARK(figure_line)->Arg(1)->Arg(0);
BENCHMARK(context_line)->Arg(1)->Arg(0);
