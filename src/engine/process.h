// The processing engine: turns the batch item that batch control has opened into
// its output, one step per pass of the main loop (one output video frame and the
// whole seconds of sound the output time has reached), through the passes the job
// needs, and ends it with a status, a log line and the item's result.
//
// States: 1 idle, 2 processing, 3 waiting until the mouse rests. Status codes: 0
// success, 999 track finished, -999 already reported, -998 cancelled, -2 suspend or
// stop, -3 output not created; other values are errors of the layers below.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"
#include "settings/setting_record.h"

enum process_state : SInt16 {
  kProcessIdle = 1,
  kProcessRunning = 2,
  kProcessWaiting = 3,
  kProcessAsleep = 4,  // the system sleeps: the engine does no step until it wakes
};

enum process_pass_kind : SInt16 {
  kPassAudioScan = 1,  // loudness scan inside the audio start; never the current pass
  kPassPalette = 2,    // shared-palette analysis
  kPassAnalysis = 3,
  kPassCompress = 4,
  kPassPost = 5,       // QuickTime finishing work; never the current pass
  kPassExtra = 6,      // MP3 export finishing, or the only pass of a copying AVI job
};

enum : SInt16 {
  kStepTrackDone = 999,
  kStepSuspend = -2,
  kStepNoOutput = -3,
};

constexpr int kMaxPasses = 8;
constexpr size_t kPassEntrySize = 12;

// One entry of the pass list; packed as 12 bytes (i16 kind, 2 reserved, i32 total,
// i32 done) wherever it is stored.
struct pass_entry {
  SInt16 kind;
  SInt32 total;
  SInt32 done;
};

struct process_record {
  SInt16 state;       // process_state; 0 before process_init
  SInt16 pass_count;
  SInt16 pass_kind;
  SInt16 pass_index;
  pass_entry passes[kMaxPasses];
  UInt8 output_finished;
  SInt16 first_error;
  Point last_mouse;
  UInt32 last_move_tick;
  UInt8 resuming;
  UInt8 suspending;
  UInt8 comp_started;
  Handle resume_info;
  UInt8 last_frame;
  // Output time by which the video held its first frame; the sound track starts
  // that much later.
  SInt32 first_hold;
  UInt8 audio_done;
  UInt8 video_done;
  UInt8 palette_pass;
  UInt8 single_frame;
  UInt8 flatten_only;
  UInt32 last_bar_tick;
  UInt8 timing;
  // The setting the running job started with; every decision of the job's end is
  // taken from it, never from the setting being edited meanwhile.
  setting_record job_setting;
  // The job's sound buffer: one second of 16-bit frames.
  int16_t* audio_samples;
  SInt32 audio_chunk_frames;
  UInt8 space_reported;  // a failed free-space query was reported for this item
};

extern process_record g_process;

// --- life cycle ---
SInt16 process_init();
void process_shutdown();

// --- one item ---
SInt16 process_start_item();
SInt16 process_start();
SInt16 process_resume();
void process_eventloop();
void process_idle();
void process_next_pass();
void process_close(SInt16 code);
// Suspends (QuickTime movie output) or stops (any other output); with force false
// and nothing processing it only interrupts the batch.
void process_suspend(Boolean force);
void process_interrupt();
SInt16 process_preflight();
// Builds the pass list for the job (g_process.job_setting) and picks the first pass.
void process_build_passes();

// Free bytes on the output volume; -1 when the volume cannot be asked.
SInt64 process_free_disk_space();
void process_set_progress(SInt32 total, SInt32 done, Boolean redraw);
// Hands the video chain the pass and the times of g_time (the engine does so before
// each step; an exporter that asks for frames itself, after setting the times).
void process_share_job();

// --- queries ---
SInt16 process_get_state();
// True when an item waits for the mouse to rest and its rest is over at `tick`
// (at once for an item of a batch of several): the event loop sleeps no later.
Boolean process_rest_ends_by(UInt32 tick);
// The system's sleep and wake notices: asleep, the engine keeps its job and does
// no step; awake, it goes on from the state it was in.
void process_power_sleep(Boolean asleep);
Boolean process_is_busy();
Boolean process_in_multi_batch();
SInt16 process_get_error();
void process_set_error(SInt16 code);
Boolean process_can_start();
Boolean process_can_stop();
Boolean process_can_resume();
Boolean process_is_suspending();
void process_set_suspending(UInt8 on);
Boolean process_is_resuming();
void process_set_resuming(UInt8 on);
void process_clear_resume_info();
SInt32 process_frames_done();
// The working output format (g_proc_setting).
SInt16 process_working_format();
// Whether the job's output carries video or sound (decided by the preflights).
Boolean process_out_video();
Boolean process_out_audio();

// --- step workers ---
SInt16 process_create_output();
SInt16 process_video_start();
SInt16 process_video_frame();
SInt16 proc_vid_frame_doit();
SInt16 process_advance_time();
SInt16 process_video_close();
SInt16 process_audio_start();
SInt16 process_audio_1sec();
SInt16 process_audio_close();
SInt16 process_resume_open();
SInt16 process_flatten_only();
SInt16 process_still();
SInt16 process_still_get_frame();
// The enhanced still: the average of `enhance_count` frames from the Source window's time on.
SInt16 process_still_enhance();
SInt32 process_get_movie_duration();
SInt32 process_get_movie_timescale();
