// Resume information: the engine's fixed-size snapshot of a QuickTime movie job,
// packed with the compressor's data-rate queue into the resume block that the batch
// file keeps for a suspended item ('BRES'), and read back when the item resumes.
//
// Block (little-endian; a tag is the 32-bit value whose big-endian bytes spell it):
//   0 u32 version 40000   4 'Resu'   8 u32 832   12 snapshot (832 bytes)
//   844 'QT_q' u32 n, n bytes of queue (only with a queue), then 'EOF!'.
// The block is 856 + n bytes; without a queue 8 zero bytes follow 'EOF!'.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/bytes.h"
#include "platform/toolbox/mactypes.h"

constexpr size_t kResumeSnapshotSize = 832;
constexpr uint32_t kResumeVersion = 40000;
constexpr size_t kResumeBlockBase = 856;
constexpr OSErr kErrResumeUnreadable = -199;
constexpr int kResumeMaxPasses = 8;
constexpr size_t kRateParamsSize = 24;

// The snapshot, kept as the bytes the block stores; fields by offset.
struct resume_snapshot {
  uint8_t bytes[kResumeSnapshotSize];

  enum : size_t {
    in_time = 0x000,
    out_name = 0x004,  // Str255
    audio_second = 0x104,
    resync_frames = 0x108,
    prev_video_time = 0x10c,
    run_video_time = 0x110,
    video_done = 0x114,  // u8
    audio_done = 0x115,  // u8
    progress = 0x118,    // 340 bytes: g_progress
    time = 0x26c,        // 64 bytes: g_time
    resume_out_time = 0x2ac,
    qt_counter_1 = 0x2b0,
    qt_frames = 0x2b4,
    qt_counter_2 = 0x2b8,
    queue_count = 0x2bc,
    rate_params = 0x2c0,  // 24 bytes
    pass_count = 0x2d8,   // i16
    pass_kind = 0x2da,    // i16
    pass_index = 0x2dc,   // i16
    passes = 0x2e0,       // 8 x pass_entry (12 bytes: i16 kind, 2 reserved, i32 total, i32 done)
  };

  SInt32 i32(size_t off) const { return SInt32(bytes_get_u32le(bytes + off)); }
  void set_i32(size_t off, SInt32 v) { bytes_put_u32le(bytes + off, uint32_t(v)); }
  SInt16 i16(size_t off) const { return SInt16(bytes_get_u16le(bytes + off)); }
  void set_i16(size_t off, SInt16 v) { bytes_put_u16le(bytes + off, uint16_t(v)); }
  void clear() { std::memset(bytes, 0, sizeof bytes); }
};

extern resume_snapshot g_resume_snapshot;

// Where the QuickTime compressor stood after its last key frame.
struct resume_point {
  SInt32 counter_1;
  SInt32 frames;
  SInt32 counter_2;
  SInt32 queue_count;
  uint8_t rate_params[kRateParamsSize];
};

// True when the setting being edited makes a QuickTime movie (output format 1).
bool resume_output_supported();

// Engine start-up: handles dropped, flags of the engine cleared, snapshot cleared
// with audio_second and queue_count -1.
void process_reset_resume();
// The snapshot cleared for a new item or pass: audio_second and queue_count -1.
void resume_snapshot_reset();

// Builds the block from the snapshot and the data-rate queue (none: no queue) in a
// new handle: 0, or -1 (no memory, or a queue of size 0).
OSErr resume_pack(Handle queue, Handle* out);

// At the start of a suspending close of a QuickTime job: packs and keeps the block.
OSErr res_gather_res_info(Handle queue);
// Stores the kept block as the current item's 'BRES' resource and drops it; -1
// without a packed block.
OSErr resume_write_targetfile_info();

// Reads a block into the snapshot; the restored queue (or none) is handed out.
// Checked against its own sizes: a wrong version, a 'Resu' other than 832 bytes, a
// queue of size 0 or running past the block, or a snapshot whose pass fields are out
// of range is reported and answers -199 with the snapshot left unchanged.
OSErr resume_unpack_block(Handle block, Handle* queue);
// The current item's block (format 1 only; other formats 0): as above; a missing
// block answers -199 without a message, and the item starts afresh.
OSErr resume_unpack(Handle* queue);

// After every key frame of the QuickTime video compressor.
void process_save_resume_point(const resume_point& point);

// Finishing step after a resumed compression: nothing to do; 0.
OSErr resume_finish_output();
