#include "backends/other/still_in.h"

#include <cstring>

#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/report.h"

still_in_state g_still_in{};

void still_init() { std::memset(&g_still_in, 0, sizeof g_still_in); }

OSErr still_preflight() {
  if (!g_media.has_visual) {
    report_error(-1,
                 "The setting specifies a still image, but the source media does not contain an "
                 "image or video.");
    return -999;
  }
  for (uint8_t panel = 1; panel <= 4; ++panel) setting_set_enabled(9, panel, 0);
  switch (g_curr_setting.output_format()) {
    case 101:
      g_proc_setting.set_video_codec(FOUR_CC("jpeg"));
      g_proc_setting.set_video_codec_maker(FOUR_CC("appl"));
      g_proc_setting.set_comp_mode(1);
      g_proc_setting.set_comp_submode(1);
      break;
    case 102: g_proc_setting.set_video_depth(8); break;
    default: break;
  }
  return 0;
}

OSErr still_in_open(const FSSpec* file) {
  still_in_dispose();
  g_media.in_spec = *file;
  if (!g_gworld_importer.open) return kNoImporterErr;
  void* importer = nullptr;
  OSErr err = g_gworld_importer.open(file, &importer);
  if (err == kNoImporterErr) return err;
  if (err || !importer) {
    report_error(err ? err : -1, "Unable to open file; image format not recognized");
    return -999;
  }
  g_still_in.importer = importer;
  Rect b{};
  if ((err = g_gworld_importer.natural_bounds(importer, &b))) return err;
  g_still_in.bounds = b;
  g_media.src_height = SInt16(b.bottom - b.top);
  g_media.src_width = SInt16(b.right - b.left);
  g_time.movie_in_timescale = 600;
  g_time.movie_in_duration = 1;
  g_media.has_visual = g_media.has_video = 1;
  Rect local{0, 0, g_media.src_height, g_media.src_width};
  if ((err = gworld_create(&g_still_in.image, &local, 32, nullptr))) return err;
  return g_gworld_importer.draw(importer, g_still_in.image, &local);
}

OSErr still_copybits_scaled(GWorldPtr frame) {
  if (!g_still_in.image || !frame) return -1;
  const Rect saved = gworld_get_rect(g_still_in.image);
  Rect crop = media_clip_crop(g_crop_rect, g_media.src_height, g_media.src_width);
  gworld_set_rect(g_still_in.image, &crop);
  const OSErr err = video_copybits_scaled(g_still_in.image, frame);
  gworld_set_rect(g_still_in.image, &saved);
  return err;
}

OSErr still_in_dispose() {
  if (g_still_in.image) {
    gworld_forget_rect(g_still_in.image);
    gworld_dispose(&g_still_in.image);
  }
  if (g_still_in.importer && g_gworld_importer.close) g_gworld_importer.close(g_still_in.importer);
  std::memset(&g_still_in, 0, sizeof g_still_in);
  return 0;
}
