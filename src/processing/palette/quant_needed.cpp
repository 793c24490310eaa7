// Whether the current setting asks for a palette shared across the batch. Kept apart
// from the quantizer so that callers asking it do not pull the quantizer in.
#include "processing/palette/quant.h"

#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"

bool quant_palette_needed() {
  bool video = g_settings_hooks.media_output_has_video ? g_settings_hooks.media_output_has_video()
                                                       : g_vid_job.output_has_video != 0;
  return video && g_curr_setting.video_depth() < 16 &&
         g_curr_setting.palette_shared() != 0;
}
