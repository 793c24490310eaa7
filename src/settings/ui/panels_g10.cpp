// Panel group 10 of the Advanced Settings window: the requirements under which a
// movie made with this setting is chosen from its alternates. A requirement is in
// force only while its panel is switched on; the pop-ups stand for the stored
// values as the table below says.
#include <cstring>

#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set_panels.h"
#include "shell/winlayer/control.h"

namespace {

setting_record& S() { return g_curr_setting; }
bool on(SInt16 panel) { return setting_enabled(10, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}

// Pop-up item of panels 1 to 4 and 6 from the stored value.
SInt16 popup_item(SInt16 panel) {
  switch (panel) {
    case 1: return SInt16(S().alt_connection_speed() & 0xFFFF);
    case 2: return SInt16(S().alt_language() + 1);
    case 3: return SInt16(S().alt_platform() & 0xFFFF);
    case 4: return SInt16(11 - SInt32(S().alt_quality()));
    case 6: return SInt16(SInt32(S().alt_quicktime_version()) - 2);
    default: return 0;
  }
}

}  // namespace

void panel_alternate_update(SInt16 panel) {
  switch (panel) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
      win_set_panel_set_shown(panel, 1);
      const bool items = on(panel);
      if (items && panel == 5) control_set_text_long(ctl(5, 1), S().alt_cpu_power());
      else if (items) control_set_value(ctl(panel, 1), popup_item(panel));
      show(panel, 1, panel == 5 ? 2 : 1, items);
      break;
    }
    case 7:
      win_set_panel_set_shown(7, 0);
      show(7, 1, 5, false);
      break;
    case 8: {
      const bool applies = !on(9);
      win_set_panel_set_shown(8, applies ? 1 : 0);
      if (applies && on(8)) control_set_text(ctl(8, 1), S().alt_custom_path().c_str());
      show(8, 1, 2, applies && on(8));
      break;
    }
    case 9:
      win_set_panel_set_shown(9, 1);
      show(9, 1, 4, on(9));
      // The default alternate is found by its own name: its custom path goes.
      panel_alternate_update(8);
      group_resize(8);
      break;
    default: break;
  }
}

void panel_alternate_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel, item;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  switch (panel) {
    case 1:
      if (value >= 1 && value <= 6) S().set_alt_connection_speed(uint32_t(value));
      break;
    case 2:
      if (value >= 1 && value <= 24) S().set_alt_language(uint32_t(value - 1));
      break;
    case 3:
      if (value >= 1 && value <= 2) S().set_alt_platform(uint32_t(value));
      break;
    case 4:
      if (value >= 1 && value <= 10) S().set_alt_quality(uint32_t(11 - value));
      break;
    case 5:
      if (item == 1) {
        SInt32 power = 0;
        if (win_set_panel_number(5, 1, 1, 32767, &power)) S().set_alt_cpu_power(int16_t(power));
      } else if (item == 2 && value >= 1) {
        S().set_alt_cpu_power(int16_t(value * 100));
        panel_alternate_update(5);
      }
      break;
    case 6:
      if (value >= 1) S().set_alt_quicktime_version(uint32_t(value + 2));
      break;
    case 8:
      if (item == 1) {
        char path[256] = {};
        if (win_set_panel_text(8, 1, path, 255)) S().set_alt_custom_path(path);
      }
      break;
    default: break;
  }
}
