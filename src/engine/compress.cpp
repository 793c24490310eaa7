/*
 * Routes each stage of a compression job (preflight, start, frame or second, close) to the codec
 * hooks for the working output format. A preflight comes first: it turns a size limit into a video
 * data rate and adds up the bytes the stages ask for. The start, frame and close calls then choose
 * their hook by the same format number, so a format added to one switch usually needs adding to
 * the others. Video failures are reported here and come back as `kErrAlreadyReported`, while audio
 * errors are passed up as they are. The frame step also keeps the progress statistics.
 */
#include "engine/compress.h"

#include <cmath>
#include <cstdio>

#include "engine/media.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "shell/util/dec4.h"

namespace {

const process_hooks& hooks() { return g_process_hooks; }
SInt16 format() { return process_working_format(); }

SInt16 fail(SInt16 code, const char* message) {
  report_error(code, message);
  return kErrAlreadyReported;
}

// Format 102 is left out because it has its own frame and free hooks.
bool is_qt_still(SInt16 f) { return f == 101 || f == 104 || f == 105 || f == 106; }

}  // namespace

void compress_init() {
  hooks().qt_codec_init();
  hooks().comp_RM_init();
}

void compress_shutdown() {
  hooks().qt_codec_term();
  hooks().comp_RM_shutdown();
}

OSErr compress_rm_open() { return format() == 2 ? hooks().comp_RM_open() : OSErr(0); }
OSErr compress_rm_close() { return format() == 2 ? hooks().comp_RM_close() : OSErr(0); }

OSErr compress_audio_preflight(SInt32* bytes) {
  // Runs before the audio preflight settles whether this job writes sound, so it
  // asks what that will be: the flag still holds the previous job's answer.
  if (!hooks().audio_planned()) return 0;
  switch (format()) {
    case 1:
    case 201: return hooks().qt_acompress_preflight(bytes);
    case 2: hooks().comp_RM_audio_preflight(bytes); return 0;  // its answer is not used
    default: return 0;
  }
}

// Relies on `process_out_audio`, which is settled by now, unlike in the preflight. Formats without
// a case do nothing and succeed.
OSErr compress_audio_start() {
  if (!process_out_audio()) return 0;
  switch (format()) {
    case 1:
    case 201: return hooks().qt_acompress_start();
    case 2: return hooks().comp_RM_audio_start();
    case 9: return hooks().avi_acompress_setup();
    default: return 0;
  }
}

OSErr compress_audio_1sec() {
  if (!process_out_audio()) return 0;
  switch (format()) {
    case 1:
    case 201: return hooks().audio_convert();
    case 2: return hooks().comp_realaudio();
    case 9: return hooks().avi_acompress_compress();
    default: return 0;
  }
}

OSErr compress_audio_close() {
  if (!process_out_audio()) return 0;
  switch (format()) {
    case 1:
    // The hook is told whether the job has gone without an error so far.
    case 201: return hooks().qt_acompress_close(process_get_error() == 0);
    case 2: return hooks().comp_RM_audio_close();
    case 9: hooks().avi_acompress_close(); return 0;
    default: return 0;
  }
}

OSErr compress_video_start(GWorldPtr frame) {
  // Reset before the test for video, so a job without video also starts from 0.
  g_progress.done = 0;
  if (!process_out_video()) return 0;
  SInt16 f = format();
  OSErr code = 0;
  if (f == 1 || is_qt_still(f))
    code = hooks().qt_vcompress_setup(frame);
  else if (f == 2)
    code = hooks().comp_RM_video_start(frame);
  else if (f == 9)
    code = hooks().avi_vcompress_setup(frame);
  if (code != 0) return fail(code, "Unable to setup video compression");
  return 0;
}

OSErr comp_video_frame() {
  if (!process_out_video()) return 0;
  SInt16 f = format();
  const bool sequence = f == 1 || f == 101 || f == 104 || f == 105;
  // The Output window's after part of the last step, if its redraw left it owed, is
  // drawn before this frame's compressor writes the next picture; it is the window's
  // time. Our own movie's sequence draws it later, just before it decodes the next.
  if (!sequence) {
    perform_start(kPerfDisplay);
    hooks().win_out_draw_owed();
  }
  perform_start(kPerfCompress);
  double fps = double(dec4_to_float(g_proc_setting.video_frame_rate()));
  SInt32 scale = g_time.out.timescale;
  // A frame's length in timescale units, rounded down: at 600 units and 29.97 frames a second, 20.
  // A rate of 0 would divide by zero and takes 1/99 second instead, here 6 units. The next line
  // keeps it at 1 or more, as at 600 units and 1000 frames a second.
  SInt32 d = fps == 0 ? scale / 99 : SInt32(std::floor(double(scale) / fps));
  g_time.out.frame_duration = d < 1 ? 1 : d;
  g_vid_job.last_frame_size = 0;
  SInt32 bytes = 0;
  OSErr code = 0;
  if (sequence)
    code = hooks().qt_vcompress_sequence_frame(&bytes);
  else if (f == 2)
    code = hooks().comp_RM_video_frame();
  else if (f == 9)
    code = hooks().avi_vcompress_sequence_frame(&bytes);
  else if (f == 102)
    code = hooks().gif_frame_encode();
  // Only after a successful frame, so a failed one leaves the totals as they were.
  if (code == 0 && (f == 1 || f == 8 || f == 9)) {
    progress_record& p = g_progress;
    SInt32 second = comp_last_second_bytes();
    if (second > p.peak_second_bytes) p.peak_second_bytes = second;
    p.last_frame_bytes = bytes;
    p.video_bytes += bytes;
    p.last_key = hooks().qt_vcompress_diff_frame() ? 0 : 1;
    double frame_secs = g_time.out.timescale > 0 ? double(g_time.out.frame_duration) / g_time.out.timescale : 0;
    double part = p.total > 0 ? double(p.done) / p.total : 0;
    double movie_secs = g_time.movie_out_timescale > 0
                            ? double(g_time.movie_out_duration) / g_time.movie_out_timescale
                            : 0;
    // Output time so far: the share of the movie done plus this frame's own length, which keeps
    // the divisor above 0 while `done` is still 0. Halfway through a 10 second movie with frames
    // of 0.1 second it is 5.1 seconds, so 510,000 bytes give about 100,000 a second.
    double elapsed = frame_secs + part * movie_secs;
    p.data_rate = elapsed > 0 ? SInt32((double(p.video_bytes) + p.audio_bytes) / elapsed) : 0;
  }
  // Ends the compression timing before the error test, so a failed frame is not timed on into what
  // follows.
  perform_start(kPerfOther);
  if (code != 0) return fail(code, "Unable to compress video frame");
  return 0;
}

OSErr compress_video_close() {
  // The last step's after part, before the decompression ends (a suspension has drawn
  // it before it gave the frames back).
  hooks().win_out_draw_owed();
  SInt16 f = format();
  OSErr code = 0;
  if (f == 1 || is_qt_still(f))
    code = hooks().qt_vcompress_teardown();
  else if (f == 2)
    code = hooks().comp_RM_video_close();
  else if (f == 9)
    code = hooks().avi_vcompress_teardown();
  else if (f == 102)
    hooks().gif_data_free();
  if (code != 0) return fail(code, "Unable to close video compression");
  return 0;
}

// `bytes` grows stage by stage, so after an error it holds only a partial sum. The data rate and
// codec are set in `g_proc_setting` before the hooks that follow run.
OSErr comp_preflight(SInt32* bytes) {
  double secs = g_time.movie_in_timescale > 0
                    ? double(g_time.movie_in_duration) / g_time.movie_in_timescale
                    : 0;
  hooks().media_update_format_info();
  *bytes = 0;
  double audio = std::floor(double(audio_calc_datarate_out(&g_proc_setting)) * secs);
  UInt8 unit = g_curr_setting.size_limit_unit();
  if (unit == 2 || unit == 3) {
    // The limit is in kilobytes for unit 2 and megabytes for unit 3. With 2 megabytes, 60 seconds
    // and sound at 8,000 bytes a second, 2,097,152 - 480,000 leaves 1,617,152 bytes, a video rate
    // of 26,952. The limit is read from `g_curr_setting`, which is not changed, so each preflight
    // works it out afresh.
    double limit = double(g_curr_setting.size_limit()) * (unit == 2 ? 1024.0 : 1048576.0);
    if (limit - audio <= 0)
      return fail(-1, "The audio track alone will be bigger than you've requested for the entire movie.");
    // Without a duration there is no rate to spread the limit over.
    if (secs > 0) g_proc_setting.set_video_data_rate(UInt32(std::floor((limit - audio) / secs)));
  }
  g_proc_setting.set_size_limit_unit(1);
  SInt16 f = format();
  if (f == 6) {
    SInt32 n = 0;
    if (OSErr code = hooks().qt_export_preflight(&n); code != 0) return code;
    *bytes += n;
  } else if (f == 101) {
    g_proc_setting.set_video_codec(FOUR_CC("jpeg"));
    g_proc_setting.set_video_codec_maker(FOUR_CC("appl"));
  }
  SInt32 n = 0;
  if (OSErr code = compress_audio_preflight(&n); code != 0) return code;
  *bytes += n;
  uint32_t u = 0;
  if (OSErr code = hooks().audio_preflight(&u); code != 0) return code;
  *bytes += SInt32(u);
  u = 0;
  if (OSErr code = hooks().video_preflight(&u); code != 0) return code;
  // Copied only after the video preflight has succeeded; an earlier return leaves the previous
  // value.
  g_process.palette_pass = g_vid_job.palette_pass;
  *bytes += SInt32(u);
  n = 0;
  if (OSErr code = comp_vid_preflight(&n); code != 0) return code;
  *bytes += n;
  return 0;
}

OSErr comp_vid_preflight(SInt32* bytes) {
  if (!process_out_video()) return 0;
  SInt16 m = comp_size_multiple(g_proc_setting);
  Point size{};
  vid_get_stored_size(&g_proc_setting, &size);
  // With a multiple of 4, 322x240 raises the question because 322 leaves 2. Answering no stops the
  // job without a further message, since the user has already seen one.
  if (m > 1 && (size.h % m != 0 || size.v % m != 0)) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "The size you have selected (%dx%d) isn't a multiple of %d in both dimensions.  "
                  "This may cause problems with the selected codec.  Continue?",
                  int(size.h), int(size.v), int(m));
    if (!alert_yes_no(text)) return kErrAlreadyReported;
  }
  SInt16 f = format();
  if (f == 1) return hooks().qt_cdcs_vid_preflight(bytes);
  if (f == 9) return hooks().avi_codecs_video_preflight(bytes);
  return 0;
}

// The step both dimensions should be divisible by; 1 means that any size will do.
SInt16 comp_size_multiple(const setting_record& s) {
  SInt16 f = s.output_format();
  OSType codec = s.video_codec();
  if (f == 1 && (codec == FOUR_CC("IV32") || codec == FOUR_CC("UCOD") || codec == FOUR_CC("cvid")))
    return 4;
  if (f == 2) return 4;
  return 1;
}

Boolean comp_needs_analysis() {
  return format() == 1 && setting_enabled(5, 18) && g_proc_setting.comp_mode() == 4 &&
         process_out_video();
}

// The same three formats for which `comp_video_frame` keeps statistics; it uses this value for the
// peak second.
SInt32 comp_last_second_bytes() {
  SInt16 f = format();
  return (f == 1 || f == 8 || f == 9) ? hooks().qt_vcompress_last_second_bytes() : 0;
}

// Formats 2 and 102 always answer 0, as does a job without video.
Boolean comp_after_pending() {
  SInt16 f = format();
  if (!process_out_video()) return 0;
  if (f == 1 || f == 9 || f == 101 || f == 104 || f == 105 || f == 106)
    return hooks().qt_decompress_pending();
  return 0;
}
