/*
 * Runs one batch item from start to end. process_start or process_resume prepares the job and
 * normally leaves it waiting, process_idle sets it running once the mouse has rested, and each
 * process_eventloop call then does one step. When the tracks of a pass are done, process_next_pass
 * sets up the following pass or hands over to process_close, which finishes the output and tells
 * the batch the result. The functions share g_process, g_time and g_progress, and copy them into
 * g_resume_snapshot for a later resume. The video chain reads its own copy in g_vid_job, so
 * process_share_job has to follow a change of pass or time.
 */
#include "engine/process.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_vcompress.h"
#include "engine/batch.h"
#include "engine/batch_control.h"
#include "engine/batch_log.h"
#include "engine/compress.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process_hooks.h"
#include "engine/resume.h"
#include "platform/toolbox/events.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "settings/setting_pack.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/aevent.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "processing/palette/quant.h"
#include "shell/stubs.h"
#include "shell/util/str.h"
#include "backends/avi/avi_codecs.h"

process_record g_process;

namespace {

constexpr SInt64 kLowSpaceBytes = 1048576;
// Lies above kLowSpaceBytes, so with the space check switched off the test in process_eventloop
// passes.
constexpr SInt64 kNoCheckSpaceBytes = 2097152;
// Two seconds at 60 ticks a second.
constexpr UInt32 kMouseRestTicks = 120;
constexpr UInt32 kPassBarTicks = 60;
constexpr OSType kSubtypeFlc = FOUR_CC("FLC ");
constexpr OSType kSubtypeGraphics = FOUR_CC("grex");

const process_hooks& hooks() { return g_process_hooks; }
UInt32 now() { return hooks().ticks(); }

// Shows the message and swaps the code for kErrAlreadyReported. A caller that needs the real code
// in first_error must call process_set_error before this.
SInt16 fail(SInt16 code, const char* message) {
  report_error(code, message);
  return kErrAlreadyReported;
}

SInt16 job_format() { return g_process.job_setting.output_format(); }

void snapshot_passes() {
  resume_snapshot& s = g_resume_snapshot;
  s.set_i16(resume_snapshot::pass_count, g_process.pass_count);
  s.set_i16(resume_snapshot::pass_kind, g_process.pass_kind);
  s.set_i16(resume_snapshot::pass_index, g_process.pass_index);
  // All kMaxPasses slots are written, used or not, so nothing of an earlier job's list stays
  // behind. An entry holds its kind at offset 0, two zero bytes at 2, total at 4 and done at 8, so
  // entry 2 begins 24 bytes into the list.
  for (int i = 0; i < kMaxPasses; ++i) {
    size_t off = resume_snapshot::passes + i * kPassEntrySize;
    const pass_entry& e = g_process.passes[i];
    s.set_i16(off, e.kind);
    s.set_i16(off + 2, 0);
    s.set_i32(off + 4, e.total);
    s.set_i32(off + 8, e.done);
  }
}

// Replaces the pass list only when the stored count and index fit together; a count of 2 with
// index 2 is refused, for instance. A refusal changes nothing, so the list process_resume has just
// built from the setting stays in force.
void passes_from_snapshot() {
  const resume_snapshot& s = g_resume_snapshot;
  SInt16 count = s.i16(resume_snapshot::pass_count);
  SInt16 index = s.i16(resume_snapshot::pass_index);
  // The block was checked when it was read; keep the list usable all the same.
  if (count < 1 || count > kMaxPasses || index < 0 || index >= count) return;
  g_process.pass_count = count;
  g_process.pass_kind = s.i16(resume_snapshot::pass_kind);
  g_process.pass_index = index;
  for (int i = 0; i < kMaxPasses; ++i) {
    size_t off = resume_snapshot::passes + i * kPassEntrySize;
    g_process.passes[i].kind = s.i16(off);
    g_process.passes[i].total = s.i32(off + 4);
    g_process.passes[i].done = s.i32(off + 8);
  }
}

void snapshot_time() {
  time_record_pack(g_time, g_resume_snapshot.bytes + resume_snapshot::time);
}
void snapshot_progress() {
  progress_pack(g_progress, g_resume_snapshot.bytes + resume_snapshot::progress);
}
void snapshot_out_name() {
  std::memcpy(g_resume_snapshot.bytes + resume_snapshot::out_name, g_media.out_name,
              sizeof(Str255));
}

constexpr const char* kMsgNothingToWrite =
    "This setting makes neither video nor sound from this source: there is nothing to write.";
constexpr const char* kMsgNoOutputFile = "The output file was not written.";

// A finished job that says Done must have left its file.
bool output_file_exists() {
  FInfo info{};
  return FSpGetFInfo(&g_media.out_spec, &info) == noErr;
}

const char* source_name() {
  // Static, so the returned pointer outlives the call; the next call overwrites the text.
  static std::string name;
  name = media_in_file_name();
  return name.c_str();
}

// "Compression starting (once mouse released)." and its three siblings.
void show_starting_status() {
  bool compress = g_process.pass_kind == kPassCompress;
  const char* text;
  if (g_process.resuming)
    text = compress ? "Compression resuming (once mouse released)."
                    : "Analysis resuming (once mouse released).";
  else
    text = compress ? "Compression starting (once mouse released)."
                    : "Analysis starting (once mouse released).";
  win_process_set_status(text);
}

// The end of a successful start or resume: the item waits in state 3.
void arm_waiting(bool at_once) {
  cursor_set_busy(1);
  win_process_update_buttons();
  show_starting_status();
  GetMouse(&g_process.last_mouse);
  // Zero is the mark process_rest_ends_by takes for a rest already over, so the next process_idle
  // without mouse movement starts the job. Any other value starts the full kMouseRestTicks wait.
  g_process.last_move_tick = at_once ? 0 : now();
  // Has to precede snapshot_progress, so that the stored record has the category names and the
  // cleared figures.
  perform_reset();
  g_process.first_error = 0;
  snapshot_progress();
  process_clear_resume_info();
  adjust_menus();
}


// A start that fails once the output exists: every compressor and buffer is
// closed and the partial work file removed, so nothing is left half-open.
void abandon_output() {
  // The video, audio and compression parts are closed before the file they write to is discarded.
  // The caller records and reports the error itself; this only cleans up.
  process_video_close();
  process_audio_close();
  compress_rm_close();
  hooks().media_out_discard();
  hooks().qt_swap_restore_inmov();
  g_process.output_finished = 1;
  g_process.state = kProcessIdle;
}

}  // namespace

void process_share_job() {
  // These are copies, not references: a later change to g_process or g_time stays unseen by the
  // video chain until the next call.
  vid_job_info& j = g_vid_job;
  j.pass_kind = g_process.pass_kind;
  j.pass_index = g_process.pass_index;
  j.single_frame = g_process.single_frame;
  j.palette_stage = g_batch.palette_round;
  j.resuming = g_process.resuming;
  j.in_timescale = uint32_t(g_time.in.timescale);
  j.in_curr_time = uint32_t(g_time.in.curr_time);
  j.out_timescale = uint32_t(g_time.out.timescale);
  j.out_curr_time = uint32_t(g_time.out.curr_time);
  j.out_frame_duration = uint32_t(g_time.out.frame_duration);
  j.movie_in_timescale = uint32_t(g_time.movie_in_timescale);
  j.movie_in_duration = uint32_t(g_time.movie_in_duration);
  j.movie_out_timescale = uint32_t(g_time.movie_out_timescale);
  j.movie_out_duration = uint32_t(g_time.movie_out_duration);
}

// --- life cycle ---

SInt16 process_init() {
  g_process.state = kProcessIdle;
  g_process.first_error = 0;
  g_ae_close_source = 0;
  video_init();
  process_reset_resume();
  g_time = time_record{};
  // The callbacks read g_process at the moment they are called, so the audio code sees the pass
  // then current and not the one at initialization.
  audio_hooks ah{};
  ah.set_status = [](const char* text) { win_process_set_status(text); };
  ah.set_progress = [](int32_t total, int32_t done, uint8_t redraw) {
    process_set_progress(total, done, redraw);
  };
  ah.redraw_output_status = []() { g_process_hooks.win_out_draw_status(); };
  ah.get_pass_kind = []() -> int16_t { return g_process.pass_kind; };
  ah.get_pass_index = []() -> int16_t { return g_process.pass_index; };
  // Sets only the two fields; the pass in g_vid_job and the snapshot stays as it was until those
  // are next refreshed.
  ah.set_pass = [](int16_t kind, int16_t index) {
    g_process.pass_kind = kind;
    g_process.pass_index = index;
  };
  ah.compression_factor = qt_acomp_compression_factor;
  ah.avi_compression_ratio = avi_acompress_compression_ratio;
  audio_set_hooks(&ah);
  return 0;
}

void process_shutdown() {
  // State 0 means process_init never ran. When idle, the unforced call merely interrupts the
  // batch; otherwise it closes the running item as suspended or stopped.
  if (g_process.state != 0) process_suspend(0);
}

// --- one item ---

SInt16 process_start_item() {
  win_out_dispose();
  SInt16 result = process_start();
  // A cancelled start is passed on without a message. For an engine already idle process_close
  // returns early unless the working format is 6, so the failure text is set here as well.
  if (result != 0 && result != kErrCancelled) {
    process_close(kStepNoOutput);
    win_process_set_status("Unable to create movie.");
  }
  return result;
}

void process_build_passes() {
  process_record& p = g_process;
  const setting_record& s = p.job_setting;
  for (pass_entry& e : p.passes) e = pass_entry{};
  p.pass_count = 0;
  // An entry beyond kMaxPasses is dropped silently.
  auto add = [&](SInt16 kind) {
    if (p.pass_count < kMaxPasses) p.passes[p.pass_count++].kind = kind;
  };
  SInt16 format = s.output_format();
  OSType subtype = qt_export_subtype(&s);

  if (process_out_audio() && s.volume_mode() == 2 && setting_enabled(8, 20)) add(kPassAudioScan);
  if (p.palette_pass && g_batch.palette_round == 1)
    add(kPassPalette);
  else if (p.palette_pass && !hooks().quant_palette_needed())
    add(kPassPalette);
  else if (comp_needs_analysis() || (format == 6 && subtype == kSubtypeFlc) ||
           subtype == kSubtypeGraphics)
    add(kPassAnalysis);
  else
    add(kPassCompress);
  // Extends the list until it ends in kPassCompress: a palette pass is followed by analysis if the
  // compressor needs it, and analysis by compression. A scan, palette, analysis and compress list
  // is the longest possible here, four entries of eight, so add cannot drop one; a dropped entry
  // would leave the last kind unchanged and the loop endless.
  for (;;) {
    SInt16 last = p.passes[p.pass_count - 1].kind;
    if (last == kPassPalette)
      add(comp_needs_analysis() ? kPassAnalysis : kPassCompress);
    else if (last == kPassAnalysis)
      add(kPassCompress);
    else
      break;
  }
  if (format == 1) add(kPassPost);
  if (qt_export_is_mp3(&s)) add(kPassExtra);
  if (format == 9) {
    // Track mode 2 counts as processed and 1 as copied, and only for a track that is switched on.
    // With video processed and sound copied the list becomes compress, extra; with both copied it
    // is extra alone.
    bool video_on = setting_enabled(2, 12), audio_on = setting_enabled(2, 15);
    bool processed = (video_on && s.track_mode_video() == 2) ||
                     (audio_on && s.track_mode_audio() == 2);
    bool copied = (video_on && s.track_mode_video() == 1) ||
                  (audio_on && s.track_mode_audio() == 1);
    // A job that only copies its tracks has one pass that writes nothing. A job
    // that neither processes nor copies keeps the passes it runs, so that the
    // list always names the current pass.
    if (!processed && copied) p.pass_count = 0;
    if (copied) add(kPassExtra);
  }
  p.pass_index = 0;
  p.pass_kind = p.passes[0].kind;
  // The loudness scan keeps its place in the list but is never stepped through, so a list of scan,
  // compress begins at index 1.
  if (p.pass_kind == kPassAudioScan && p.pass_count > 1) {
    p.pass_index = 1;
    p.pass_kind = p.passes[1].kind;
  }
  process_share_job();
}

// Leaves in one of several ways. Flatten-only and still jobs are finished inside the call, format
// 6 runs its whole export here, and the rest return 0 in the waiting state. Once qt_swap_inoutmov
// has run, a failed preflight, an empty job or a failed set-up must undo the swap, while an export
// leaves that to process_close.
SInt16 process_start() {
  process_record& p = g_process;
  bool flatten = setting_enabled(2, 1);
  p.timing = 0;
  p.flatten_only = 0;
  p.space_reported = 0;
  // An error of the previous item never decides how this one ends.
  p.first_error = 0;
  // The job keeps the setting it starts with.
  p.job_setting = g_curr_setting;

  // Tests g_curr_setting because setting_copy_to_proc has not run yet, so the working format may
  // still be the previous job's. The result goes straight to batch_item_finished, and 0 is
  // returned even for a failed flatten, which keeps process_start_item from handling it a second
  // time.
  if (g_curr_setting.output_format() == 1 && flatten) {
    p.flatten_only = 1;
    SInt16 code = process_flatten_only();
    p.state = kProcessIdle;
    batch_item_finished(code);
    return 0;
  }

  p.resuming = 0;
  p.suspending = 0;
  resume_snapshot_reset();

  // Any failure to choose a file counts as a cancel. Nothing has been swapped or opened yet, so
  // there is nothing to undo.
  if (media_out_choose_spec() != noErr) return kErrCancelled;
  hooks().qt_swap_inoutmov();
  snapshot_out_name();

  setting_copy_to_proc();
  win_preview_dispose(win_preview_window());

  if (SInt16 code = process_preflight(); code != 0) {
    hooks().qt_swap_restore_inmov();
    return fail(code, "Cannot begin compression.");
  }

  SInt16 format = process_working_format();
  // These formats are written in this one call, with no pass list and no waiting state.
  if (format >= 101 && format <= 106) {
    SInt16 code = process_still();
    process_set_error(code);
    return code;
  }
  // A job with no track to write would end Done with an empty file. An exporter of
  // sound alone (AIFF, WAV) has nothing to write from a source without sound.
  const bool silent_sound_export =
      format == 6 && !g_media.fmt_video && !g_media.fmt_still && !process_out_audio();
  if ((format != 6 && !process_out_video() && !process_out_audio() && !hooks().out_copies()) ||
      silent_sound_export) {
    hooks().qt_swap_restore_inmov();
    return fail(-1, kMsgNothingToWrite);
  }

  p.single_frame = 0;
  // Must come before progress is set or the passes are stored, as process_set_progress ignores
  // calls while pass_index lies outside the list.
  process_build_passes();
  p.state = kProcessWaiting;
  p.output_finished = 0;
  hooks().win_out_show();
  hooks().win_out_reset();

  SInt16 code = process_create_output();
  process_set_error(code);
  if (code != 0) {
    hooks().qt_swap_restore_inmov();
    p.state = kProcessIdle;
    return kErrAlreadyReported;
  }
  code = compress_rm_open();
  if (code != 0) {
    process_set_error(code);
    abandon_output();
    return fail(code, "Unable to set up compression");
  }

  // Converts the duration between timescales. With 600 in, 30000 out and a duration of 600000, the
  // result is 30000 / 600 * 600000 = 30000000, which is 1000 seconds on both sides. The work is
  // done in double because 30000 * 600000 would overflow 32 bits, and a zero input scale gives 0
  // instead of a division by zero.
  if (g_time.movie_in_timescale != 0)
    g_time.movie_out_duration =
        SInt32(double(g_time.movie_out_timescale) / double(g_time.movie_in_timescale) *
               double(g_time.movie_in_duration));
  else
    g_time.movie_out_duration = 0;
  g_time.in.curr_time = g_time.in.start;
  g_time.out.curr_time = 0;
  // Below second 0, so the first step already finds a second of sound due at output time 0.
  g_audio.last_second = -1;
  snapshot_passes();
  snapshot_time();

  code = process_video_start();
  if (code != 0) {
    process_set_error(code);
    abandon_output();
    return fail(code, "Unable to start video processing.");
  }
  code = process_audio_start();
  if (code != 0) {
    process_set_error(code);
    abandon_output();
    return fail(code, "Unable to start audio processing.");
  }

  if (format == 6) {
    // An export runs to its end inside qt_export, so the state goes idle first and process_idle
    // cannot pause or start it. process_close lets an idle engine through for format 6 for this
    // case.
    p.state = kProcessIdle;
    code = hooks().qt_export();
    process_close(code);
    // A suspend or stop is no failure and is passed back without a message.
    if (code != 0 && code != kStepSuspend) return fail(code, "Unable to use QuickTime export.");
    return code;
  }

  arm_waiting(process_in_multi_batch());
  return 0;
}

SInt16 process_resume() {
  process_record& p = g_process;
  p.state = kProcessIdle;
  p.space_reported = 0;
  p.first_error = 0;
  // Without its block the item's times and resume point are unknown: going on
  // would take the previous job's and cut the suspended file at a stale point.
  if (SInt16 code = hooks().media_resume_read(); code != 0)
    return code == kErrResumeUnreadable ? kErrAlreadyReported : fail(code, "Couldn't retrieve resume info; cannot resume.");
  setting_copy_to_proc();
  p.job_setting = g_curr_setting;
  hooks().qt_swap_inoutmov();
  if (SInt16 code = process_preflight(); code != 0) {
    hooks().qt_swap_restore_inmov();
    return fail(code, "Cannot begin compression.");
  }

  process_build_passes();
  passes_from_snapshot();

  win_preview_dispose(win_preview_window());
  p.state = kProcessWaiting;
  p.output_finished = 0;
  hooks().win_out_show();
  hooks().win_out_reset();
  // A resume chooses no new file, so the name must come from the snapshot before the output is
  // reopened.
  std::memcpy(g_media.out_name, g_resume_snapshot.bytes + resume_snapshot::out_name,
              sizeof(Str255));

  SInt16 code = process_resume_open();
  if (code != 0) {
    hooks().qt_swap_restore_inmov();
    process_set_error(code);
    p.state = kProcessIdle;
    return fail(code, "Error opening suspended movie");
  }
  if (process_out_audio()) {
    hooks().qt_acompress_out_write_setup();
    OSType codec = g_proc_setting.audio_codec();
    if (codec == FOUR_CC("QDM2") || codec == FOUR_CC("QDMC")) {
      win_process_set_status(
          "Compression will resume by re-syncing QDesign audio with your suspend time.");
      // Keeps the message on screen for 240 ticks, about four seconds. No events are handled
      // meanwhile, and the loop ends only if the hooked clock advances.
      UInt32 until = now() + 240;
      while (now() < until) {
      }
    }
  }
  code = process_video_start();
  if (code != 0) {
    p.state = kProcessIdle;
    process_set_error(code);
    return fail(code, "Unable to resume video processing.");
  }
  code = process_audio_start();
  if (code != 0) {
    p.state = kProcessIdle;
    process_set_error(code);
    return fail(code, "Unable to resume audio processing.");
  }
  // Unlike a start in a batch of several, a resumed item always waits for the mouse to rest.
  arm_waiting(false);
  return 0;
}

void process_eventloop() {
  process_record& p = g_process;
  if (p.state != kProcessRunning) return;
  if (process_working_format() == 6) return;

  SInt64 space = process_free_disk_space();
  // A negative value means the free space is unknown, and the job goes on; 0 to 1048575 bytes ends
  // it.
  if (space >= 0 && space < kLowSpaceBytes) {
    // The run cannot go on: the item is suspended (or stopped) and the batch ends.
    const char* why = "Suspending compression:\rThere is less than 1MB left on the drive.";
    report_error(0, why);
    batch_log("Stopping the batch: there is less than 1MB left on the output drive.", 1);
    process_suspend(1);
    return;
  }

  // Packed before the frame is worked on, so the times stored here are those the step begins with.
  snapshot_progress();
  snapshot_time();
  g_resume_snapshot.set_i32(resume_snapshot::in_time, g_time.in.curr_time);
  process_share_job();

  bool video = process_out_video(), audio = process_out_audio();
  if (video && !p.video_done) {
    SInt16 code = process_video_frame();
    // The end of one track only sets its flag, since the other may still have work. Any other
    // nonzero code closes the item.
    if (code == kStepTrackDone) {
      p.video_done = 1;
    } else if (code != 0) {
      process_close(code);
      return;
    }
  }
  if (audio && p.pass_kind == kPassCompress && !p.audio_done) {
    SInt32 scale = g_time.movie_out_timescale;
    SInt32 second = scale > 0 ? g_time.out.curr_time / scale : 0;
    // Catches the sound up with the output time. At a scale of 600 and a time of 1850 the second
    // is 3, so with last_second at 1 it runs for seconds 2 and 3. The loop relies on
    // process_audio_1sec to raise last_second, report the track done or fail.
    while (!p.audio_done && second > g_audio.last_second) {
      perform_start(kPerfAudio);
      SInt16 code = process_audio_1sec();
      if (code == kStepTrackDone) {
        p.audio_done = 1;
      } else if (code != 0) {
        process_close(code);
        return;
      }
    }
    // With the video finished or absent no frame moves the output time, so it is pushed on by one
    // second, for example 0, 600, 1200 at a scale of 600. Otherwise no further second would fall
    // due and the sound would never end.
    if ((p.video_done || !video) && !p.audio_done) g_time.out.curr_time += scale > 0 ? scale : 1;
  }

  resume_snapshot& s = g_resume_snapshot;
  s.set_i16(resume_snapshot::pass_kind, p.pass_kind);
  s.set_i16(resume_snapshot::pass_index, p.pass_index);
  s.bytes[resume_snapshot::video_done] = p.video_done;
  s.bytes[resume_snapshot::audio_done] = p.audio_done;
  perform_start(kPerfDisplay);
  process_set_progress(g_time.out.duration, g_time.out.curr_time, 1);
  ++g_progress.frame_count;
  hooks().win_out_draw_status();

  // Sound is made only in the compress pass, so palette and analysis passes must not wait for
  // audio_done. A job without either track gets here on its first step.
  if ((p.video_done || !video) &&
      (p.audio_done || !audio || p.pass_kind == kPassPalette || p.pass_kind == kPassAnalysis))
    process_next_pass();
}

void process_next_pass() {
  process_record& p = g_process;
  if (p.pass_kind != kPassExtra) process_set_progress(1000, 1000, 1);
  // The first palette round ends the item after its palette pass, although the list names further
  // passes.
  if ((p.single_frame && g_batch.palette_round != 0) || g_batch.palette_round == 1) {
    process_close(0);
    return;
  }
  SInt16 ended = p.pass_kind;
  if (ended == kPassPalette) {
    OSErr err = quant_finish(&g_setting_ctab);
    if (err == 0 && g_setting_ctab && g_vid_dither_frame) {
      // The size is read before the frame is disposed, because the new one, built on the finished
      // color table, must match it.
      Rect r = gworld_get_rect(g_vid_dither_frame);
      // A palette frame is 8 bits deep.
      gworld_dispose(&g_vid_dither_frame);
      err = gworld_create(&g_vid_dither_frame, &r, 8,
                          reinterpret_cast<CTabHandle>(g_setting_ctab));
      if (err != 0) {
        process_close(err);
        return;
      }
    }
    // The same choice as in process_build_passes, so that pass_kind agrees with the list entry
    // pass_index moves to.
    p.pass_kind = comp_needs_analysis() ? kPassAnalysis : kPassCompress;
  } else if (ended == kPassAnalysis) {
    // Compression must not go on with the analysis compressor, so it is closed and comp_started
    // cleared. A failure here ends the job.
    SInt16 code = compress_video_close();
    if (code != 0) {
      process_close(code);
      return;
    }
    p.comp_started = 0;
    p.pass_kind = kPassCompress;
    hooks().it_reset();
  } else {
    // Compression and the extra pass both end the job. A post or extra entry listed after
    // compression is therefore never made current here.
    process_close(0);
    return;
  }
  if (p.pass_index + 1 < p.pass_count) ++p.pass_index;
  p.suspending = 0;
  p.video_done = 0;
  p.audio_done = 0;
  p.last_frame = 0;
  g_time.in.curr_time = 0;
  g_time.out.curr_time = 0;
  // Clearing the record also empties the category names, which perform_reset writes again.
  g_progress = progress_record{};
  perform_reset();
  // Wipes the whole snapshot, so the passes, output name, times and progress are all stored afresh
  // below.
  resume_snapshot_reset();
  if (ended != kPassPalette) g_resume_snapshot.set_i32(resume_snapshot::queue_count, 0);
  snapshot_passes();
  snapshot_out_name();
  snapshot_time();
  snapshot_progress();
  for (SInt16 slot = 0; slot < 4; ++slot) hooks().qt_effects_slot_end(slot);
  process_share_job();
}

// Ends the item for every outcome: done, failed, stopped or suspended. An error recorded earlier
// outranks the code passed in, so the batch may be given a different one. Only a suspended format
// 1 job keeps its output unfinished and gets its resume information written.
void process_close(SInt16 code) {
  process_record& p = g_process;
  std::string line;
  perform_stop();
  SInt16 format = process_working_format();
  // The resume information is gathered from the compression queue, so this has to come before the
  // closing calls below.
  if (p.suspending && format == 1) process_set_error(res_gather_res_info(qt_vcompress_queue()));
  // Makes a second close of an item harmless. Format 6 is let through because its export runs
  // while the state is idle.
  if (p.state == kProcessIdle && format != 6) return;
  process_set_error(code);

  const char* status = nullptr;
  bool compress = p.pass_kind == kPassCompress;
  if (p.suspending && format == 1) {
    status = compress ? "Suspending compression..." : "Suspending analysis...";
    line = compress ? "Compression suspended." : "Analysis suspended.";
  } else if (p.suspending) {
    status = "Stopping compression...";
    line = "Compression stopped.";
  } else if (code != 0) {
    status = compress ? "Aborting compression..." : "Aborting analysis...";
    line = compress ? "Compression aborted." : "Analysis aborted.";
  } else if (compress && qt_export_is_mp3(&p.job_setting)) {
    // The line stays empty too, so nothing is shown or logged at the end of an MP3 job.
    status = "";
  } else {
    status = compress ? "Finishing compression..." : "Finishing analysis...";
    line = compress ? "Compression complete." : "Analysis complete.";
  }
  win_process_set_status(status);
  p.output_finished = (p.suspending && format == 1) ? 0 : 1;
  if (!p.suspending && code == 0 && compress && g_time.out.curr_time > 0) {
    char took[64] = {};
    // The rate is processing seconds per second of output, so one minute of output takes rate * 60
    // seconds, or rate * 3600 ticks. A rate of 2.5 gives 9000 ticks, which is 150 seconds.
    str_format_ticks(SInt32(perform_rate() * 3600.0f), took);
    batch_log((std::string("Compressing 1 min at this rate takes ") + took).c_str(), 1);
  }
  win_process_update_buttons();

  process_video_close();
  process_audio_close();
  process_set_error(compress_rm_close());
  OSErr finish = hooks().media_out_finish();
  // Where no output was created, an error from finishing it is expected and not worth a message.
  if (p.first_error != kStepNoOutput && finish != 0) {
    report_error(finish, "Error while closing output movie.");
    process_set_error(finish);
  }
  if (p.first_error == 0 && !p.suspending && format != 6 && !output_file_exists()) {
    report_error(-1, kMsgNoOutputFile);
    // Turns the result into a failure for the batch without a second message, as the report has
    // just been made.
    process_set_error(kErrAlreadyReported);
    line = "Compression aborted.";
  }
  // The shared palette's analysis round writes no frames: what the finish left
  // under the output's name is no movie (the next round writes the item's output).
  if (g_batch.palette_round == 1 && !p.suspending && format != 6 && output_file_exists())
    FSpDelete(&g_media.out_spec);
  hooks().qt_swap_restore_inmov();
  hooks().media_in_restore();
  process_set_error(hooks().media_in_close());

  if (p.suspending && format == 1)
    resume_write_targetfile_info();
  else
    process_clear_resume_info();

  // Leaves without calling batch_item_finished; process_start_item returns the failure to its
  // caller instead.
  if (p.first_error == kStepNoOutput) {
    win_process_set_status("Unable to create movie.");
    p.state = kProcessIdle;
    adjust_menus();
    win_process_update_buttons();
    if (g_ae_close_source) win_in_dispose();
    return;
  }
  if (!line.empty()) {
    win_process_set_status(line.c_str());
    batch_log(line.c_str(), 1);
  }
  // Set before the calls below, so that the buttons, the menus and the batch find the engine idle.
  p.state = kProcessIdle;
  win_process_update_buttons();
  hooks().win_out_open_finished();
  adjust_menus();
  cursor_set_busy(1);
  batch_item_finished(p.first_error);
  if (g_ae_close_source) {
    win_in_dispose();
    g_ae_close_source = 0;
  }
  if (cmd_quit_after_stop()) app_set_quit();
}

void process_suspend(Boolean force) {
  process_record& p = g_process;
  const char* text;
  if (process_working_format() == 1)
    text = p.pass_kind == kPassCompress ? "Compression suspended." : "Analysis suspended.";
  else
    text = "Compression stopped.";
  // Forced, an idle engine still goes on to process_close, which a running format 6 export needs
  // because its state is idle.
  if (!force && p.state == kProcessIdle) {
    process_interrupt();
    return;
  }
  // process_close picks its texts and the fate of the output by this flag, so it must be set
  // first.
  p.suspending = 1;
  hooks().vid_disp_buff();
  process_close(kStepSuspend);
  win_process_set_status(text);
  batch_log(text, 1);
  // Comes after process_close, which may call batch_item_finished, so the batch is left stopped
  // whatever that did.
  g_batch.state = kBatchStopped;
  adjust_menus();
}

void process_interrupt() {
  win_process_set_status("Compression Interrupted.");
  g_batch.state = kBatchStopped;
  adjust_menus();
}

SInt16 process_preflight() {
  hooks().media_update_format_info();
  if (SInt16 code = hooks().media_preflight(); code != 0) return code;
  SInt32 comp_bytes = 0;
  return comp_preflight(&comp_bytes);
}

SInt64 process_free_disk_space() {
  if (g_no_space_check) return kNoCheckSpaceBytes;
  std::string folder = fspath_folder(fspath_of(g_media.out_spec));
  SInt64 free = hooks().disk_free(folder.empty() ? "/" : folder.c_str());
  if (free < 0 && !g_process.space_reported) {
    // Unknown free space is said once per item; processing goes on.
    g_process.space_reported = 1;
    report_error(-1, "Cannot find out how much space is left on the output drive.");
  }
  return free;
}

void process_set_progress(SInt32 total, SInt32 done, Boolean redraw) {
  process_record& p = g_process;
  if (p.pass_index < 0 || p.pass_index >= p.pass_count) return;
  g_progress.total = total;
  g_progress.done = done;
  p.passes[p.pass_index].total = total;
  p.passes[p.pass_index].done = done;
  // Overwrites the total with the time since start_tick. Unsigned subtraction stays right when the
  // tick counter wraps.
  if (p.timing) g_progress.categories[kPerfTotal].ticks = SInt32(now() - g_progress.start_tick);
  // Redraws at most about once a second: after a redraw at tick 1000 the next can come at 1061.
  if (redraw && now() - p.last_bar_tick > kPassBarTicks) {
    hooks().win_out_update_pass_bar();
    p.last_bar_tick = now();
  }
  if (g_time.out.curr_time > g_progress.max_out_time) g_progress.max_out_time = g_time.out.curr_time;
}

void process_idle() {
  process_record& p = g_process;
  bool moved = false;
  // With this preference on, mouse movement pauses the job. With it off, pending events are
  // handled here and moved stays false, so a running job is not paused below.
  if (g_prefs.suspend_on_mouse) {
    Point where{};
    GetMouse(&where);
    moved = where.v != p.last_mouse.v || where.h != p.last_mouse.h;
    p.last_mouse = where;
  } else {
    EventRecord event{};
    while (GetNextEvent(everyEvent, &event)) app_do_event(&event);
  }
  hooks().win_process_idle_status();
  EventRecord key{};
  if (EventAvail(EventMask(1 << keyDown), &key) && (key.modifiers & cmdKey) &&
      char(key.message & charCodeMask) == '.')
    cmd_suspend();

  if (p.state == kProcessRunning && moved) {
    // Closes the timing interval, so the pause is not counted as processing time.
    perform_stop();
    win_process_set_status(p.pass_kind == kPassCompress
                               ? "Compression idle (release mouse to continue)."
                               : "Analysis idle (release mouse to continue).");
    p.state = kProcessWaiting;
    cursor_set_busy(1);
    p.last_move_tick = now();
  } else if (p.state == kProcessWaiting) {
    if (moved) {
      // Every movement starts the rest period over.
      p.last_move_tick = now();
    } else if (process_rest_ends_by(now())) {
      char text[300];
      // A source name too long for the buffer is cut off by snprintf.
      std::snprintf(text, sizeof text,
                    p.pass_kind == kPassCompress ? "Compressing '%s'..." : "Analyzing '%s'...",
                    source_name());
      win_process_set_status(text);
      p.state = kProcessRunning;
      cursor_set_busy(1);
    }
  }
}

Boolean process_rest_ends_by(UInt32 tick) {
  const process_record& p = g_process;
  // After a movement at tick 1000 the rest is over from tick 1121 on, as the comparison is strict.
  return p.state == kProcessWaiting && (p.last_move_tick == 0 || tick > p.last_move_tick + kMouseRestTicks);
}

void process_power_sleep(Boolean asleep) {
  static SInt16 awake_state = kProcessIdle;
  process_record& p = g_process;
  if (asleep) {
    // A repeated sleep notice must not overwrite awake_state with kProcessAsleep, or the engine
    // would never leave that state. A wake notice without a sleep before it changes nothing.
    if (p.state == kProcessAsleep) return;
    awake_state = p.state;
    p.state = kProcessAsleep;
  } else if (p.state == kProcessAsleep) {
    p.state = awake_state;
  }
}

// --- queries ---

SInt16 process_working_format() { return g_proc_setting.output_format(); }
Boolean process_out_video() { return g_process_hooks.out_video(); }
Boolean process_out_audio() { return g_process_hooks.out_audio(); }

SInt16 process_get_error() { return g_process.first_error; }
void process_set_error(SInt16 code) {
  // The first nonzero code stays. Passing 0 has no effect, so callers can hand over a result
  // without testing it.
  if (g_process.first_error == 0) g_process.first_error = code;
}
Boolean process_is_busy() {
  // A batch record not yet set up (state 0) runs nothing either.
  bool batch_running = g_batch.state != kBatchStopped && g_batch.state != 0;
  return process_get_state() != kProcessIdle || batch_running;
}
Boolean process_can_start() { return g_batch.count > 0 && !process_is_busy(); }
Boolean process_can_stop() { return g_batch.count > 0 && process_is_busy(); }
Boolean process_can_resume() {
  bool any = false;
  for (SInt16 i = 0; i < g_batch.count && !any; ++i) {
    batch_entry e{};
    if (batch_get_entry(i, &e) == noErr && e.status() == kStatusSuspended) any = true;
  }
  if (!any) return 0;
  // A batch of several must be stopped as a whole, while a single item needs only an idle engine.
  return g_batch.count > 1 ? process_can_start() : g_process.state == kProcessIdle;
}
void process_clear_resume_info() {
  if (g_process.resume_info) DisposeHandle(g_process.resume_info);
  // Cleared so that a second call does not dispose the handle again.
  g_process.resume_info = nullptr;
}
SInt32 process_frames_done() { return g_progress.frame_count; }
