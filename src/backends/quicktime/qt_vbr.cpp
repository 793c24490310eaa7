/*
 * Turns the frame sizes measured by an analysis pass into target sizes for the compressing pass,
 * working in place on the queue. Sizes are first scaled to the data rate over a sliding window.
 * Optionally, peaks above a limit are then cut and the bytes won are spread over the frames again.
 * qt_super_optimize_queue runs it all with the queue locked and then rewinds the queue.
 */
#include "backends/quicktime/qt_vbr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "backends/quicktime/qt_queue.h"
#include "backends/quicktime/qt_vcompress.h"
#include "engine/windows/win_process.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/dec4.h"

namespace {

// The analysed frames: entries 0 .. n-1, n being where the analysis stopped.
int32_t frames() {
  const Handle q = g_qt_vcomp.queue;
  if (!q) return 0;
  // Held to the entries the handle has room for, so the loops stay inside it.
  return std::clamp<int32_t>(g_qt_vcomp.queue_index, 0, int32_t(GetHandleSize(q) / kRateQueueEntrySize));
}
uint8_t* entry(int32_t i) { return reinterpret_cast<uint8_t*>(*g_qt_vcomp.queue) + size_t(i) * kRateQueueEntrySize; }
int64_t size_at(int32_t i) { return bytes_get_u32le(entry(i)); }
void set_size(int32_t i, int64_t v) { bytes_put_u32le(entry(i), uint32_t(std::clamp<int64_t>(v, 0, 0x7fffffff))); }

double fps() { return double(dec4_to_float(g_proc_setting.video_frame_rate())); }
double data_rate() { return double(g_proc_setting.video_data_rate()); }

}  // namespace

OSErr qt_vbr_normalize() {
  const int32_t n = frames();
  const double rate = data_rate(), f = fps();
  if (n == 0 || f <= 0 || rate <= 0) return noErr;  // nothing to plan against: the measured sizes stand
  // Half a window on each side: at 30 frames a second, 150 frames before and 150 after.
  const int32_t w = std::max<int32_t>(1, int32_t(10.0 * 0.5 * f));
  // Prefix sums make each frame's ten-second window one subtraction.
  std::vector<int64_t> sum(size_t(n) + 1, 0);
  for (int32_t i = 0; i < n; ++i) sum[size_t(i) + 1] = sum[size_t(i)] + size_at(i);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t lo = std::max(0, i - w), hi = std::min(n, i + w);
    const double count = hi - lo;
    const double average = (double(sum[size_t(hi)] - sum[size_t(lo)]) / count) * f;
    // A window of empty frames keeps its frames' sizes at nothing.
    const int64_t target = average > 0 ? int64_t(std::trunc(double(size_at(i)) * rate / average)) : 0;
    bytes_put_u32le(entry(i) + 12, uint32_t(std::clamp<int64_t>(target, 0, 0x7fffffff)));
  }
  // From here the measured sizes are gone; both fields hold the target.
  for (int32_t i = 0; i < n; ++i) bytes_put_u32le(entry(i), bytes_get_u32le(entry(i) + 12));
  return noErr;
}

OSErr qt_vbr_trim_peaks(int32_t* surplus) {
  const int32_t n = frames();
  const double f = fps(), rate = data_rate(), limit = double(g_proc_setting.vbr_param());
  int64_t removed = 0;
  for (int32_t i = 1; i < n && f > 0; ++i) {
    // The window is one second ending at frame i: at 30 frames a second and i = 100 it covers
    // frames 71 to 100.
    const int32_t first = std::max(0, int32_t(std::trunc(double(i) - (f - 1.0))));
    double total = 0;
    for (int32_t j = first; j <= i; ++j) {
      // Frame 0 counts as an average frame, so a large opening frame is no peak; it is not cut
      // either.
      const double v = j == 0 ? std::trunc(rate / f) : double(size_at(j));
      trace_printf("%3d: %d", int(j), int(v));
      total += v;
    }
    trace_printf("Total: %d", int(total));
    if (total <= limit || total <= 0) continue;
    // Past twice the limit the cut would take more than a frame has: it stops
    // short of the whole frame.
    const double cut = std::min(2.0 * (1.0 - limit / total), 0.99);
    trace_printf("Remove %f%% from 0.5 second ending @ frame %d", cut * 50.0, int(i));
    for (int32_t k = std::max(1, int32_t(std::trunc(double(i) - 0.5 * f))); k <= i; ++k) {
      const int64_t before = size_at(k);
      const int64_t after = int64_t(std::trunc(double(before) - double(before) * cut));
      set_size(k, after);
      removed += before - after;
    }
  }
  trace_printf("Total surplus_bytes= %d", int(std::min<int64_t>(removed, 0x7fffffff)));
  if (surplus) *surplus = int32_t(std::min<int64_t>(removed, 0x7fffffff));
  return noErr;
}

OSErr qt_vbr_spread_surplus(int32_t surplus) {
  const int32_t n = frames();
  if (n == 0) return noErr;
  // Frame 0 gets no share and the remainder is dropped: 1000 bytes over 300 frames add 3 to each
  // of 299.
  const int32_t per = surplus / n;
  for (int32_t i = 1; i < n; ++i) set_size(i, size_at(i) + per);
  return noErr;
}

OSErr qt_vbr_optimize() {
  win_process_set_status("Calculating optimal data distribution");
  const setting_record& s = g_proc_setting;
  const int32_t n = frames();
  if (n == 0) return noErr;
  const bool hiq = setting_enabled(9, 4);
  if (!(hiq && s.hiq_first())) set_size(0, int64_t(std::trunc(double(size_at(0)) * 1.5)));
  if (OSErr err = qt_vbr_normalize()) return err;
  if (s.vbr_optimize()) {
    for (int cycle = 0; cycle < 4; ++cycle) {
      int32_t surplus = 0;
      if (OSErr err = qt_vbr_trim_peaks(&surplus)) return err;
      if (OSErr err = qt_vbr_spread_surplus(surplus)) return err;
    }
    // Spreading can raise new peaks, so a last trim follows, and its surplus is not handed out.
    int32_t rest = 0;
    if (OSErr err = qt_vbr_trim_peaks(&rest)) return err;
  }
  if (hiq) {
    // Doubled after the trimming, which would otherwise cut the last frame back.
    if (s.hiq_first()) set_size(0, size_at(0) * 2);
    if (s.hiq_last()) set_size(n - 1, size_at(n - 1) * 2);
  }
  return noErr;
}

OSErr qt_super_optimize_queue() {
  trace_scope trace("qt_super_optimize_queue");
  Handle q = g_qt_vcomp.queue;
  if (!q) return noErr;
  const SInt8 state = HGetState(q);
  HLock(q);
  OSErr err = qt_vbr_optimize();
  // Restores the earlier state instead of unlocking, so a handle that was already locked stays so.
  HSetState(q, state);
  if (err) {
    report_error(err, "Unable to calculate optimal datarate");
    return -999;
  }
  win_process_set_status("Compressing to VBR data rate");
  // Must follow the optimising, since frames() takes its count from this index.
  g_qt_vcomp.queue_index = 0;
  return noErr;
}
