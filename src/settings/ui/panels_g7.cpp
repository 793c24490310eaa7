// Panel group 7 of the Advanced Settings window: the second video stream of
// Windows Media output. Its panels are group 5's (laid out from the same 'PANl'
// resources): the Video for Windows compressor, quality, key frames, the codec's
// options and the data rate, each written to the second stream's own fields and
// switches. The stream's frame rate is the first stream's, copied when a job starts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "backends/avi/avi_codecs.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set_panels.h"
#include "shell/prefs.h"
#include "shell/winlayer/control.h"

namespace {

constexpr UInt8 kGroup = 7;

setting_record& S() { return g_curr_setting; }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}
bool processed() { return S().asf_video_mode() == 2; }
UInt32 fourcc() { return S().s2_fourcc(); }

// The panel's switch is the second stream's own: the title box shows it (the
// layout is group 5's, whose switches belong to the first stream).
bool on(SInt16 panel) {
  panel_rec* p = win_set_panel(panel);
  if (!p || p->always_on) return true;
  const bool enabled = setting_enabled(kGroup, UInt8(panel));
  p->enabled = enabled ? 1 : 0;
  if (SInt16 title = ctl(panel, 0)) control_set_value(title, p->enabled);
  return enabled;
}

void set_shown(SInt16 panel, bool applies) { win_set_panel_set_shown(panel, applies ? 1 : 0); }

UInt8 shown_unit() { return S().s2_limit_unit() == 0 ? 1 : S().s2_limit_unit(); }

// The number in an edit field: a text that is no number reads as 0.
double field_number(SInt16 panel, SInt16 item) {
  char text[256] = {};
  if (control_get_text(ctl(panel, item), text) != 0) return 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  return end == text || !std::isfinite(v) ? 0 : v;
}

void update_compressor() {
  const bool applies = processed();
  if (applies) {
    const SInt16 popup = ctl(2, 1);
    avi_codec_video_menu(popup);
    control_set_value(popup, SInt16(avi_codec_video_index(fourcc()) + 1));
  }
  show(2, 1, 1, applies);
  set_shown(2, applies);
}

void update_quality() {
  const bool applies = processed() && avi_codec_video_supports_quality(fourcc());
  const bool items = applies && on(4);
  if (items) control_set_value(ctl(4, 1), SInt16(std::trunc(double(S().s2_quality()) / 1024.0 * 100.0 + 0.5)));
  show(4, 1, 1, items);
  set_shown(4, applies);
}

void update_key_frames() {
  const bool applies = avi_codec_video_compresses(fourcc()) != 0;
  const bool items = applies && on(9);
  const SInt16 mode = S().s2_keyframe_mode();
  if (items) {
    control_set_value(ctl(9, 1), mode);
    char t[32];
    std::snprintf(t, sizeof t, "%ld", long(S().s2_keyframe_interval()));
    control_set_text(ctl(9, 2), t);
  }
  show(9, 1, 1, items);
  show(9, 2, 3, items && mode == 2);
  show(9, 4, 11, false);
  set_shown(9, applies);
}

void update_options_button() {
  const bool applies = avi_codec_video_has_options(fourcc()) != 0;
  show(19, 1, 1, applies && on(19));
  set_shown(19, applies);
}

void update_data_rate() {
  const bool applies = processed() && avi_codec_video_supports_datarate(fourcc());
  const bool items = applies && on(21);
  if (items) {
    const SInt16 popup = ctl(21, 2);
    control_popup_set_item_text(popup, 1, g_prefs.panel_rate_units == 2 ? "Kbits/sec" : "KBytes/sec");
    const UInt8 unit = shown_unit();
    control_set_value(popup, unit);
    char t[32];
    if (unit == 2 || unit == 3)
      std::snprintf(t, sizeof t, "%d", int(S().s2_limit()));
    else
      std::snprintf(t, sizeof t, "%g", double(S().s2_data_rate()) / win_set_rate_divisor());
    control_set_text(ctl(21, 1), t);
  }
  show(21, 1, 2, items);
  show(21, 3, 4, false);
  set_shown(21, applies);
}

std::string state_bytes() {
  if (!g_setting_avi2) return "(none)";
  return std::string(*g_setting_avi2, size_t(GetHandleSize(g_setting_avi2)));
}

void refresh(std::initializer_list<SInt16> panels) {
  for (SInt16 p : panels) panel_stream2_update(p);
}

}  // namespace

void panel_stream2_update(SInt16 panel) {
  switch (panel) {
    case 2: update_compressor(); break;
    case 4: update_quality(); break;
    case 9: update_key_frames(); break;
    case 18:
      // Never for this stream. The first stream's (5,18) switch is its own and
      // stays as it is.
      show(18, 1, 9, false);
      set_shown(18, false);
      break;
    case 19: update_options_button(); break;
    case 21: update_data_rate(); break;
    default: set_shown(panel, false); break;
  }
}

void panel_stream2_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel = 0, item = 0;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  switch (panel) {
    case 2: {
      if (item != 1 || value < 1) break;
      const UInt32 chosen = avi_codec_video_fourcc(SInt16(value - 1));
      if (chosen == 0 || chosen == fourcc()) break;
      S().set_s2_fourcc(chosen);
      // The codec's saved options belong to the codec they were made for.
      if (g_setting_avi2) {
        DisposeHandle(g_setting_avi2);
        g_setting_avi2 = nullptr;
        g_panels_aux_changed = true;
      }
      refresh({3, 9, 18, 21, 4, 5, 6, 7, 13, 19});
      group_resize(3);
      break;
    }
    case 4: {
      const SInt32 percent = value < 0 ? 0 : value > 100 ? 100 : value;
      S().set_s2_quality(UInt32(SInt32(SInt16(std::trunc(percent * 0.01 * 1024.0 + 0.5)))));
      break;
    }
    case 9:
      if (item == 1 && value >= 1 && value <= 3 && value != S().s2_keyframe_mode()) {
        S().set_s2_keyframe_mode(SInt16(value));
        refresh({9});
        group_resize(9);
      } else if (item == 2) {
        SInt32 n = 0;
        if (win_set_panel_number(9, 2, 0, 100000, &n)) S().set_s2_keyframe_interval(UInt32(n));
      }
      break;
    case 19: {
      if (item != 1 || (S().output_format() != 8 && S().output_format() != 9)) break;
      // A cancelled dialog leaves the kept options, and the setting, as they were.
      const std::string before = state_bytes();
      avi_vcompress_options_dialog(fourcc(), &g_setting_avi2);
      if (state_bytes() != before) g_panels_aux_changed = true;
      break;
    }
    case 21:
      if (item == 1) {
        const double v = field_number(21, 1);
        const UInt8 unit = shown_unit();
        S().set_s2_limit_unit(unit);  // a unit of 0 reads, and is kept, as a data rate
        if (unit == 2 || unit == 3) {
          S().set_s2_limit(UInt32(std::clamp(std::trunc(v), 0.0, 2147483647.0)));
        } else {
          const double div = win_set_rate_divisor();
          S().set_s2_data_rate(UInt32(std::clamp(std::trunc(v * div), 0.0, 2147483647.0)));
        }
      } else if (item == 2 && value >= 1 && value <= 3) {
        S().set_s2_limit_unit(UInt8(value));
        refresh({21});
      }
      break;
    default: break;
  }
}
