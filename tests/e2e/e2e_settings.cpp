// The user's acts in the Advanced Settings window that the end-to-end cases share
// (kept apart from the harness, whose Qt headers clash with the control table's).
#include "e2e_harness.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/batch.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "shell/menu.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/winlayer/control.h"

namespace e2e {

// Visible tabs are laid out without gaps, so `k` counts the visible ones before `tab`: with tab 2
// hidden, tab 4 gives k = 2. Tabs count from 1.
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
  // An item with no control is passed over silently, so a wrong panel or item number shows up only
  // in later checks.
  if (!c) return;
  if (c->type == kControlCheckBox)
    control_set_value(i, value ? 0 : 1);  // the click flips it to `value`
  else if (value >= 0)
    control_set_value(i, SInt16(value));
  // A negative value leaves a push button's stored value alone; the click by itself does the work.
  control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0);
}

void settings_type(int panel, int item, const char* text) {
  SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
  control_set_text(i, text);
  // The text is set directly, with no key events, so the field's action is called explicitly
  // afterwards.
  control_call_action(win_set_window(), nullptr, i);
}

step settings_window_opened() {
  // The step is polled and its function object may be copied; the shared flag keeps the menu
  // command to one call.
  auto asked = std::make_shared<bool>(false);
  return {"open Advanced Settings from the Windows menu", [asked] {
            if (!*asked) {
              *asked = true;
              win_process_select_all();
              menu_windows_cmd(4);
            }
            return bool(win_set_visible());
          }};
}

void settings_save_and_apply(const std::string& name) {
  // The answer is queued first because Save As asks for the name during the button hit.
  responder_script("name", "Save Setting As", responder_answer{0, name, {}});
  win_set_button_hit(win_set_window(), kSetButtonSaveAs);
  win_set_button_hit(win_set_window(), kSetButtonOK);
}

std::function<void()> edited_in_window(const std::string& name, const std::function<void()>& edits,
                                       std::string* applied) {
  // Captures are copies, but `applied` is copied as a pointer: its string must outlive the run.
  return [=] {
    win_process_select_all();
    menu_windows_cmd(4);
    // A failure here returns from this lambda only, skipping the edits and the save.
    ASSERT_TRUE(win_set_visible()) << "the window opens";
    edits();
    settings_save_and_apply(name);
    if (!applied) return;
    batch_entry e{};
    batch_get_entry(0, &e);
    *applied = e.setting_name();
  };
}

}  // namespace e2e
