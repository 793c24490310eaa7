// The Advanced Settings window over a fresh program folder: the frame, the control
// table, the application's resources (with every 'PANl'), the settings folder with
// its built-in settings, and the window itself, not yet shown.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/responder.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/ui/panel_groups.h"
#include "settings/ui/win_set.h"
#include "settings/ui/win_set_panels.h"
#include "shell/app.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/winlayer/control.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "support/window_case.h"

class SettingsWindow : public ::testing::Test {
 protected:
  // The frame is opened once for each suite, and its resource file number is kept in a static
  // member that every test of the suite uses.
  static void SetUpTestSuite() { test_open_frame(1000, 760, &app_res_); }

  void SetUp() override {
    ASSERT_GT(app_res_, 0);
    test_begin_window_case(app_res_);
    ASSERT_EQ(control_table_init(), 0);
    // Hooks and settings are globals that an earlier test may have filled, so they are cleared
    // before the window and the settings start up on them.
    g_settings_hooks = {};
    std::memset(&g_settings, 0, sizeof g_settings);
    win_set_init();
    settings_init();
    catalogue_refresh();
  }

  void TearDown() override {
    win_set_shutdown();
    // Messages left over from closing the window are handled here, while the control table still
    // exists; it is freed only afterwards.
    test_pump();
    control_table_free();
    g_settings_hooks = {};
    g_panel_list_window_hook = nullptr;
    report_set_hooks(nullptr);
    responder_clear();
  }

  static std::vector<std::string>& reports() { return test_reports(); }

  std::string folder() const { return dir_.program() + "/Brixel Settings"; }

  // Shows the window on tab `tab` with the named setting current.
  void open_on(SInt16 tab, const char* setting = "Untitled") {
    // The setting is loaded before the tab is selected, so the tab is built from the new values.
    ASSERT_EQ(settings_load_named(setting), noErr) << setting;
    win_set_select(tab);
    ASSERT_NE(win_set_window(), nullptr);
    test_pump();
  }

  // What a user's click on a control does: the box flips, a pop-up or radio
  // takes `value`, then its action runs.
  void click(SInt16 index, SInt16 value = -1) {
    control_rec* c = control_slot(index);
    ASSERT_NE(c, nullptr) << "no control " << index;
    if (value >= 0 && c->type != kControlCheckBox) control_set_value(index, value);
    // For a check box, `value` is the state wanted after the click. The box is first set to the
    // opposite, since the click flips it: 1 sets it to 0 and the click brings it to 1.
    if (c->type == kControlCheckBox && value >= 0) control_set_value(index, value ? 0 : 1);
    // An edit field changes through its text and not through a click, so its action is called
    // directly. type_into() relies on this after setting the text.
    if (c->type == kControlEdit) {
      control_call_action(win_set_window(), nullptr, index);
      return;
    }
    ASSERT_TRUE(control_clicked(win_set_window(), nullptr, static_cast<ControlHandle>(c->handle), 0));
  }
  void click_panel(SInt16 panel, SInt16 item, SInt16 value = -1) {
    SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
    // Control number 0 means that the panel has no such item.
    ASSERT_NE(i, 0) << "no control " << panel << "," << item;
    click(i, value);
  }
  void type_into(SInt16 panel, SInt16 item, const char* text) {
    SInt16 i = win_set_panel_control(UInt8(panel), UInt8(item));
    ASSERT_NE(i, 0);
    control_set_text(i, text);
    click(i);
  }
  void press(SInt16 button) { win_set_button_hit(win_set_window(), button); }
  // A user's click on the k-th visible tab.
  void click_tab_at(SInt16 k) {
    Rect r = win_set_visible_tab_rect(k);
    EventRecord e{};
    e.what = mouseDown;
    // A Point holds the vertical coordinate first, so the top comes before the left.
    e.where = Point{SInt16(r.top + 5), SInt16(r.left + 20)};
    win_set_mousedown(win_set_window(), &e);
  }
  void click_tab(SInt16 tab) {
    SInt16 k = 0;
    // Hidden tabs take no place in the row. With tab 3 hidden and 1, 2 and 4 visible, tab 4 is at
    // position 2, counted from 0.
    for (SInt16 n = 1; n < tab; ++n) k = SInt16(k + (g_set_tabs[n].visible ? 1 : 0));
    ASSERT_TRUE(g_set_tabs[tab].visible) << "tab " << tab;
    click_tab_at(k);
    test_pump();
  }
  std::vector<SInt16> visible_tabs() {
    std::vector<SInt16> v;
    for (SInt16 n = 1; n <= kSetTabCount; ++n)
      if (g_set_tabs[n].visible) v.push_back(n);
    return v;
  }
  bool visible(SInt16 panel, SInt16 item) {
    control_rec* c = control_slot(win_set_panel_control(UInt8(panel), UInt8(item)));
    return c && c->visible;
  }
  std::string title() {
    char t[256] = {};
    GetWindowTextA(winshell_settings_hwnd(), t, sizeof t);
    return t;
  }

  test_env::ProgramFolder dir_;
  static SInt16 app_res_;
};
// Being inline, the definition can stand in a header that several test sources include without
// clashing at link time.
inline SInt16 SettingsWindow::app_res_ = 0;
