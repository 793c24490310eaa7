// Frame sizes and the crop rectangle.
#include "processing/video/vid_size.h"

#include <cmath>

#include "processing/video/vid_job.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/trace.h"

// Starts empty, and vid_get_src_rect answers the whole source for its zero edges.
Rect g_crop_rect = {0, 0, 0, 0};

namespace {

constexpr uint8_t kFormatQuickTime = 1;

Rect rect_of(Point size) { return Rect{0, 0, size.v, size.h}; }

Rect full_source() { return rect_of(g_vid_job.src_size); }

// Scales one edge and rounds it up to a multiple of 4: 250 at 0.5 gives 31.25 + 0.99, cut to 32,
// so 128, while 240 at 0.75 gives 45.99, cut to 45, so exactly 180.
int16_t reduce(int16_t d, float factor) {
  return int16_t(int32_t(double(d) * double(factor) * 0.25 + 0.99) * 4);
}

}  // namespace

// The movie size wins when there is a controller; the setting's size mode counts only while its
// switch is on and the output has video; otherwise the crop's own size is the answer.
void vid_get_display_size(const setting_record* setting, Point* out) {
  if (g_vid_job.out_has_controller) {
    *out = g_vid_job.out_movie_size;
  } else if (setting_enabled(3, 2) && g_vid_job.output_has_video) {
    *out = setting->size_mode() == 2 ? setting->output_size() : g_vid_job.src_size;
  } else {
    *out = Point{int16_t(g_crop_rect.bottom - g_crop_rect.top),
                 int16_t(g_crop_rect.right - g_crop_rect.left)};
  }
}

void vid_get_display_rect(const setting_record* setting, Rect* out) {
  Point size;
  vid_get_display_size(setting, &size);
  *out = rect_of(size);
}

void vid_get_stored_size(const setting_record* setting, Point* out) {
  vid_get_display_size(setting, out);
  if (setting->output_format() != kFormatQuickTime) return;
  float factor;
  switch (setting->resolution_mode()) {
    case 1: return;
    case 4: *out = setting->stored_size(); return;
    case 2: factor = 0.75f; break;
    case 3: factor = 0.5f; break;
    // Full size still goes through reduce, so a width of 250 is stored as 252; of the modes, only
    // 1 and 4 skip the rounding.
    default: factor = 1.0f; break;
  }
  *out = Point{reduce(out->v, factor), reduce(out->h, factor)};
}

void vid_get_stored_rect(const setting_record* setting, Rect* out) {
  Point size;
  vid_get_stored_size(setting, &size);
  *out = rect_of(size);
}

int16_t vid_fit_size_to_area(Point source, Point target, Point* out) {
  g_curr_setting.set_size_mode(2);
  *out = target;
  if (g_vid_job.video_active && target.v > 0 && target.h > 0) {
    double source_area = double(source.v) * double(source.h);
    // The ratio comes from the square roots of the areas: 1920 x 1080 into 640 x 480 gives about
    // 554.3 / 1440 = 0.385, so 739 x 415, cut below to 736 x 412. An empty source keeps ratio 1,
    // which avoids a division by zero.
    float r = 1.0f;
    if (source_area > 0)
      r = float(std::sqrt(double(target.v) * double(target.h)) / std::sqrt(source_area));
    if (r > 1.0f) r = 1.0f;
    out->h = int16_t(int32_t(float(source.h) * r));
    out->v = int16_t(int32_t(float(source.v) * r));
  }
  // Rounds down, also when the target was taken unchanged; an edge under 4 becomes 0.
  out->h = int16_t(out->h / 4 * 4);
  out->v = int16_t(out->v / 4 * 4);
  return 0;
}

Rect vid_crop_from_margins(Rect margins, Point size) {
  return Rect{margins.top, margins.left, int16_t(size.v - margins.bottom),
              int16_t(size.h - margins.right)};
}

// Equal edges pass if they are above 0, so an empty crop can be valid.
bool vid_crop_valid(const Rect& c, Point size) {
  return c.left >= 0 && c.left <= c.right && c.right > 0 && c.right <= size.h && c.top >= 0 &&
         c.top <= c.bottom && c.bottom > 0 && c.bottom <= size.v;
}

void vid_update_crop_rect() {
  // Without a Source window the crop stays what the source's open made of it.
  if (!g_vid_job.source_window_open) return;
  bool settings_visible = g_vid_hooks.win_set_visible && g_vid_hooks.win_set_visible();
  // This path returns before the win_in_eoc hook, which runs only after a crop was worked out from
  // the setting.
  if ((!settings_visible && !g_vid_job.item_has_setting_name) || !setting_enabled(3, 1)) {
    g_crop_rect = full_source();
    return;
  }
  Rect crop = g_curr_setting.crop_mode() == 1
                  ? g_vid_job.manual_crop
                  : vid_crop_from_margins(g_curr_setting.crop_rect(), g_vid_job.src_size);
  // A crop reaching outside the source is dropped whole, not trimmed.
  g_crop_rect = vid_crop_valid(crop, g_vid_job.src_size) ? crop : full_source();
  if (g_vid_hooks.win_in_eoc) g_vid_hooks.win_in_eoc();
}

void vid_get_src_rect(Rect* out) {
  trace_msg("vid_get_src_rect");
  Rect r = g_crop_rect;
  int16_t w = int16_t(r.right - r.left), h = int16_t(r.bottom - r.top);
  r = Rect{0, 0, h, w};
  if (r.right == 0 || r.right > g_vid_job.src_size.h) r.right = g_vid_job.src_size.h;
  if (r.bottom == 0 || r.bottom > g_vid_job.src_size.v) r.bottom = g_vid_job.src_size.v;
  *out = r;
}
