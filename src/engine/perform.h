// Time accounting and the progress record: where processing time goes (ticks
// summed per category), the progress of the current pass, the byte counts and data
// rates of the output. The record is stored whole in the resume snapshot, so its
// file form (progress_pack, 340 bytes) is fixed.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

enum perf_category : SInt16 {
  kPerfNone = -1,
  kPerfTotal = 0,
  kPerfRead = 1,
  kPerfFilter = 2,
  kPerfCompress = 3,
  kPerfWrite = 4,
  kPerfAudio = 5,
  kPerfDisplay = 6,
  kPerfOther = 7,
};
constexpr int kPerfCategoryCount = 8;
constexpr size_t kPerfNameSize = 32;

struct perf_slot {
  SInt32 ticks;
  char name[kPerfNameSize];  // zero-terminated
};

struct progress_record {
  SInt32 frame_count;        // steps of the current pass
  SInt32 total;              // progress denominator of the current pass
  SInt32 done;               // progress numerator
  SInt32 max_out_time;       // largest out.curr_time seen
  SInt32 video_bytes;
  SInt32 bytes_since_key;
  SInt32 audio_bytes;
  SInt32 last_frame_bytes;
  UInt8 last_key;
  SInt32 data_rate;          // bytes per second written so far
  SInt32 peak_second_bytes;
  UInt32 start_tick;         // start of the running interval
  perf_slot categories[kPerfCategoryCount];
  SInt16 current;            // running perf_category, kPerfNone when none
};
constexpr size_t kProgressRecordSize = 340;
void progress_pack(const progress_record& p, uint8_t* out);
// Names are terminated and `current` is kept within -1..7 whatever the bytes hold.
void progress_unpack(const uint8_t* in, progress_record* p);

extern progress_record g_progress;

// The category names ("Total", "Read/Decomp." ...).
const char* perform_category_name(SInt16 category);

// Writes the names, stops the running category; unless the engine is resuming
// also clears the tick sums and byte counts; always clears the last-frame figures,
// max_out_time and out.frame_duration of g_time.
void perform_reset();
// Closes the running interval, then starts `category`.
void perform_start(SInt16 category);
// Adds the ticks since the interval began to its category and to Total.
void perform_stop();
// Processing seconds per second of output; 0 while idle or before any progress.
float perform_rate();
// The same figure for the job last run, also once the engine is idle again: the
// per-item statistics and the finished Output window are written after the close.
float perform_job_rate();
// Processing seconds still needed for the current pass.
float perform_remaining();

// The tick clock (TickCount by default); tests install a scripted one.
void perform_set_clock(UInt32 (*now)());
