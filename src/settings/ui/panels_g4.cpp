// Panel group 4 (adjustments and effects) of the Advanced Settings window: the
// seven colour adjustment sliders and the four video effect slots. Every panel
// applies to every output format; a value is used only while its panel is on.
#include <string>

#include "backends/quicktime/qt_effects.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set_panels.h"
#include "shell/stubs.h"
#include "shell/winlayer/control.h"

namespace {

setting_record& S() { return g_curr_setting; }
bool on(SInt16 panel) { return setting_enabled(4, uint8_t(panel)); }
SInt16 ctl(SInt16 panel, SInt16 item) { return win_set_panel_control(UInt8(panel), UInt8(item)); }
void show(SInt16 panel, SInt16 first, SInt16 last, bool flag) {
  win_set_panel_show_items(panel, first, last, flag ? 1 : 0);
}

// The single-slider panels and their fields.
SInt16 single_value(SInt16 panel) {
  switch (panel) {
    case 1: return S().adj_gamma();
    case 2: return S().adj_brightness();
    case 3: return S().adj_contrast();
    case 6: return S().adj_hue();
    case 7: return S().adj_saturation();
    default: return 0;
  }
}

void set_single(SInt16 panel, SInt16 v) {
  switch (panel) {
    case 1: S().set_adj_gamma(v); break;
    case 2: S().set_adj_brightness(v); break;
    case 3: S().set_adj_contrast(v); break;
    case 6: S().set_adj_hue(v); break;
    case 7: S().set_adj_saturation(v); break;
    default: break;
  }
}

// The name of the effect in a slot; empty when the slot has none, so that a name
// never outlives its effect.
const char* effect_name(SInt16 slot) { return g_effect_slots[slot].type ? qt_effects_slot_name(slot) : ""; }

// The effect dialog for a slot; the setting counts as changed only when the
// slot's description did.
void choose_effect(SInt16 slot) {
  auto bytes = [](Handle h) {
    return h && *h ? std::string(*h, size_t(GetHandleSize(h))) : std::string();
  };
  // The dialog makes an empty description for a slot that had none.
  const bool had = g_setting_fx[slot] != nullptr;
  const std::string before = bytes(g_setting_fx[slot]);
  qt_effects_choose(slot);
  if (had ? bytes(g_setting_fx[slot]) != before : g_effect_slots[slot].type != 0) g_panels_aux_changed = true;
}

// Slot 3 is offered only for QuickTime movie output.
bool slot_offered(SInt16 slot) { return slot < 3 || S().output_format() == 1; }

void update_effects() {
  const bool items = on(8);
  for (SInt16 slot = 0; slot < kEffectSlotCount; ++slot) {
    const SInt16 box = SInt16(3 * slot + 1);
    const bool offered = items && slot_offered(slot);
    const bool used = S().effect_slot_on(size_t(slot)) != 0;
    if (items) {
      control_set_value(ctl(8, box), used ? 1 : 0);
      control_set_title(ctl(8, SInt16(box + 2)), effect_name(slot));
    }
    show(8, box, box, offered);
    show(8, SInt16(box + 1), SInt16(box + 2), offered && used);
  }
}

}  // namespace

void panel_adjust_update(SInt16 panel) {
  if (panel < 1 || panel > 8) {
    win_set_panel_set_shown(panel, 0);
    return;
  }
  win_set_panel_set_shown(panel, 1);
  const bool items = on(panel);
  switch (panel) {
    case 4:
    case 5:
      if (items) {
        control_set_value(ctl(panel, 2), panel == 4 ? S().adj_black_restore() : S().adj_white_restore());
        control_set_value(ctl(panel, 4), S().adj_extra(panel == 4 ? 0 : 1));
      }
      show(panel, 1, 4, items);
      break;
    case 8: update_effects(); break;
    default:
      if (items) control_set_value(ctl(panel, 1), single_value(panel));
      show(panel, 1, 1, items);
      break;
  }
}

void panel_adjust_hit(WindowPtr, SInt32 ref, SInt32 value) {
  UInt8 panel = 0, item = 0;
  win_set_split_control_id(ref, nullptr, &panel, &item);
  const SInt16 v = SInt16(value);
  switch (panel) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 7: set_single(panel, v); break;
    case 4:
      if (item == 2) S().set_adj_black_restore(v);
      if (item == 4) S().set_adj_extra(0, v);
      break;
    case 5:
      if (item == 2) S().set_adj_white_restore(v);
      if (item == 4) S().set_adj_extra(1, v);
      break;
    case 8:
      if (item < 1 || item > 3 * kEffectSlotCount) break;
      if ((item - 1) % 3 == 0) {
        S().set_effect_slot_on(size_t((item - 1) / 3), value ? 1 : 0);
        panel_adjust_update(8);
        group_resize(8);
      } else if ((item - 2) % 3 == 0) {
        choose_effect(SInt16((item - 2) / 3));
        panel_adjust_update(8);
      }
      break;
    default: break;
  }
  win_preview_set_dirty();
}
