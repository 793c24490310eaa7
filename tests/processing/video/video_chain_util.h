// A job for the video chain without the engine: the default setting with every
// panel off, a source of the given size and an output that carries video.
#pragma once

#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"

namespace vtest {

inline void job_setup(int src_width, int src_height, int out_width, int out_height) {
  video_close();
  vid_disp_buff(false);
  set_curr_deflt();
  panel_list_register_all();
  g_curr_setting.set_output_format(1);
  g_curr_setting.set_video_depth(32);
  g_curr_setting.set_size_mode(2);
  g_curr_setting.set_resolution_mode(1);
  g_curr_setting.set_output_size(Point{int16_t(out_height), int16_t(out_width)});
  g_curr_setting.set_track_mode_video(2);
  setting_set_enabled(2, 2, 1);
  setting_set_enabled(3, 2, 1);
  setting_set_enabled(5, 3, 1);  // the depth panel: the cases choose depths
  g_vid_job = vid_job_info{};
  g_vid_hooks = vid_hooks{};
  g_crop_rect = Rect{0, 0, 0, 0};  // the whole source, whatever an earlier job cropped
  g_vid_job.output_has_video = 1;
  g_vid_job.has_visual = 1;
  g_vid_job.has_video_track = 1;
  g_vid_job.src_size = Point{int16_t(src_height), int16_t(src_width)};
  g_vid_job.pass_kind = 4;
  g_prefs.minimize_preview = 1;
  g_vid_preview_open = 0;
  setting_copy_to_proc();
}

// Preflight and start on g_proc_setting (edit it after job_setup); 0 or the failure.
inline int16_t job_start() {
  uint32_t needed = 0;
  int16_t status = video_preflight(&needed);
  if (status != 0) return status;
  return video_start();
}

// The engine's part before each frame.
inline void job_frame_begin() {
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;
  Rect src;
  vid_get_src_rect(&src);
  gworld_set_rect(g_vid_work_a, &src);
  gworld_set_rect(g_vid_work_b, &src);
}

}  // namespace vtest

#include <string>
#include <vector>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/resources.h"
#include "shell/report.h"

namespace vtest {

// Collects what the program reports, with the application's error texts at hand.
class Reports {
 public:
  Reports() {
    shown_ = &texts;
    report_hooks h{};
    h.message_box = [](const char* text, const char*) { shown_->push_back(text); };
    h.beep = [](SInt16) {};
    report_set_hooks(&h);
    FSSpec app{};
    fspath_set(&app, std::string(BRIXEL_BIN_DIR) + "/brixel");
    ref_ = FSpOpenResFile(&app, fsRdPerm);
  }
  ~Reports() {
    if (ref_ > 0) CloseResFile(ref_);
    report_set_hooks(nullptr);
    shown_ = nullptr;
  }
  std::vector<std::string> texts;

 private:
  static inline std::vector<std::string>* shown_ = nullptr;
  SInt16 ref_ = -1;
};

}  // namespace vtest
