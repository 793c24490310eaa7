/*
 * Answers for the QuickTime output's optional finishing steps. A step whose setting is off returns
 * noErr without touching the movie; one that is asked for shows an error and returns kErrReported.
 * Only the poster time does real work, carried from the source movie to the output movie.
 */
#include "backends/quicktime/qt_media_gates.h"

#include <string>

#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"

namespace {
OSErr not_available(const char* what) {
  std::string text = std::string(what) + " is not available in this version of the program.";
  report_error(-1, text.c_str());
  return kErrReported;
}
}  // namespace

OSErr qt_media_create_hiq_track() {
  if (!setting_enabled(9, 4) || !(g_proc_setting.hiq_first() || g_proc_setting.hiq_last())) return noErr;
  return not_available("A high-quality first frame");
}

OSErr qt_media_hiq_frames() {
  if (!setting_enabled(9, 4) || !(g_proc_setting.hiq_first() || g_proc_setting.hiq_last())) return noErr;
  return not_available("A high-quality first frame");
}

OSErr qt_media_make_poster_movie() {
  if (!setting_enabled(1, 9)) return noErr;
  return not_available("The poster movie");
}

// A slot that is on but in a mode other than 2 passes as noErr.
OSErr qt_effects_add_track(Track, SInt16 slot) {
  if (!setting_enabled(4, 8) || !g_proc_setting.effect_slot_on(size_t(slot)) ||
      g_proc_setting.effect_slot_mode(size_t(slot)) != 2)
    return noErr;
  return not_available("A video effects track");
}

OSErr qt_media_set_out_poster_time() {
  Movie out = g_qt_out.movie, src = g_qt_src.movie;
  if (!out || !src) return noErr;
  TimeScale src_scale = GetMovieTimeScale(src);
  if (src_scale <= 0) return noErr;
  // Whole seconds of the source, as the poster time was picked on its controller.
  int64_t seconds = int64_t(g_proc_setting.poster_time()) / src_scale;
  // A poster time of 1500 at scale 600 is cut to 2 seconds, which becomes 2000 at an output scale
  // of 1000.
  SetMoviePosterTime(out, TimeValue(seconds * GetMovieTimeScale(out)));
  return GetMoviesError();
}
