// The children's system menus as the toolkit shows them: before each opens, the
// child procedure greys Maximize, Minimize and Size; a choice reaches the child as
// its system command, and the child refuses the greyed ones even when sent.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>

#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"

namespace {

int g_closed = 0;
void close_routine() { ++g_closed; }
void update_routine() {}

QMdiSubWindow* sub_window_of(HWND w) {
  for (QWidget* p = win32_client_widget(w); p; p = p->parentWidget())
    if (auto* sw = qobject_cast<QMdiSubWindow*>(p)) return sw;
  return nullptr;
}

// The entries the toolkit would show now: text and whether it can be chosen.
std::vector<std::pair<std::string, bool>> shown_entries(QMdiSubWindow* sw) {
  QMenu* menu = sw->systemMenu();
  Q_EMIT menu->aboutToShow();
  std::vector<std::pair<std::string, bool>> out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) out.emplace_back(a->text().toStdString(), a->isEnabled());
  return out;
}

QAction* entry(QMdiSubWindow* sw, const std::string& text) {
  for (QAction* a : sw->systemMenu()->actions())
    if (a->text().toStdString() == text) return a;
  return nullptr;
}

class SystemMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_qt_app();
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 900, 700, "Brixel"), 1);
  }
};

TEST_F(SystemMenu, MaximiseMinimiseAndSizeAreGreyedInEveryChild) {
  const std::vector<std::pair<std::string, bool>> expected = {
      {"&Restore", true}, {"&Move", true}, {"&Size", false}, {"Mi&nimize", false}, {"Ma&ximize", false},
      {"&Close\tCtrl+F4", true}};
  struct {
    SInt32 slot;
    UInt8 close_box;
  } children[] = {{kSlotProcess, 0}, {kSlotSettings, 1}, {kSlotSource, 1}, {kSlotOutput, 1}, {kSlotPreview, 1}};
  for (const auto& c : children) {
    HWND child = winshell_create_child(update_routine, close_routine, 300, 200, "Child", c.slot, c.close_box);
    ASSERT_NE(child, nullptr) << c.slot;
    HMENU sys = GetSystemMenu(child, 0);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u) << "not greyed before it opens";
    QMdiSubWindow* sw = sub_window_of(child);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(shown_entries(sw), expected) << "slot " << c.slot;
    for (UInt32 cmd : {UInt32(SC_MAXIMIZE), UInt32(SC_MINIMIZE), UInt32(SC_SIZE)})
      EXPECT_NE(GetMenuState(sys, cmd, MF_BYCOMMAND) & MF_GRAYED, 0u) << "slot " << c.slot << " command " << cmd;
    // Put back, the defaults can be chosen again until the next opening.
    EXPECT_EQ(GetSystemMenu(child, 1), nullptr);
    EXPECT_EQ(GetMenuState(sys, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_FALSE(shown_entries(sw)[2].second);
    DestroyWindow(child);
    test_pump();
  }
  EXPECT_EQ(GetSystemMenu(winshell_frame_hwnd(), 0), nullptr) << "the frame has no child's menu";
}

TEST_F(SystemMenu, ChoicesArriveAsSystemCommands) {
  HWND child = winshell_create_child(update_routine, close_routine, 300, 200, "Input", kSlotSource, 1);
  ASSERT_NE(child, nullptr);
  QMdiSubWindow* sw = sub_window_of(child);
  ASSERT_NE(sw, nullptr);
  shown_entries(sw);
  // A greyed command sent anyway changes nothing.
  EXPECT_EQ(SendMessageA(child, WM_SYSCOMMAND, SC_MAXIMIZE, 0), 1);
  EXPECT_EQ(SendMessageA(child, WM_SYSCOMMAND, SC_MINIMIZE, 0), 1);
  test_pump();
  EXPECT_FALSE(sw->isMaximized());
  EXPECT_FALSE(sw->isMinimized());
  // An entry the program renames shows its new text.
  HMENU sys = GetSystemMenu(child, 0);
  EXPECT_EQ(ModifyMenuA(sys, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_CLOSE, "&Close Source"), 1);
  EXPECT_EQ(ModifyMenuA(sys, 0x1234, MF_BYCOMMAND, 0x1234, "none"), 0);
  shown_entries(sw);
  QAction* close = entry(sw, "&Close Source");
  ASSERT_NE(close, nullptr);
  g_closed = 0;
  close->trigger();
  test_pump();
  EXPECT_EQ(g_closed, 1) << "Close reaches the window's close routine";
  DestroyWindow(child);
  test_pump();
}

}  // namespace
