/*
 * Carries a movie job across a suspend by turning the global snapshot and the compressor's queue
 * into one handle, and back again. On the way out, process_save_resume_point updates the snapshot,
 * res_gather_res_info packs it into g_packed, and resume_write_targetfile_info gives that to the
 * batch entry and frees it, so gathering has to come before writing. On the way in, resume_unpack
 * fetches the block and resume_unpack_block replaces the snapshot once the block has passed its
 * checks. Saving looks at the processing setting and loading at the setting being edited; with a
 * format other than 1 both answer noErr without touching the batch.
 */
#include "engine/resume.h"

#include "engine/batch.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "platform/toolbox/memory.h"
#include "processing/palette/quant.h"
#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "engine/process.h"
#include "shell/stubs.h"

resume_snapshot g_resume_snapshot{};

namespace {

constexpr uint32_t kTagResume = FOUR_CC("Resu");
constexpr uint32_t kTagQueue = FOUR_CC("QT_q");
constexpr uint32_t kTagEnd = FOUR_CC("EOF!");

constexpr const char* kMsgVersion = "Compressed with a different version of Brixel: Cannot resume.";
constexpr const char* kMsgUnreadable = "Couldn't retrieve resume info; cannot resume.";

// The packed block, from a suspending close until it is stored.
Handle g_packed = nullptr;

Handle g_palette_state = nullptr;  // the palette analysis a suspend took

// Nulls both handles after disposal, so a repeated call does nothing.
void drop_packed() {
  if (g_packed) DisposeHandle(g_packed);
  g_packed = nullptr;
  if (g_palette_state) DisposeHandle(g_palette_state);
  g_palette_state = nullptr;
}

bool working_format_is_movie() { return g_proc_setting.output_format() == 1; }

// The pass fields of a snapshot read from a file must describe a pass list that
// fits the list's 8 slots.
bool snapshot_sane(const resume_snapshot& s) {
  SInt16 count = s.i16(resume_snapshot::pass_count);
  SInt16 index = s.i16(resume_snapshot::pass_index);
  if (count < 0 || count > kResumeMaxPasses) return false;
  // -1 is accepted with any valid count, and an empty list also admits 0: a count of 0 allows -1
  // and 0, a count of 3 allows -1 to 2.
  if (index < -1 || index >= (count > 0 ? count : 1)) return false;
  return true;
}

OSErr unreadable() {
  report_error(kErrResumeUnreadable, kMsgUnreadable);
  return kErrResumeUnreadable;
}

}  // namespace

bool resume_output_supported() { return g_curr_setting.output_format() == 1; }

void resume_snapshot_reset() {
  // Has to come before the two fields below, since it zeroes them as well.
  g_resume_snapshot.clear();
  g_resume_snapshot.set_i32(resume_snapshot::audio_second, -1);
  g_resume_snapshot.set_i32(resume_snapshot::queue_count, -1);
}

void process_reset_resume() {
  drop_packed();
  process_set_resuming(0);
  process_set_suspending(0);
  resume_snapshot_reset();
}

OSErr resume_pack(Handle queue, Handle* out) {
  if (!out) return -1;
  *out = nullptr;
  size_t n = 0;
  if (queue) {
    n = size_t(GetHandleSize(queue));
    // The reader rejects a queue record of length 0, so an empty handle is refused here; a job
    // without a queue passes null instead.
    if (n == 0) return -1;
  }
  // 12 header bytes, 832 of snapshot, 8 for the queue's tag and length and 4 for the end tag make
  // 856, so only the queue's own bytes are added. The handle is cleared because the 8 queue header
  // bytes stay unwritten when there is no queue.
  Handle h = NewHandleClear(Size(kResumeBlockBase + n));
  if (!h) return -1;
  // An unlocked block may be moved by the Memory Manager, which would leave p pointing at the old
  // place.
  HLock(h);
  uint8_t* p = reinterpret_cast<uint8_t*>(*h);
  size_t at = 0;
  bytes_put_u32le(p + at, kResumeVersion);
  bytes_put_u32le(p + at + 4, kTagResume);
  bytes_put_u32le(p + at + 8, uint32_t(kResumeSnapshotSize));
  at += 12;
  std::memcpy(p + at, g_resume_snapshot.bytes, kResumeSnapshotSize);
  at += kResumeSnapshotSize;
  if (n > 0) {
    bytes_put_u32le(p + at, kTagQueue);
    bytes_put_u32le(p + at + 4, uint32_t(n));
    std::memcpy(p + at + 8, *queue, n);
    at += 8 + n;
  }
  // With a queue these are the last 4 bytes and the reader stops on its size test; without one, 12
  // bytes remain and the tag itself stops it.
  bytes_put_u32le(p + at, kTagEnd);
  HUnlock(h);
  *out = h;
  return noErr;
}

OSErr res_gather_res_info(Handle queue) {
  if (!working_format_is_movie()) return noErr;
  drop_packed();
  // A failed pack leaves g_packed null, so a later write answers -1 instead of storing a partial
  // block.
  if (OSErr err = resume_pack(queue, &g_packed)) return err;
  // A palette being analysed goes with the block, so the resumed run adds to it.
  return g_vid_make_palette ? quant_suspend(&g_palette_state) : noErr;
}

OSErr resume_write_targetfile_info() {
  if (!working_format_is_movie()) return noErr;
  if (!g_packed) return -1;
  SInt16 n = batch_find_entry(batch_curr_res_id());
  OSErr err = n >= 0 ? batch_put_resume_block(n, g_packed) : OSErr(-1);
  // Reached only once the block is stored. The handle is null when no palette was being analysed,
  // and the call is made all the same.
  if (!err) err = batch_put_palette_state(n, g_palette_state);
  // Dropped on failure too, so another attempt needs res_gather_res_info first.
  drop_packed();
  return err;
}

OSErr resume_unpack_block(Handle block, Handle* queue) {
  if (queue) *queue = nullptr;
  if (!block) return kErrResumeUnreadable;
  size_t size = size_t(GetHandleSize(block));
  bytes_reader r(*block, size);
  uint32_t version = r.u32le();
  if (!r.ok()) return unreadable();
  if (version != kResumeVersion) {
    report_error(kErrResumeUnreadable, kMsgVersion);
    return kErrResumeUnreadable;
  }
  // Records are read into this copy, so the early returns below leave the global snapshot as it
  // was.
  resume_snapshot snapshot = g_resume_snapshot;
  bool have_snapshot = false;
  Handle restored = nullptr;
  while (r.left() >= 8) {
    uint32_t tag = r.u32le();
    if (tag != kTagResume && tag != kTagQueue) break;  // 'EOF!' or anything else ends it
    uint32_t length = r.u32le();
    if (tag == kTagResume) {
      // The order of records is not enforced: a queue may already be held when the snapshot record
      // turns out bad, hence the disposal before returning.
      if (length != kResumeSnapshotSize || !r.bytes(snapshot.bytes, kResumeSnapshotSize)) {
        if (restored) DisposeHandle(restored);
        return unreadable();
      }
      have_snapshot = true;
    } else {
      if (length == 0 || length > r.left()) {
        if (restored) DisposeHandle(restored);
        return unreadable();
      }
      // With two queue records the later one wins and the earlier one is freed.
      if (restored) DisposeHandle(restored);
      restored = NewHandle(Size(length));
      if (!restored) return -1;
      r.bytes(*restored, length);
    }
  }
  if (!have_snapshot || !snapshot_sane(snapshot)) {
    if (restored) DisposeHandle(restored);
    return unreadable();
  }
  // From here nothing can fail. A caller that passed no queue pointer doesn't get the restored
  // handle, so it is freed below.
  g_resume_snapshot = snapshot;
  if (queue)
    *queue = restored;
  else if (restored)
    DisposeHandle(restored);
  return noErr;
}

OSErr resume_unpack(Handle* queue) {
  if (queue) *queue = nullptr;
  if (!resume_output_supported()) return noErr;
  drop_packed();
  Handle block = nullptr;
  SInt16 n = batch_find_entry(batch_curr_res_id());
  if (n < 0 || batch_get_resume_block(n, &block) != noErr || !block)
    return kErrResumeUnreadable;
  OSErr err = resume_unpack_block(block, queue);
  DisposeHandle(block);
  Handle palette = nullptr;
  // The palette state is optional: a missing one leaves the result at noErr. The handle fetched
  // here is disposed of here, after quant_resume has used it.
  if (!err && batch_get_palette_state(n, &palette) == noErr && palette) {
    quant_resume(palette);
    DisposeHandle(palette);
  }
  return err;
}

// Sets just the output time and the compressor's fields; the rest of the snapshot keeps what it
// held.
void process_save_resume_point(const resume_point& point) {
  resume_snapshot& s = g_resume_snapshot;
  s.set_i32(resume_snapshot::resume_out_time, g_time.out.curr_time);
  s.set_i32(resume_snapshot::qt_counter_1, point.counter_1);
  s.set_i32(resume_snapshot::qt_frames, point.frames);
  s.set_i32(resume_snapshot::qt_counter_2, point.counter_2);
  s.set_i32(resume_snapshot::queue_count, point.queue_count);
  std::memcpy(s.bytes + resume_snapshot::rate_params, point.rate_params, kRateParamsSize);
  // The count restarts at the size of the last frame, not at 0, so that frame is included in it.
  g_progress.bytes_since_key = g_progress.last_frame_bytes;
}

OSErr resume_finish_output() { return noErr; }
