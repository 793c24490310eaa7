// Finishing an AVI job: its final name, or the rebuild of a job that copies a
// track from the source by the QuickTime-to-AVI conversion.
#include "backends/avi/avi_media.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backends/avi/avi_convert.h"
#include "backends/quicktime/qt_media.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/companion/avi_lib.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/osutils.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"

namespace {

const setting_record& S() { return g_proc_setting; }
bool asf_job() { return g_curr_setting.output_format() == 8; }

// Gives the finished file at g_media.out_spec its final name (its stopped name
// while the item is stopped); a failed job's file is removed instead.
OSErr take_final_name() {
  if (process_get_error() != 0 && !process_is_suspending()) {
    FSpDelete(&g_media.out_spec);
    return 0;
  }
  return media_cl_rename();
}

void set_progress(int32_t total, int32_t done, uint8_t redraw) { process_set_progress(total, done, redraw); }

OSErr convert(Movie sound, Movie video) {
  process_record& p = g_process;
  if (p.pass_count > 0) p.pass_index = SInt16(p.pass_count - 1);
  process_set_progress(1000, 0, 0);
  FSSpec copy = g_media.out_spec;
  if (OSErr err = media_out_make_spec(&copy, kOutWork)) return err;
  perform_start(kPerfWrite);
  p.timing = 1;
  avi_convert_set_progress_proc(set_progress);
  std::string why;
  OSErr err = avi_convert_movies(sound, video, &copy, SInt16(S().avi_convert_option()),
                                 g_curr_setting.audio_codec() == FOUR_CC("ima4"), &why);
  // The converter's own words say what stopped it (the user's answer, a bad
  // source); the engine's "closing" message alone would hide them.
  if (err) {
    report_error(err, why.c_str());
    err = kErrAlreadyReported;
  }
  avi_convert_set_progress_proc(nullptr);
  perform_stop();
  p.timing = 0;
  g_progress.categories[kPerfTotal].ticks = SInt32(TickCount() - g_progress.start_tick);
  if (err) return err;
  process_set_progress(1000, 1000, 1);
  g_media.out_spec = copy;
  return 0;
}

}  // namespace

OSErr avi_media_out_finish() {
  trace_scope trace("avi_media_out_finish");
  SInt32 r = AVI_media_out_finish(0);
  if (avi_second_stream(r)) AVI_media_out_finish(1);
  win_process_set_status("Cleaning up");
  const setting_record& s = S();
  const bool a = setting_enabled(2, 15) && g_media.has_sound_info;
  const bool v = setting_enabled(2, 12) && g_media.has_video;
  bool convert_needed = (a && s.track_mode_audio() == 1) || (v && s.track_mode_video() == 1);
  if (asf_job() && s.track_mode_audio() == 1 && s.track_mode_video() == 1) convert_needed = false;
  if (!convert_needed) return asf_job() ? OSErr(0) : take_final_name();
  if (process_get_error() != 0) {
    // A job that did not finish is not rebuilt; its partial file goes.
    if (!asf_job()) FSpDelete(&g_media.out_spec);
    return 0;
  }
  Movie processed = nullptr;
  FSSpec processed_spec = g_media.out_spec;
  if ((a && s.track_mode_audio() == 2) || (v && s.track_mode_video() == 2)) {
    if (OSErr err = qt_media_open_movie(&processed_spec, &processed)) {
      FSpDelete(&processed_spec);
      return err;
    }
  } else {
    DeleteMovieFile(&g_media.out_spec);
  }
  Movie sound = a ? (s.track_mode_audio() == 1 ? g_qt_src.movie : processed) : nullptr;
  Movie video = v ? (s.track_mode_video() == 1 ? g_qt_src.movie : processed) : nullptr;
  OSErr err = convert(sound, video);
  if (processed) {
    DisposeMovie(processed);
    DeleteMovieFile(&processed_spec);
    FSpDelete(&processed_spec);
  }
  if (!err) err = take_final_name();
  trace_msg("avi_media_out_finish exit");
  return err;
}

