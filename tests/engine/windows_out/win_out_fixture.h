// A fixed engine state for the Output window's tests: the job, its progress and
// times, the output's flags and the display size, all set by hand.
#pragma once

#include <cstring>

#include "engine/media.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/process_hooks.h"
#include "engine/windows/win_out.h"
#include "processing/audio/audio.h"
#include "processing/video/vid_job.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "support/qt_app.h"

namespace win_out_test {

inline bool g_video = true;

// Everything the window reads, back to an idle engine with nothing shown.
inline void clear_state() {
  // Text measurement brings up the window system: it must be the widgets' one.
  test_qt_app();
  process_hooks_reset();
  win_out_hooks_reset();
  g_process_hooks.out_video = []() -> Boolean { return g_video; };
  g_video = true;
  g_process = process_record{};
  g_process.state = kProcessIdle;
  g_progress = progress_record{};
  for (int i = 0; i < kPerfCategoryCount; ++i)
    std::strncpy(g_progress.categories[i].name, perform_category_name(SInt16(i)), kPerfNameSize - 1);
  g_time = time_record{};
  std::memset(&g_media, 0, sizeof g_media);
  g_vid_job = vid_job_info{};
  g_audio_job = audio_job_info{};
  set_curr_deflt();
  g_curr_setting.set_output_format(1);
  setting_copy_to_proc();
  g_prefs.out_show_frames = 1;
  g_prefs.out_show_progress = 0;
  g_prefs.out_show_rates = 0;
  g_prefs.out_show_timing = 0;
  g_prefs.minimize_preview = 0;
  g_prefs.panel_rate_units = 1;
  g_prefs.out_split = 50;
  g_vid_frame_done = 0;
  win_out_init();
}

// The display size of the output frames (height, width) as the window reads it.
inline void set_display(SInt16 height, SInt16 width) {
  panel_list_register_all();
  setting_set_enabled(3, 2, 1);
  g_vid_job.output_has_video = 1;
  g_curr_setting.set_size_mode(2);
  g_curr_setting.set_output_size(Point{height, width});
  g_proc_setting.set_size_mode(2);
  g_proc_setting.set_output_size(Point{height, width});
}

inline void set_format(UInt8 format) {
  g_curr_setting.set_output_format(format);
  g_proc_setting.set_output_format(format);
}

inline void set_passes(std::initializer_list<SInt16> kinds) {
  g_process.pass_count = SInt16(kinds.size());
  int i = 0;
  for (SInt16 k : kinds) g_process.passes[i++] = pass_entry{k, 0, 0};
}

// A QuickTime job 50 of 200 into its compression pass after a finished analysis
// pass: one minute of processing for 10 of the source's 40 seconds.
inline void running_job() {
  clear_state();
  set_display(120, 160);
  g_process.state = kProcessRunning;
  set_passes({kPassAnalysis, kPassCompress});
  g_process.passes[0] = pass_entry{kPassAnalysis, 100, 100};
  g_process.passes[1] = pass_entry{kPassCompress, 200, 50};
  g_process.pass_index = 1;
  g_process.pass_kind = kPassCompress;
  g_progress.total = 200;
  g_progress.done = 50;
  g_progress.categories[kPerfTotal].ticks = 3600;
  g_progress.video_bytes = 300000;
  g_progress.audio_bytes = 7200;
  g_progress.data_rate = 10240;
  g_time.movie_out_timescale = 600;
  g_time.movie_out_duration = 600 * 40;
  g_time.out.curr_time = 6000;
  win_out_layout(nullptr);
}

}  // namespace win_out_test
