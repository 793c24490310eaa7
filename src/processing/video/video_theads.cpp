// The static mask.
#include "processing/video/video_theads.h"

#include "platform/toolbox/alias.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "shell/report.h"
#include "shell/trace.h"

// The panel alone is not enough: the alias handle of the mask picture must be there too.
bool video_theads_active() { return setting_enabled(3, 10) && g_setting_smask; }

int16_t video_theads_setup() {
  trace_msg("video_theads_setup");
  if (!video_theads_active() || !g_vid_static_frame) return -1;
  // Has to come before video_theads_load_mask, which places the picture by g_crop_rect.
  vid_update_crop_rect();
  OSErr status = g_vid_hooks.media_video_in_read_frame
                     ? g_vid_hooks.media_video_in_read_frame(g_vid_static_frame, 0, nullptr)
                     : OSErr(-1);
  if (status != noErr) {
    report_error_res(status, kErrTextMaskBackground);
    return kErrAlreadyReported;
  }
  int16_t loaded = video_theads_load_mask();
  if (loaded != 0) {
    report_error_res(loaded, kErrTextMaskLoad);
    return kErrAlreadyReported;
  }
  return 0;
}

// Makes a new mask frame the size of the current frame and draws the picture shifted by the crop
// offset. For a 640 by 480 source cropped at left 20, top 10, the target runs from -20, -10 to
// 620, 470, so source pixel 20, 10 lands on the frame's corner.
int16_t video_theads_load_mask() {
  if (!video_theads_active() || !g_vid_cur_frame) return -1;
  Rect r = gworld_get_rect(g_vid_cur_frame);
  trace_msg("video_theads_load_mask");
  AliasHandle alias = reinterpret_cast<AliasHandle>(g_setting_smask);
  FSSpec file;
  Boolean changed = false;
  OSErr status = ResolveAlias(nullptr, alias, &file, &changed);
  if (status != noErr) {
    report_error_res(status, kErrTextMaskAlias);
    return kErrAlreadyReported;
  }
  // The previous mask goes first, so loading again does not leak it.
  gworld_dispose(&g_vid_mask_frame);
  if (gworld_create(&g_vid_mask_frame, &r, 32, nullptr) != 0) {
    vid_disp_buff(false);
    report_error_res(-108, kErrTextMaskFrame);
    return kErrAlreadyReported;
  }
  // The picture covers the whole uncropped source, so that the part under the crop
  // window lands on the frame.
  Rect target{int16_t(-g_crop_rect.top), int16_t(-g_crop_rect.left),
              int16_t(g_vid_job.src_size.v - g_crop_rect.top),
              int16_t(g_vid_job.src_size.h - g_crop_rect.left)};
  return video_draw_file_with_grafimporter(alias, &g_vid_mask_frame, &target);
}

// The order matters: the frozen background fills the destination first, and the live frame is then
// blended over it through the mask. All three frames besides the destination must exist, else -1.
int16_t video_theads_apply_mask(GWorldPtr frame, GWorldPtr destination) {
  trace_msg("video_theads_apply_mask");
  if (!g_vid_static_frame || !frame || !destination || !g_vid_mask_frame) return -1;
  Rect r = gworld_get_rect(frame);
  // The destination and the background take the live frame's rectangle because the copy uses the
  // same rectangle on both sides.
  gworld_set_rect(destination, &r);
  gworld_set_rect(g_vid_static_frame, &r);  // the background is copied R to R
  trace_msg("THead:CopyMask1");
  OSErr status = video_copybits_same_rect(g_vid_static_frame, destination);
  if (status != noErr) return status;
  trace_msg("THead:CopyMask2");
  return gworld_blend_masked(frame, destination, g_vid_mask_frame);
}
