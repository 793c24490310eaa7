// Video fades.
#include "processing/video/video_fade.h"

#include <algorithm>

#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "shell/trace.h"

uint8_t g_vfade_hq_first_frame = 0;
uint8_t g_vfade_hq_last_frame = 0;
bool (*g_vfade_export_is_mpeg)(const setting_record* setting) = nullptr;

// The high-quality flags win over the clock, and a fade in wins over a fade out where the two
// overlap. Fade lengths are ten-thousandths of a second: 20000 at a timescale of 600 ends the fade
// in at 1200, so a frame at time 300 returns 0.25.
float video_fade_percent(int16_t* kind) {
  trace_msg("video_fade_percent");
  const setting_record& s = g_proc_setting;
  const vid_job_info& j = g_vid_job;
  int32_t in_secs = s.vfade_in_secs(), out_secs = s.vfade_out_secs();
  if (g_vfade_hq_first_frame) {
    *kind = in_secs > 0 ? 1 : 0;
    return in_secs > 0 ? 0.0f : 1.0f;
  }
  if (g_vfade_hq_last_frame) {
    *kind = out_secs > 0 ? 2 : 0;
    return out_secs > 0 ? 0.0f : 1.0f;
  }
  double scale = j.movie_out_timescale;
  if (in_secs > 0) {
    double end = double(int64_t(in_secs / 10000.0 * scale));
    if (double(j.out_curr_time) < end) {
      *kind = 1;
      return float(j.out_curr_time / end);
    }
  }
  if (out_secs > 0) {
    // The last frame starts before the movie's end, so the ramp alone would stop short of 0 there.
    if (vid_is_last_frame()) {
      *kind = 2;
      return 0.0f;
    }
    double length = out_secs / 10000.0 * scale;
    double start = double(int64_t(j.movie_out_duration - length));
    // Only the start moves, not the length, so the ramp reaches 0 early and then turns negative.
    if (g_vfade_export_is_mpeg && g_vfade_export_is_mpeg(&s))
      start = double(int64_t(start - 0.2 * scale));
    if (double(j.out_curr_time) > start) {
      *kind = 2;
      return float(1.0 - (j.out_curr_time - start) / length);
    }
  }
  *kind = 0;
  return 1.0f;
}

int16_t video_fade_frame(GWorldPtr frame) {
  if (g_vid_preview_open) return 0;
  int16_t kind = 0;
  float fraction = video_fade_percent(&kind);
  // Past the end of a fade (the MPEG fade-out's last 0.2 s) the fraction falls below
  // 0: those frames show the pure colour rather than channels that wrap.
  int32_t p = int32_t(std::clamp(fraction * 4096.0f, 0.0f, 4096.0f));
  // 4096 stands for 1.0, so an untouched frame leaves before its pixels are opened.
  if (p >= 4096) return 0;
  vf_frame f;
  if (!vf_open(frame, &f)) return 0;
  trace_msg("video_fade_frame");
  const setting_record& s = g_proc_setting;
  int16_t colour_kind = kind == 1 ? s.vfade_in_kind() : s.vfade_out_kind();
  RGBColor colour = kind == 1 ? s.vfade_in_color() : s.vfade_out_color();
  // The colour's share is what the picture's share leaves. With p = 1024 a white term is 255 - 63
  // = 192 and a channel of 200 contributes 50, giving 242; a channel of 255 gives exactly 255, so
  // the sum fits a byte.
  auto term = [&](int32_t c) { return c - (p * c >> 12); };
  int32_t add[3] = {0, 0, 0};
  switch (colour_kind) {
    case 2: add[0] = add[1] = add[2] = term(255); break;
    case 3: add[0] = add[1] = add[2] = term(192); break;
    case 4:
      add[0] = term(colour.red / 256);
      add[1] = term(colour.green / 256);
      add[2] = term(colour.blue / 256);
      break;
    // Other kinds keep add at 0, which fades to or from black.
    default: break;
  }
  for (int y = 0; y < f.height; ++y) {
    uint8_t* px = f.row(y);
    for (int x = 0; x < f.width; ++x, px += 4)
      for (int k = 0; k < 3; ++k) px[k + 1] = uint8_t((px[k + 1] * p >> 12) + add[k]);
  }
  return 0;
}
