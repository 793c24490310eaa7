// Stand-ins for the filters of modules not yet in the program. They are weak, so a
// module's own definitions take their place as soon as it is linked in.
#include "processing/video/video_filters.h"

#include <algorithm>
#include <cstdio>

#include "processing/video/gworld.h"

#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/report.h"

#define PENDING __attribute__((weak))

namespace {

int16_t not_available(const char* filter) {
  char text[128];
  std::snprintf(text, sizeof text, "%s is not available in this version of the program.", filter);
  report_error(-1, text);
  return kErrAlreadyReported;
}

}  // namespace

bool vf_open(GWorldPtr frame, vf_frame* out, GWorldPtr area) {
  gworld_pixels p;
  if (!gworld_get_pixels(frame, &p) || p.depth != 32) return false;
  if (!area) area = frame;
  const Rect& port = frame->portRect;
  out->base = p.base;
  out->row_bytes = p.row_bytes;
  out->width = std::clamp<int>(gworld_get_width(area), 0, port.right - port.left);
  out->height = std::clamp<int>(gworld_get_height(area), 0, port.bottom - port.top);
  return true;
}



PENDING bool video_theads_active() { return setting_enabled(3, 10) && g_setting_smask; }
PENDING int16_t video_theads_setup() { return not_available("The static mask"); }
PENDING int16_t video_theads_apply_mask(GWorldPtr, GWorldPtr) {
  return not_available("The static mask");
}


