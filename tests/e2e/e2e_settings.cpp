// The user's acts in the Advanced Settings window that the end-to-end cases share
// (kept apart from the harness, whose Qt headers clash with the control table's).
#include "e2e_harness.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/winlayer/control.h"

namespace e2e {

void settings_click_tab(int tab) {
  SInt16 k = 0;
  for (SInt16 n = 1; n < tab; ++n) k = SInt16(k + (g_set_tabs[n].visible ? 1 : 0));
  Rect r = win_set_visible_tab_rect(k);
  EventRecord e{};
  e.what = mouseDown;
  e.where = Point{SInt16(r.top + 5), SInt16(r.left + 20)};
  win_set_mousedown(win_set_window(), &e);
}

void settings_choose(int panel, int item, int value) {
  SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
  control_rec* c = control_slot(i);
  if (!c) return;
  if (c->type == kControlCheckBox)
    control_set_value(i, value ? 0 : 1);  // the click flips it to `value`
  else if (value >= 0)
    control_set_value(i, SInt16(value));
  control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0);
}

}  // namespace e2e
