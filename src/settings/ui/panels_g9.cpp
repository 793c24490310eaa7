// Panel group 9 of the Advanced Settings window: video and audio fades, holding
// the first and last frames, high-quality first and last frames, and the URL link
// of QuickTime movie output. Times are dec4 seconds.
#include <algorithm>
#include <cstring>

#include "engine/media.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set_panels.h"
#include "shell/winlayer/control.h"

namespace {

setting_record& S() { return g_curr_setting; }
bool on(SInt16 panel) { return setting_enabled(9, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}

// Fade and hold times: up to an hour. Longer ones are held to it; a time of 0 or
// less (also a field being retyped) keeps the stored time.
constexpr double kMaxSecs = 3600.0;

void set_secs(SInt16 panel, SInt16 item, dec4 value) {
  const SInt16 i = ctl(panel, item);
  control_set_text_range(i, -1e9, kMaxSecs);
  control_set_text_fixed(i, value);
}

// The field's time, or false when it holds none that can be kept.
bool read_secs(SInt16 panel, SInt16 item, dec4* value) {
  dec4 v = 0;
  if (control_get_text_fixed(ctl(panel, item), &v) != 0 || v <= 0) return false;
  *value = v;
  return true;
}

// Whether the output carries video and audio, as the output format judges it.
struct carries {
  bool video, audio;
};
carries output_carries() {
  const setting_record& s = S();
  switch (s.output_format()) {
    case 1: return {bool(g_media.fmt_video), (s.track_mode_audio() & 2) != 0 && setting_enabled(2, 3)};
    case 2: {
      const bool five = s.rm_player_level() >= 5;
      return {five && (s.rm_stream_flags() & 2) != 0, !(five && (s.rm_stream_flags() & 1) == 0)};
    }
    default: return {true, true};
  }
}

void update_fades(SInt16 panel, bool applies) {
  win_set_panel_set_shown(panel, applies ? 1 : 0);
  const bool items = applies && on(panel);
  if (panel == 1) {
    if (items) {
      control_set_value(ctl(1, 1), S().vfade_in());
      control_set_value(ctl(1, 2), S().vfade_out());
      control_set_value(ctl(1, 4), S().vfade_in_kind());
      control_set_value(ctl(1, 8), S().vfade_out_kind());
      set_secs(1, 5, S().vfade_in_secs());
      set_secs(1, 9, S().vfade_out_secs());
    }
    show(1, 1, 2, items);
    show(1, 3, 6, items && S().vfade_in());
    show(1, 7, 10, items && S().vfade_out());
    return;
  }
  // Audio fades (2) and held frames (3) share one layout.
  const bool first = panel == 2 ? S().afade_in() : S().hold_first();
  const bool last = panel == 2 ? S().afade_out() : S().hold_last();
  if (items) {
    control_set_value(ctl(panel, 1), first);
    control_set_value(ctl(panel, 2), last);
    set_secs(panel, 3, panel == 2 ? S().afade_in_secs() : S().hold_first_secs());
    set_secs(panel, 5, panel == 2 ? S().afade_out_secs() : S().hold_last_secs());
  }
  show(panel, 1, 2, items);
  show(panel, 3, 4, items && first);
  show(panel, 5, 6, items && last);
}

}  // namespace

void panel_other_update(SInt16 panel) {
  const carries c = output_carries();
  const bool movie = S().output_format() == 1 && c.video;
  switch (panel) {
    case 1: update_fades(1, g_media.fmt_video && c.video); break;
    case 2: update_fades(2, g_media.fmt_audio && c.audio); break;
    case 3: update_fades(3, movie); break;
    case 4: {
      win_set_panel_set_shown(4, movie ? 1 : 0);
      const bool items = movie && on(4);
      if (items) {
        control_set_value(ctl(4, 1), S().hiq_first());
        control_set_value(ctl(4, 2), S().hiq_last());
        control_set_value(ctl(4, 3), SInt16(S().hiq_quality() & 0xFFFF));
        control_set_value(ctl(4, 5), S().hiq_track());
      }
      show(4, 1, 2, items);
      show(4, 5, 5, items);
      show(4, 3, 4, items && S().hiq_track() == 2);
      break;
    }
    case 5:
      win_set_panel_set_shown(5, movie ? 1 : 0);
      if (movie && on(5)) control_set_text(ctl(5, 1), S().url_link().c_str());
      show(5, 1, 1, movie && on(5));
      break;
    default: break;
  }
}

void panel_other_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel, item;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  const UInt8 flag = value ? 1 : 0;
  dec4 secs = 0;
  bool resize = false;
  switch (panel * 100 + item) {
    case 101: S().set_vfade_in(flag); resize = true; break;
    case 102: S().set_vfade_out(flag); resize = true; break;
    case 104:
    case 108: {
      const bool in = item == 4;
      if (value < 1 || value > 4) break;
      if (in) S().set_vfade_in_kind(SInt16(value));
      else S().set_vfade_out_kind(SInt16(value));
      if (value != 4) break;
      // A cancelled picker keeps kind 4 with the colour stored before.
      const RGBColor old = in ? S().vfade_in_color() : S().vfade_out_color();
      RGBColor chosen = old;
      if (control_choose_color(&old, &chosen, in ? "Color to fade from:" : "Color to fade to:") == 0) {
        if (in) S().set_vfade_in_color(chosen);
        else S().set_vfade_out_color(chosen);
      }
      break;
    }
    case 105:
      if (read_secs(1, 5, &secs)) S().set_vfade_in_secs(secs);
      break;
    case 109:
      if (read_secs(1, 9, &secs)) S().set_vfade_out_secs(secs);
      break;
    case 201: S().set_afade_in(flag); resize = true; break;
    case 202: S().set_afade_out(flag); resize = true; break;
    case 203:
      if (read_secs(2, 3, &secs)) S().set_afade_in_secs(secs);
      break;
    case 205:
      if (read_secs(2, 5, &secs)) S().set_afade_out_secs(secs);
      break;
    case 301: S().set_hold_first(flag); resize = true; break;
    case 302: S().set_hold_last(flag); resize = true; break;
    case 303:
      if (read_secs(3, 3, &secs)) S().set_hold_first_secs(secs);
      break;
    case 305:
      if (read_secs(3, 5, &secs)) S().set_hold_last_secs(secs);
      break;
    case 401: S().set_hiq_first(flag); break;
    case 402: S().set_hiq_last(flag); break;
    case 403: S().set_hiq_quality(uint32_t(std::max<SInt32>(value, 0))); break;
    case 405:
      if (value >= 1 && value <= 2) S().set_hiq_track(UInt8(value));
      resize = true;
      break;
    case 501: {
      // Kept as typed: the link is data handed to the movie, never interpreted here.
      char url[256] = {};
      if (win_set_panel_text(5, 1, url, 255)) S().set_url_link(url);
      break;
    }
    default: break;
  }
  if (resize) {
    panel_other_update(panel);
    group_resize(panel);
  }
}
