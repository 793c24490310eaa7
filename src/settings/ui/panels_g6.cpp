// Panel group 6 of the Advanced Settings window: the custom options of the
// Sorenson Video compressor. Every panel applies only to a setting whose video
// compressor is Sorenson Video, and only when the codec here takes custom settings.
// The media key is a secret: its field shows dots, and it is kept in the setting
// only while set, never in a trace, log or summary.
#include <cstring>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_svq1.h"
#include "engine/windows/win_process.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/util/file.h"
#include "shell/winlayer/control.h"

namespace {

setting_record& S() { return g_curr_setting; }
bool on(SInt16 panel) { return setting_enabled(6, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}

constexpr UInt16 kMaxMargin = 1000;  // pixels from the frame's edges

// The watermark picture's file name, "(none)" without one.
void watermark_name(char* out, size_t size) {
  std::snprintf(out, size, "(none)");
  FSSpec file{};
  Boolean changed = 0;
  if (g_setting_swmark && ResolveAlias(nullptr, AliasHandle(g_setting_swmark), &file, &changed) == noErr)
    std::snprintf(out, size, "%s", fspath_leaf(fspath_of(file)).c_str());
}

void choose_watermark(WindowPtr window) {
  StandardFileReply reply{};
  win_process_get_open_file("Select image", 1, 1, &reply);
  if (!reply.sfGood) return;
  Handle alias = nullptr;
  // A picture whose alias cannot be made leaves no watermark behind.
  if (g_setting_swmark) DisposeHandle(g_setting_swmark);
  g_setting_swmark = nullptr;
  g_panels_aux_changed = true;
  if (file_new_alias(nullptr, &reply.sfFile, &alias) != noErr || !alias) return;
  g_setting_swmark = alias;
  for (SInt16 item : {2, 3}) {
    Rect r{};
    control_get_rect(ctl(4, item), &r);
    if (window) InvalWindowRect(window, &r);
  }
}

}  // namespace

void panel_sorenson_update(SInt16 panel) {
  if (panel < 1 || panel > 6) return;
  if (S().video_codec() != FOUR_CC("SVQ1") || !qt_svq1_custom_capable()) {
    win_set_panel_set_shown(panel, 0);
    return;
  }
  const int16_t version = qt_svq1_version();
  switch (panel) {
    case 1:
    case 5: win_set_panel_set_shown(panel, version > 1 ? 1 : 0); break;
    case 2: {
      win_set_panel_set_shown(2, 1);
      const bool items = on(2) && version <= 1;
      if (items) control_set_value(ctl(2, 1), S().svq_scalability());
      show(2, 1, 1, items);
      break;
    }
    case 3:
      win_set_panel_set_shown(3, 1);
      if (on(3)) control_set_text(ctl(3, 1), g_setting_acky);
      show(3, 1, 2, on(3));
      break;
    case 4: {
      win_set_panel_set_shown(4, 1);
      if (on(4)) {
        char name[64];
        watermark_name(name, sizeof name);
        control_set_title(ctl(4, 3), name);
        control_set_value(ctl(4, 5), S().svq_watermark());
        control_set_text_long(ctl(4, 6), S().svq_watermark_margin());
        control_set_value(ctl(4, 8), SInt16(S().svq_watermark_param()));
      }
      show(4, 1, 9, on(4));
      break;
    }
    case 6: {
      const bool applies = qt_codec_has_options_dialog(S().video_codec());
      win_set_panel_set_shown(6, applies ? 1 : 0);
      show(6, 1, 1, applies);  // the panel has no switch of its own
      break;
    }
    default: break;
  }
}

void panel_sorenson_hit(WindowPtr window, SInt32 ref, SInt32 value) {
  UInt8 panel, item;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  switch (panel * 100 + item) {
    case 201:
      if (value >= 1 && value <= 2) S().set_svq_scalability(UInt8(value));
      break;
    case 301: {
      char key[kSettingAckySize] = {};
      if (win_set_panel_text(3, 1, key, kSettingAckySize - 1)) {
        if (std::strcmp(key, g_setting_acky) != 0) g_panels_aux_changed = true;
        std::memcpy(g_setting_acky, key, sizeof key);
      }
      break;
    }
    case 401:
      choose_watermark(window);
      panel_sorenson_update(4);
      break;
    case 405:
      if (value >= 1 && value <= 4) S().set_svq_watermark(UInt8(value));
      break;
    case 406: {
      SInt32 margin = 0;
      if (win_set_panel_number(4, 6, 0, kMaxMargin, &margin)) S().set_svq_watermark_margin(UInt16(margin));
      break;
    }
    case 408: S().set_svq_watermark_param(UInt16(std::max<SInt32>(value, 0))); break;
    default:
      if (panel != 6) break;
      // The compressor's own dialog edits the block the other panels are made of.
      if (qt_codec_request_settings() == noErr) g_panels_aux_changed = true;
      for (SInt16 p = 1; p <= 5; ++p) panel_sorenson_update(p);
      group_resize(1);
      break;
  }
}
