// A video job of one frame shape for the benchmarks of the video chain: the default
// setting scaled to the output size with the given method, its buffers and its
// scaler made as video_start makes them.
#pragma once

#include <cstring>

#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"
#include "processing/video/vid_scale.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"

inline void bench_video_job(int sw, int sh, int dw, int dh, uint16_t method) {
  video_close();
  set_curr_deflt();
  panel_list_register_all();
  setting_set_enabled(3, 2, 1);
  g_curr_setting.set_output_format(9);
  g_curr_setting.set_video_depth(32);
  g_curr_setting.set_size_mode(2);
  g_curr_setting.set_output_size(Point{int16_t(dh), int16_t(dw)});
  g_curr_setting.set_scale_method(method);
  setting_copy_to_proc();
  g_vid_job = vid_job_info{};
  g_vid_job.video_active = 1;
  g_vid_job.output_has_video = 1;
  g_vid_job.src_size = Point{int16_t(sh), int16_t(sw)};
  vid_update_crop_rect();
  vid_alloc_buffers();
  Rect out{0, 0, int16_t(dh), int16_t(dw)};
  vid_scale_setup(g_vid_cur_frame, &out);
  g_vid_state = 1;
}

// The engine's part of a frame: the work frames as the reader leaves them, with the
// packed width x height A R G B `frame` read into the current one.
inline void bench_video_read(int w, int h, const uint8_t* frame) {
  Rect src{0, 0, int16_t(h), int16_t(w)};
  g_vid_cur_frame = g_vid_work_a;
  g_vid_other_frame = g_vid_work_b;
  gworld_set_rect(g_vid_work_a, &src);
  gworld_set_rect(g_vid_work_b, &src);
  gworld_pixels p;
  gworld_get_pixels(g_vid_cur_frame, &p);
  for (int y = 0; y < h; ++y)
    std::memcpy(p.base + size_t(y) * p.row_bytes, frame + size_t(y) * w * 4, size_t(w) * 4);
}
