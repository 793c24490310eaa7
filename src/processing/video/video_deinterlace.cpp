// Deinterlace: the chain's entry points.
#include "processing/video/video_deinterlace.h"

#include "processing/video/itelecine.h"
#include "processing/video/vid_scale.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/trace.h"

namespace {

// The mode when the job deinterlaces, else 0.
uint8_t active_mode() {
  if (!g_vid_job.video_active || !setting_enabled(3, 5)) return 0;
  return g_proc_setting.deinterlace_mode();
}

}  // namespace

// Mode 4 counts as active here although v_deinterlace_frame leaves its frames alone; its work is
// started and ended through it_create and it_dispose.
bool video_deinterlace_active() {
  const uint8_t mode = active_mode();
  return mode >= 1 && mode <= 4;
}

int16_t video_deinterlace_start() { return active_mode() == 4 ? it_create() : 0; }

int16_t video_deinterlace_close() { return active_mode() == 4 ? it_dispose() : 0; }

// Modes 1 to 3 filter from g_vid_cur_frame into g_vid_other_frame, and the swap then makes the
// result current. Modes 0 and 4 return before the swap, which would otherwise bring forward a
// frame that no filter wrote.
int16_t v_deinterlace_frame() {
  uint8_t mode = active_mode();
  if (mode == 1) {
    video_filter_deinterlace_blend(g_vid_cur_frame, g_vid_other_frame);
  } else if (mode == 2 || mode == 3) {
    if (g_vid_field_halved)
      vfd_rem_half(g_vid_cur_frame, g_vid_other_frame, mode == 3);
    else
      video_filter_deinterlace_remove(g_vid_cur_frame, g_vid_other_frame, mode == 3);
  } else {
    return 0;
  }
  vid_swap_frames();
  return 0;
}

