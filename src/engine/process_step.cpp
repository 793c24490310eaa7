// The engine's step workers: the video and audio sides of a pass, the output's
// creation and reopening, and the jobs that finish inside the start (stills and
// flatten-only jobs).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "backends/quicktime/qt_media.h"
#include "engine/batch.h"
#include "engine/batch_control.h"
#include "engine/batch_log.h"
#include "engine/compress.h"
#include "engine/media.h"
#include "engine/media_io.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/resume.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "processing/audio/audio.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "processing/palette/ctable.h"
#include "processing/palette/quant.h"
#include "shell/stubs.h"
#include "shell/util/dec4.h"
#include "shell/util/pstr.h"

namespace {

const process_hooks& hooks() { return g_process_hooks; }

SInt16 fail(SInt16 code, const char* message) {
  report_error(code, message);
  return kErrAlreadyReported;
}
SInt16 fail_res(SInt16 code, SInt16 id) {
  report_error_res(code, id);
  return kErrAlreadyReported;
}

double frames_per_second() { return double(dec4_to_float(g_proc_setting.video_frame_rate())); }

UInt32 sample_rate_hz() { return UInt32(g_proc_setting.audio_rate() >> 16); }

}  // namespace

namespace {
// The output layers read what the preflights decided from the media layer's record.
void share_output_tracks() {
  g_media.out_video = process_out_video();
  g_media.out_audio = process_out_audio();
}
}  // namespace

SInt16 process_create_output() {
  share_output_tracks();
  SInt16 code = hooks().media_out_create();
  if (code != 0) {
    g_process.state = kProcessIdle;
    batch_item_finished(code);
    return fail(code, "Cannot create the media file.");
  }
  g_resume_snapshot.set_i32(resume_snapshot::prev_video_time, 0);
  g_resume_snapshot.set_i32(resume_snapshot::run_video_time, 0);
  g_resume_snapshot.set_i32(resume_snapshot::resume_out_time, 0);
  return 0;
}

// --- video ---

SInt16 process_video_start() {
  process_record& p = g_process;
  if (!process_out_video()) {
    p.video_done = 1;
    return 0;
  }
  p.video_done = 0;
  g_time.video_media_time = 0;
  g_time.run_video_media_time = 0;
  if (p.resuming) {
    p.video_done = g_resume_snapshot.bytes[resume_snapshot::video_done];
    if (p.video_done) return 0;
  }
  hooks().media_video_in_start();
  if (SInt16 code = hooks().video_start(); code != 0)
    return fail(code, "Unable to start video processing");
  p.comp_started = 0;
  p.last_frame = 0;
  return 0;
}

SInt16 process_video_frame() {
  if (!process_out_video()) return 0;
  double fps = frames_per_second();
  // Without a rate of its own the output steps by the source's frames.
  double frame = fps > 0 ? double(g_time.in.timescale) / fps : double(g_time.in.frame_duration);
  if (double(g_time.in.curr_time) >= double(g_time.in.duration) - frame) {
    g_time.in.curr_time = g_time.in.duration;
    g_process.last_frame = 1;
  }
  if (SInt16 code = proc_vid_frame_doit(); code != 0)
    return fail(code, "Error processing video frame");
  return process_advance_time();
}

SInt16 proc_vid_frame_doit() {
  process_record& p = g_process;
  perform_start(kPerfRead);
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;
  SInt16 code = hooks().media_video_in_read_frame(g_vid_cur_frame, g_time.in.curr_time, nullptr);
  if (code == -2015) return code;
  if (code != 0) return fail_res(code, 2213);
  perform_start(kPerfFilter);
  if ((code = hooks().vid_process_1frame_do()) != 0) return fail_res(code, 2211);
  if (p.pass_kind == kPassPalette) {
    SInt32 d = g_time.in.timescale > 0
                   ? SInt32(SInt64(g_time.in.frame_duration) * g_time.out.timescale /
                            g_time.in.timescale)
                   : 0;
    g_time.out.frame_duration = d < 1 ? 1 : d;
    g_vid_frame_done = 1;
    return 0;
  }
  if (!p.comp_started) {
    if ((code = compress_video_start(g_vid_cur_frame)) != 0)
      return fail(code, "Unable to start video compression");
    p.comp_started = 1;
  }
  if ((code = comp_video_frame()) != 0) return fail_res(code, 2217);
  if (p.pass_kind == kPassCompress) {
    if ((code = hooks().med_vid_out_wr_frame()) != 0) return fail_res(code, 2212);
  }
  g_vid_frame_done = 1;
  return 0;
}

SInt16 process_advance_time() {
  bool finished = false;
  time_base& in = g_time.in;
  time_base& out = g_time.out;
  // A compressor that leaves no frame duration must not hold the job still.
  out.curr_time += out.frame_duration > 0 ? out.frame_duration : 1;
  if (out.curr_time >= out.duration) {
    out.curr_time = out.duration;
    finished = true;
  }
  if (out.timescale > 0)
    in.curr_time = SInt32(std::floor(double(out.curr_time) * in.timescale / out.timescale + 0.5));
  else
    in.curr_time = in.duration;
  if (in.curr_time >= in.duration) {
    in.curr_time = in.duration;
    finished = true;
  }
  // The frame marked last ends the track: nothing is written after it.
  if (g_process.last_frame) finished = true;
  return finished ? kStepTrackDone : 0;
}

SInt16 process_video_close() {
  process_record& p = g_process;
  if (!process_out_video()) return 0;
  if (process_working_format() == 1 && setting_enabled(3, 12) && p.pass_kind == kPassCompress &&
      !p.suspending) {
    if (g_batch.palette_round == 2) {
      if (g_setting_ctab) hooks().media_video_out_set_ctable(g_setting_ctab);
    } else {
      // A palette analysed during this pass is finished into the setting's table.
      if (g_vid_make_palette && !p.palette_pass) quant_finish(&g_setting_ctab);
      if (ctable_get() == 0 && g_setting_ctab) hooks().media_video_out_set_ctable(g_setting_ctab);
    }
  }
  compress_video_close();
  hooks().media_video_out_close();
  hooks().media_video_in_close();
  hooks().video_close();
  return 0;
}

// --- audio ---

SInt16 process_audio_start() {
  process_record& p = g_process;
  SInt32 rate = SInt32(sample_rate_hz());
  if (!process_out_audio()) {
    p.audio_done = 1;
    return 0;
  }
  p.audio_done = 0;
  if (p.resuming) {
    p.audio_done = g_resume_snapshot.bytes[resume_snapshot::audio_done];
    if (p.audio_done) return 0;
  }
  if (SInt16 code = hooks().qt_audio_in_start(); code != 0) return code;
  SInt32 channels = g_proc_setting.audio_stereo() ? 2 : 1;
  if (rate <= 0) return fail(-1, "Unable to start reading input audio");
  if (SInt16 code = hooks().audio_open_input(rate, channels); code != 0)
    return fail(code, "Unable to start reading input audio");
  if (SInt16 code = hooks().audio_start(); code != 0)
    return fail(code, "Unable to start audio filtering");
  if (SInt16 code = hooks().audio_build_filters(); code != 0)
    return fail(code, "Unable to initialize audio filters");
  delete[] p.audio_samples;
  p.audio_chunk_frames = rate;
  p.audio_samples = new int16_t[size_t(rate) * size_t(channels)]();
  if (SInt16 code = compress_audio_start(); code != 0)
    return fail(code, "Unable to start audio compression");
  return 0;
}

namespace {
// The output samples of `second`: the first one and how many (fewer in the last).
void audio_second_span(SInt32 second, SInt32 rate, SInt32 scale, SInt32 duration, SInt64* first,
                       SInt32* count) {
  *first = SInt64(second) * rate;
  *count = rate;
  if (SInt64(second + 1) * scale > duration) {
    double rest = double(SInt64(duration) - SInt64(second) * scale) / scale * rate;
    *count = rest > 0 ? SInt32(rest) : 0;
  }
}
}  // namespace

SInt16 process_audio_1sec() {
  process_record& p = g_process;
  if (!process_out_audio() || !p.audio_samples) return 0;
  SInt32 scale = g_time.movie_in_timescale, duration = g_time.movie_in_duration;
  if (scale <= 0) return -1;
  SInt32 second = ++g_audio.last_second;
  g_resume_snapshot.set_i32(resume_snapshot::audio_second, second);
  SInt32 rate = p.audio_chunk_frames;
  SInt64 first = 0;
  SInt32 count = 0;
  audio_second_span(second, rate, scale, duration, &first, &count);
  // The audio chain counts samples in 32 bits (about 12 hours at 48 kHz): beyond
  // that the sample number would wrap and read the wrong sound.
  if (first + count > SInt64(INT32_MAX)) return fail(-1, "The source's sound is too long to be processed.");
  if (SInt16 code = hooks().audio_get_filtered(p.audio_samples, SInt32(first), count); code != 0) {
    if (!media_report_cut_short(code)) report_error_res(code, 2106);
    return kErrAlreadyReported;
  }
  p.audio_chunk_frames = rate;
  if (process_working_format() == 6) return 0;
  const bool last = SInt64(second + 1) * scale >= duration;
  // The engine's step asks for the next second next; the exporter (format 6) asks
  // for seconds in its own order, so only the engine's are filtered ahead.
  if (!last) {
    SInt64 next_first = 0;
    SInt32 next_count = 0;
    audio_second_span(second + 1, rate, scale, duration, &next_first, &next_count);
    if (next_first + next_count <= SInt64(INT32_MAX))
      hooks().audio_filter_ahead(SInt32(next_first), next_count);
  }
  if (SInt16 code = compress_audio_1sec(); code != 0) return fail_res(code, 2107);
  return last ? kStepTrackDone : 0;
}

SInt16 process_audio_close() {
  process_record& p = g_process;
  if (!process_out_audio()) return 0;
  compress_audio_close();
  hooks().media_aud_out_close();
  hooks().audio_dispose_buffers();
  hooks().audio_dispose_filters();
  delete[] p.audio_samples;
  p.audio_samples = nullptr;
  p.audio_chunk_frames = 0;
  return 0;
}

SInt32 process_get_movie_duration() { return g_time.movie_in_duration; }
SInt32 process_get_movie_timescale() { return g_time.movie_in_timescale; }

// --- resuming ---

namespace {
// The base output name of a resumed item, taken into the folder its suspended movie
// is in now: Specify Destination moves that movie, and its work file and the
// finished movie belong beside it, not in the folder the earlier run was given.
// A bare name stays as it is.
void out_name_follow_suspended() {
  char name[256];
  pstr_get(g_media.out_name, name);
  const std::string base = name;
  const std::string folder = fspath_folder(fspath_of(g_media.out_spec));
  if (base.find('/') == std::string::npos || folder.empty() || fspath_folder(base) == folder) return;
  const std::string moved = folder + "/" + fspath_leaf(base);
  if (moved.size() > 255) return;
  pstr_set(g_media.out_name, moved.c_str());
  std::memcpy(g_resume_snapshot.bytes + resume_snapshot::out_name, g_media.out_name, sizeof(Str255));
}
}  // namespace

SInt16 process_resume_open() {
  process_clear_resume_info();
  SInt16 item = batch_find_entry(g_batch.curr_res_id);
  if (SInt16 code = batch_resolve_alias(item, &g_media.out_spec, kAliasOutput); code != 0)
    return code;
  out_name_follow_suspended();
  FSSpec work = g_media.out_spec;
  if (SInt16 code = media_out_make_spec(&work, kOutWork); code != 0) return code;
  if (SInt16 code = FSpRename(&g_media.out_spec, reinterpret_cast<ConstStr255Param>(work.name));
      code != 0)
    return code;
  g_media.out_spec = work;
  share_output_tracks();
  if (SInt16 code = hooks().media_out_reopen_movie(); code != 0) return code;
  if (SInt16 code = hooks().video_resume_open(); code != 0) return code;
  if (SInt16 code = hooks().audio_resume_open(); code != 0) return code;
  hooks().qt_video_out_remove_tail();
  return 0;
}

// --- jobs that finish inside the start ---

SInt16 process_flatten_only() {
  g_process.first_error = 0;
  // A still is read as a picture, not a movie: there is no movie to flatten.
  if (media_in_kind() == 2) return fail(-1, "The source is a still image: only a movie can be flattened.");
  if (media_out_choose_spec() != noErr) return kErrCancelled;
  if (media_out_make_spec(&g_media.out_spec, kOutFinal) != noErr)
    return fail(-1, "Cannot make a unique name for this file");
  if (fspath_of(g_media.out_spec) == fspath_of(g_media.in_spec))
    return fail(-1, "Cannot replace source movie.");
  cursor_set_busy(2);
  settings_save_if_modified();
  if (SInt16 code = hooks().qt_swap_inoutmov(); code != 0) report_error(code, "Unable to setup movie.");
  SInt16 code = hooks().qt_flatten_movie_file(&g_media.out_spec, setting_enabled(1, 8));
  hooks().qt_swap_restore_inmov();
  process_set_error(code);
  cursor_set_busy(1);
  if (code != 0 && code != kErrAlreadyReported && !media_report_cut_short(code))
    report_error(code, "Unable to flatten the movie.");
  // Done only when the flattened copy was made.
  if (code == 0) batch_set_status(batch_find_entry(g_batch.curr_res_id), kStatusDone, 0);
  g_process.output_finished = 1;
  g_process.state = kProcessIdle;
  return code;
}

SInt16 process_still() {
  process_record& p = g_process;
  win_process_set_status("Processing still image...");
  perform_reset();
  p.single_frame = 1;
  for (pass_entry& e : p.passes) e = pass_entry{};
  p.pass_count = 1;
  p.pass_index = 0;
  p.pass_kind = p.passes[0].kind = g_batch.palette_round == 1 ? kPassPalette : kPassCompress;
  // The chain learns that it makes one frame: its palette is finished on that frame.
  process_share_job();
  // Whatever ends the job, the chain and the compressor it started are closed and
  // the source is put back as it was.
  auto wind_up = [] {
    compress_video_close();
    hooks().video_close();
    hooks().qt_swap_restore_inmov();
  };
  // The frame step passes its callees' codes up as they are; one that nobody
  // reported is told here, or the item would end in Error with nothing said.
  SInt16 code = process_still_get_frame();
  if (code != 0) code = code == kErrAlreadyReported ? code : fail(code, "Error processing video frame");
  if (code == 0 && g_batch.palette_round != 1) {
    if ((code = hooks().stills_write_reset()) != 0)
      code = fail(code, "Cannot create still image");
    else if ((code = compress_video_start(g_vid_cur_frame)) != 0)
      code = fail(code, "process_still: compress_video_start");
    else if ((code = comp_video_frame()) != 0)
      code = fail(code, "Cannot compress still image");
    else if ((code = hooks().stills_write(0)) != 0)
      code = fail(code, "Cannot write still image");
  }
  wind_up();
  if (code != 0) return code;
  // The one frame written is the whole pass: the Output window's bar shows it full.
  process_set_progress(1, 1, 0);
  hooks().win_out_draw_status();
  batch_set_status(batch_find_entry(g_batch.curr_res_id), kStatusDone, 0);
  // A still logs its ending like any other item.
  win_process_set_status("Compression complete.");
  batch_log("Compression complete.", 1);
  batch_item_finished(0);
  hooks().media_out_show_result();
  return 0;
}

SInt16 process_still_get_frame() {
  if (!hooks().has_visual()) return -1;
  uint32_t bytes = 0;
  if (SInt16 code = hooks().video_preflight(&bytes); code != 0) return code;
  if (SInt16 code = hooks().video_start(); code != 0) return code;
  if (!g_proc_setting.enhance_still() || media_in_kind() != 1) {
    if (SInt16 code = hooks().media_video_in_read_frame(g_vid_cur_frame, -9001, nullptr); code != 0)
      return code;
  } else if (SInt16 code = process_still_enhance(); code != 0) {
    return code;
  }
  perform_start(kPerfFilter);
  return hooks().vid_process_1frame_do();
}

SInt16 process_still_enhance() {
  win_process_set_status("Enhancing resolution...");
  Movie movie = g_qt_src.movie;
  if (!g_win_in.controller || !movie || !g_vid_cur_frame) return -1;
  const Rect r = gworld_get_rect(g_vid_cur_frame);
  gworld_accum sums{};
  if (gworld_accum_create(&sums, r.right - r.left, r.bottom - r.top, 0) != 0) return -1;
  TimeScale scale = 0;
  TimeValue t = MCGetCurrentTime(g_win_in.controller, &scale);
  g_time.in.timescale = scale;
  const OSType visual = VisualMediaCharacteristic;
  SInt16 code = 0;
  for (int n = 0; n < std::max<int>(1, g_proc_setting.enhance_count()) && code == 0; ++n) {
    code = hooks().media_video_in_read_frame(g_vid_cur_frame, t, nullptr);
    if (code == 0 && gworld_accum_add(&sums, g_vid_cur_frame) != 0) code = -1;
    TimeValue next = -1, step = 0;
    GetMovieNextInterestingTime(movie, nextTimeStep, 1, &visual, t, 0x10000, &next, &step);
    // Past the last frame the average keeps the frames it has.
    if (next < 0 || step <= 0 || t + step >= GetMovieDuration(movie)) break;
    t += step;
  }
  if (code == 0 && gworld_accum_average(&sums, g_vid_cur_frame) != 0) code = -1;
  gworld_accum_dispose(&sums);
  return code;
}
