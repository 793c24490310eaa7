/*
 * Keeps a record of each compressed frame's size, duration and key flag, and answers from it how
 * many bytes the last second took. The entries lie in one growing handle in g_qt_vcomp, and
 * queue_index marks the current one; it is only reset here, never advanced. qt_update_queue fills
 * in the current entry, after which the window and stretch functions compare it with the frames
 * before it and with the data rate.
 */
#include "backends/quicktime/qt_queue.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "backends/quicktime/qt_vcompress.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"

namespace {

constexpr OSType kCinepak = FOUR_CC("cvid");

// The rate is 16.16 fixed point: 983040 is 15 frames a second.
double fps() { return double(g_qt_vcomp.frame_rate) / 65536.0; }

int32_t capacity() {
  Handle q = g_qt_vcomp.queue;
  return q ? int32_t(GetHandleSize(q) / kRateQueueEntrySize) : 0;
}

// An entry holds the size in bytes 0 to 3, the bits of a float duration in 4 to 7, both
// little-endian, and the key flag in byte 8. The address is worked out anew on each call because
// growing the handle can move it. Callers check queue and index first.
uint8_t* entry(int32_t i) { return reinterpret_cast<uint8_t*>(*g_qt_vcomp.queue) + size_t(i) * kRateQueueEntrySize; }
int32_t size_at(int32_t i) { return int32_t(bytes_get_u32le(entry(i))); }
float duration_at(int32_t i) { return std::bit_cast<float>(bytes_get_u32le(entry(i) + 4)); }
bool key_at(int32_t i) { return entry(i)[8] != 0; }

// The entries below the current one that lie inside the queue.
int32_t done_count() { return std::min(g_qt_vcomp.queue_index, capacity()); }

}  // namespace

// Sized for the whole source plus five spare frames: 60 seconds at 15 fps gives 905 entries. The
// size is cut to whole entries, with at least one; an unknown timescale starts with one and relies
// on growing.
OSErr qt_create_queue() {
  qt_vcomp_record& v = g_qt_vcomp;
  Size bytes = kRateQueueEntrySize;
  if (g_time.in.timescale != 0) {
    int64_t secs = g_time.in.duration / g_time.in.timescale;
    bytes = Size((double(secs) * fps() + 5.0) * kRateQueueEntrySize);
    bytes = std::max<Size>(bytes / kRateQueueEntrySize * kRateQueueEntrySize, kRateQueueEntrySize);
  }
  if (v.queue) DisposeHandle(v.queue);
  v.queue = NewHandleClear(bytes);
  v.queue_index = 0;
  return v.queue ? noErr : OSErr(-1);
}

// Adds about ten seconds of frames, 150 entries at 15 fps.
OSErr qt_grow_queue() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!v.queue) return -1;
  // At least ten entries, so that an unknown or zero frame rate still makes room.
  Size more = Size(fps() * 10.0) * kRateQueueEntrySize;
  more = std::max<Size>(more, 10 * kRateQueueEntrySize);
  SetHandleSize(v.queue, GetHandleSize(v.queue) + more);
  return MemError();
}

// A value of -1 leaves its field alone, so size, duration and similarity can arrive in separate
// calls. Without a queue the call does nothing and succeeds.
OSErr qt_update_queue(int32_t size, float duration, int16_t similarity) {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!v.queue || v.queue_index < 0) return noErr;
  // Grows early enough to keep room beyond the next entry: with 10 entries, index 7 still fits but
  // index 8 makes it grow.
  while (int64_t(v.queue_index + 2) * kRateQueueEntrySize >= GetHandleSize(v.queue))
    if (OSErr err = qt_grow_queue()) return err;
  uint8_t* e = entry(v.queue_index);
  if (size != -1) bytes_put_u32le(e, uint32_t(size));
  if (duration != -1.0f) bytes_put_u32le(e + 4, std::bit_cast<uint32_t>(duration));
  // Similarity 0 in the low byte means a key frame.
  if (similarity != -1) e[8] = (similarity & 0xff) == 0 ? 1 : 0;
  return noErr;
}

// Reads the current entry; a null pointer skips that value.
OSErr qt_read_queue(int32_t* size, float* duration, uint8_t* key) {
  qt_vcomp_record& v = g_qt_vcomp;
  if (!v.queue || v.queue_index < 0 || v.queue_index >= capacity()) return -1;
  if (size) *size = size_at(v.queue_index);
  if (duration) *duration = duration_at(v.queue_index);
  if (key) *key = key_at(v.queue_index) ? 1 : 0;
  return noErr;
}

int32_t qt_queue_count() { return g_qt_vcomp.queue ? std::max(done_count(), 0) : 0; }

// Reaches only entries before the current one, which may still be incomplete.
OSErr qt_queue_entry(int32_t index, int32_t* size, float* duration, uint8_t* key) {
  if (!g_qt_vcomp.queue || index < 0 || index >= done_count()) return -1;
  if (size) *size = size_at(index);
  if (duration) *duration = duration_at(index);
  if (key) *key = key_at(index) ? 1 : 0;
  return noErr;
}

// Leaves queue_index alone; the null queue is what makes the other functions stand back.
void qt_dispose_queue() {
  qt_vcomp_record& v = g_qt_vcomp;
  if (v.queue) DisposeHandle(v.queue);
  v.queue = nullptr;
  v.frame_count = 0;
}

SInt32 qt_vcompress_last_second_bytes() {
  if (!g_qt_vcomp.queue) return 0;
  int64_t bytes = 0;
  double secs = 0;
  // Counts whole frames, current one excluded: the frame that crosses the one-second mark is
  // included in full.
  for (int32_t i = done_count() - 1; i >= 0 && secs < 1.0; --i) {
    bytes += size_at(i);
    secs += duration_at(i);
  }
  return SInt32(bytes);
}

// Bytes of the last second, current frame included. If the entries reach back further than a
// second this is a sum, otherwise an estimate from average frame sizes.
SInt32 qt_queue_window_bytes() {
  const qt_vcomp_record& v = g_qt_vcomp;
  if (!v.queue || v.queue_index < 0 || v.queue_index >= capacity()) return -1;
  double r = 1.0, w = 0;
  int64_t kb = 0, db = 0;
  int32_t kc = 0, dc = 0;
  // `r` is what is left of the second. A frame of 1000 bytes and 0.5 s that meets r = 0.2 leaves r
  // at -0.3 and adds 1000 * 0.2 / 0.5 = 400 bytes.
  for (int32_t i = v.queue_index; i >= 0 && r >= 0; --i) {
    const double d = duration_at(i), s = size_at(i);
    r -= d;
    if (r >= 0)
      w += s;
    else if (d > 0)
      w = std::trunc(w + s * (d + r) / d);  // only the part inside the second
    if (key_at(i))
      kb += int64_t(s), ++kc;
    else
      db += int64_t(s), ++dc;
  }
  if (r < 0) return SInt32(w);
  // The expected share of key frames. At 10 fps with a key rate of 10, key frames averaging 9000
  // bytes and others 1000, the estimate is 10 * (0.1 * 9000 + 0.9 * 1000) = 18000.
  const double kf = v.key_rate > 1 && v.temporal_q != 0 ? 1.0 / v.key_rate : 1.0;
  const double ak = kc ? double(kb / kc) : 0, ad = dc ? double(db / dc) : 0;
  // One frame is too little to average, so the first is taken to meet the data rate exactly.
  if (v.queue_index == 0) return v.data_rate;
  if (v.codec_type == kCinepak) {
    // Without difference frames to average, Cinepak sizes are derived from key frames alone: two
    // thirds of the average for a key frame, one third for the others.
    if (kf == 1.0 || dc == 0) return SInt32(fps() * (kf * double((2 * int64_t(ak)) / 3) + (1 - kf) * double(int64_t(ak) / 3)));
    return SInt32(fps() * (kf * 0.65 * (kc ? double(kb) / kc : 0) + (1 - kf) * ad));
  }
  if (kf == 1.0 || dc == 0) return SInt32(fps() * ak);
  return SInt32(fps() * (kf * ak + (1 - kf) * ad));
}

// Gives a frame that is too big a longer duration, so that the data rate holds on average. The
// frame's size must already be in the current entry.
void qt_queue_stretch_duration() {
  const qt_vcomp_record& v = g_qt_vcomp;
  if (!v.queue || v.queue_index < 0 || v.queue_index >= capacity()) return;
  double budget = v.data_rate;
  if (g_time.in.timescale > 0) {
    const double now = double(g_time.in.curr_time) / g_time.in.timescale;
    // During the first second only the elapsed part of the budget is granted: half of it at 0.5 s.
    if (now < 1.0) budget = std::trunc(v.data_rate * now);
  }
  double r = 1.0;
  for (int32_t i = done_count() - 1; i >= 0 && r >= 0; --i) {
    const double d = duration_at(i), s = size_at(i);
    r -= d;
    if (r >= 0)
      budget -= s;
    else if (d > 0)
      budget = std::trunc(budget - s * (d + r) / d);
  }
  const double d = qt_vcompress_frame_secs();
  double duration = d;
  const double over = size_at(v.queue_index) - budget;
  // With a rate of 30000, a budget of 2000 left and a frame of 8000 bytes, 6000 are over. At 0.1 s
  // a frame that is 60000 a second, above the rate, so the duration becomes 6000 / 30000 = 0.2 s.
  // A rate of 0 keeps the normal duration and avoids the division.
  if (v.data_rate > 0 && d > 0 && over / d > v.data_rate) duration = over / v.data_rate;
  bytes_put_u32le(entry(v.queue_index) + 4, std::bit_cast<uint32_t>(float(duration)));
}
