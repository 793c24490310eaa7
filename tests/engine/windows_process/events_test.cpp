// The window's event table as the window layer raises its codes.
#include "procwin_fixture.h"

#include "platform/responder.h"

namespace {

using names = std::vector<std::string>;

class ProcessEvents : public ProcessWindow {
 protected:
  void SetUp() override {
    ProcessWindow::SetUp();
    add({source("b.mov"), source("a.mov"), source("c.mov")});
  }
};

TEST_F(ProcessEvents, HeaderCodesSortByTheirColumn) {
  winshell_process_event(14, 0, 0, 0);  // column 2: Setting
  EXPECT_EQ(g_procwin.sort_column, 3);
  winshell_process_event(13, 0, 0, 0);  // column 1: Name
  EXPECT_EQ(leaves(), (names{"a.mov", "b.mov", "c.mov"}));
  winshell_process_event(13, 0, 0, 0);  // again: reversed
  EXPECT_EQ(leaves(), (names{"c.mov", "b.mov", "a.mov"}));
}

TEST_F(ProcessEvents, PriorityDeleteAndSelectionCodes) {
  select_only({1});
  winshell_process_event(1, 0, 0, 0);
  EXPECT_EQ(g_batch.curr_entry, 1);
  winshell_process_event(6, 8, 0, 0);
  EXPECT_EQ(entry(1).priority(), 8);
  EXPECT_EQ(entry(0).priority(), 5);
  responder_script("message", "Remove this item", responder_answer{IDYES});
  winshell_process_event(5, 0, 0, 0);
  EXPECT_EQ(leaves(), (names{"a.mov", "c.mov"}));
}

TEST_F(ProcessEvents, ColumnWidthsAndSizeReachThePreferences) {
  winshell_process_event(18, 60, 3, 120);
  winshell_process_event(19, 90, 0, 0);
  EXPECT_EQ(g_prefs.process_columns[0], 60);
  EXPECT_EQ(g_prefs.process_columns[1], 8);  // never narrower than 8
  EXPECT_EQ(g_prefs.process_columns[2], 120);
  EXPECT_EQ(g_prefs.process_columns[3], 90);
  winshell_process_event(11, 450, 420, 0);
  EXPECT_EQ(g_prefs.process_size.v, 420);
  EXPECT_EQ(g_prefs.process_size.h, 450);
}

TEST_F(ProcessEvents, AClickInTheWindowReachesThePopups) {
  g_procwin.settings_method = kMethodWizard;
  const Rect& r = g_procwin.method_popup.rect;
  winshell_mouse_record click{r.left + 4, r.top + 4, 0, 0, GetPortNativeWindow(win_process_window())};
  // Each pop-up opens its menu; the user picks the other item.
  responder_script("popup menu", "", responder_answer{kMethodAdvanced, "", {}});
  winshell_process_event(7, reinterpret_cast<intptr_t>(&click), 0, 0);
  EXPECT_EQ(g_procwin.settings_method, kMethodAdvanced);
  EXPECT_EQ(win_process_popup_text(g_procwin.method_popup), "Advanced");
  const Rect& l = g_procwin.layout_popup.rect;
  winshell_mouse_record on_layout{l.left + 4, l.top + 4, 0, 0, click.window};
  responder_script("popup menu", "", responder_answer{kLayoutIcons, "", {}});
  winshell_process_event(7, reinterpret_cast<intptr_t>(&on_layout), 0, 0);
  EXPECT_EQ(g_prefs.process_list_icons, kLayoutIcons);
  EXPECT_EQ(win_process_popup_text(g_procwin.layout_popup), "Icons");
}

TEST_F(ProcessEvents, TheSizeBoxLaysTheWindowOutAgain) {
  SInt16 w, h;
  win_process_content_size(&w, &h);
  // An open pane in a window too short for it (as a pane opened elsewhere leaves it).
  g_procwin.summary_open = 1;
  g_procwin.settings_method = kMethodWizard;
  HWND native = GetPortNativeWindow(win_process_window());
  RECT outer{}, inner{};
  GetWindowRect(native, &outer);
  GetClientRect(native, &inner);
  POINT origin{0, 0};
  ClientToScreen(GetParent(native), &origin);
  int frame_h = (outer.bottom - outer.top) - (inner.bottom - inner.top);
  win_process_register_resize(0);  // so that only the click lays it out
  MoveWindow(native, outer.left - origin.x, outer.top - origin.y, outer.right - outer.left,
             300 + frame_h, 1);
  test_pump();
  win_process_register_resize(1);
  win_process_content_size(&w, &h);
  ASSERT_EQ(h, 300);
  winshell_mouse_record corner{w - 5, h - 5, 0, 0, native};
  winshell_process_event(7, reinterpret_cast<intptr_t>(&corner), 0, 0);
  test_pump();
  win_process_content_size(&w, &h);
  EXPECT_EQ(h, 360);
  EXPECT_EQ(g_procwin.summary_rect.bottom, h - 25);
  g_procwin.summary_open = 0;
}

// The frame's command path from the context menu to the selected items.
TEST_F(ProcessEvents, ContextMenuCommandsReachTheSelectedItems) {
  HWND frame = winshell_frame_hwnd();
  auto command = [&](UINT id) { SendMessageA(frame, WM_COMMAND, WPARAM(id), 0); };
  auto with_settings_menu = [] {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, kFirstApplySettingCommand, "Web");
    AppendMenuA(menu, MF_STRING, kFirstApplySettingCommand + 1, "CD-ROM");
    g_winport.popup_menu = menu;
  };
  select_only({0, 2});
  batch_set_status(0, kStatusDone, 0);
  with_settings_menu();
  command(kFirstApplySettingCommand + 1);
  for (SInt16 n : {0, 2}) {
    EXPECT_EQ(entry(n).setting_name(), "CD-ROM") << n;
    EXPECT_EQ(entry(n).status(), kStatusReady) << n;
  }
  EXPECT_EQ(entry(1).setting_name(), "");
  EXPECT_EQ(entry(1).status(), kStatusNoSetting);
  EXPECT_EQ(g_winport.popup_menu, nullptr);  // the choice ends the menu
  // An id whose entry is gone names no setting and changes nothing.
  with_settings_menu();
  command(kFirstApplySettingCommand + 7);
  EXPECT_EQ(entry(0).setting_name(), "CD-ROM");
  command(40072);  // "Set Priority" 8
  EXPECT_EQ(entry(0).priority(), 8);
  EXPECT_EQ(entry(2).priority(), 8);
  EXPECT_EQ(entry(1).priority(), 5);
}

}  // namespace

#include <functional>

#include "platform/responder.h"
#include "shell/prefs.h"

namespace {

// The layout and settings-method pop-ups open their menu with the chosen item
// marked; the item picked is taken, and dismissing the menu changes nothing.
TEST_F(ProcessWindow, PopUpsOpenTheirMenuAndTakeThePick) {
  struct row {
    procwin_popup* popup;
    SInt16 other;  // the item that is not chosen now
    std::function<SInt16()> value;
  };
  const std::vector<row> rows = {
      {&g_procwin.layout_popup, SInt16(g_procwin.layout_popup.chosen == 1 ? 2 : 1),
       [] { return SInt16(g_prefs.process_list_icons); }},
      {&g_procwin.method_popup, SInt16(g_procwin.method_popup.chosen == 1 ? 2 : 1),
       [] { return SInt16(g_procwin.settings_method); }},
  };
  for (const row& r : rows) {
    const Rect box = r.popup->rect;
    const Point inside{SInt16((box.top + box.bottom) / 2), SInt16((box.left + box.right) / 2)};
    const SInt16 was = r.popup->chosen;
    responder_clear();
    // Dismissed: nothing changes, and the menu was shown (not flipped).
    responder_script("popup menu", "", responder_answer{});
    EXPECT_TRUE(win_process_popup_click(r.popup, inside, r.popup == &g_procwin.layout_popup ? 5 : 4));
    EXPECT_EQ(responder_pending(), 0u) << "no menu was shown";
    EXPECT_EQ(r.popup->chosen, was);
    // The other item picked.
    responder_script("popup menu", "", responder_answer{r.other, "", {}});
    win_process_popup_click(r.popup, inside, r.popup == &g_procwin.layout_popup ? 5 : 4);
    EXPECT_EQ(r.popup->chosen, r.other);
    EXPECT_EQ(r.value(), r.other);
    // The chosen item again: no change.
    responder_script("popup menu", "", responder_answer{r.other, "", {}});
    win_process_popup_click(r.popup, inside, r.popup == &g_procwin.layout_popup ? 5 : 4);
    EXPECT_EQ(r.popup->chosen, r.other);
  }
}

}  // namespace
