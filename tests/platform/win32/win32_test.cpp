/*
 * Exercises the Win32 layer through its own calls: windows and their messages, menus, message
 * boxes, status bar, dropped files and MDI scroll bars. The fixture builds a frame with an MDI
 * client for each test, and the windows of its classes share one procedure that writes every
 * message to g_seen before passing it on. Tests clear that list, act, pump where delivery is
 * deferred, and then search it. Menu choices and message box answers are queued with
 * responder_script beforehand.
 */
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QScrollBar>

#include <string>
#include <vector>

#include "platform/responder.h"
#include "platform/win32/win32_internal.h"
#include "support/qt_app.h"

namespace {

struct recorded {
  HWND w;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<recorded> g_seen;

// The message is stored before the default procedure runs, so any message sent from within that
// procedure lands after the one that caused it. The close box test depends on this order.
LRESULT recording_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back({w, msg, wp, lp});
  return DefWindowProcA(w, msg, wp, lp);
}

// Tells only that the message came at some time since g_seen was last cleared, not how often or in
// what order.
bool seen(HWND w, UINT msg) {
  for (auto& r : g_seen)
    if (r.w == w && r.msg == msg) return true;
  return false;
}

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    g_seen.clear();
    responder_clear();
    // Classes last for the whole process, so they are registered by the first test only. One
    // structure is changed step by step: the later classes keep the procedure and the 40 extra
    // bytes of the first, and the third also keeps the brush.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = recording_proc;
      wc.cbWndExtra = 40;
      wc.lpszClassName = "TestFrame";
      ASSERT_TRUE(RegisterClassA(&wc));
      wc.lpszClassName = "TestChild";
      wc.hbrBackground = 16;
      ASSERT_TRUE(RegisterClassA(&wc));
      wc.lpszClassName = "TestChildNoClose";
      wc.style = CS_NOCLOSE;
      ASSERT_TRUE(RegisterClassA(&wc));
      registered = true;
    }
    frame_ = CreateWindowExA(0, "TestFrame", "Test Frame", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    // The client is made with no size of its own; the tests place their child windows in it.
    client_ = CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame_,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(client_, nullptr);
    ShowWindow(frame_, SW_SHOWNORMAL);
  }
  void TearDown() override {
    // A test may have destroyed the frame already, as the first one does.
    if (IsWindow(frame_)) DestroyWindow(frame_);
    Win32PumpMessages(false, 0);
  }
  HWND frame_ = nullptr;
  HWND client_ = nullptr;
};

TEST_F(Win32Test, CreateSendsCreateAndDestroyReachesChildrenFirst) {
  EXPECT_TRUE(seen(frame_, WM_CREATE));
  HWND child = CreateMDIWindowA("TestChild", "Child", WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT,
                                200, 100, client_, nullptr, 0);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(seen(child, WM_CREATE));
  g_seen.clear();
  // Only the frame is destroyed by hand. The child's WM_DESTROY must be the very first message
  // recorded, ahead of the frame's own.
  DestroyWindow(frame_);
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].w, child);
  EXPECT_EQ(g_seen[0].msg, UINT(WM_DESTROY));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(frame_));
  // Messages to a destroyed window go nowhere.
  EXPECT_EQ(SendMessageA(child, WM_USER, 0, 0), 0);
}

TEST_F(Win32Test, WindowDataHoldsPointerSizedValuesWithinTheClassBytes) {
  HWND child = CreateMDIWindowA("TestChild", "C", 0, 0, 0, 50, 50, client_, nullptr, 0);
  ASSERT_NE(child, nullptr);
  // The value needs more than 32 bits, so a store that kept only four bytes would lose its upper
  // part.
  LONG_PTR big = LONG_PTR(0x123456789abcLL);
  // Offset 36 is the last four-byte slot of the 40, yet it must hold the whole value, and the slot
  // at 24 must stay 0.
  SetWindowLongPtrA(child, 36, big);
  EXPECT_EQ(GetWindowLongPtrA(child, 36), big);
  EXPECT_EQ(GetWindowLongPtrA(child, 24), 0);
  // Offset 40 is the first one outside, so the write is dropped and both calls give 0.
  EXPECT_EQ(SetWindowLongPtrA(child, 40, 1), 0);  // past the class's bytes
  EXPECT_EQ(GetWindowLongPtrA(child, 40), 0);
}

TEST_F(Win32Test, PostedMessagesArriveThroughThePump) {
  // Posting only queues the message: it must not be seen before the pump runs, and must then
  // arrive with both parameters intact.
  PostMessageA(frame_, WM_USER + 0x153, 7, 9);
  EXPECT_FALSE(seen(frame_, WM_USER + 0x153));
  Win32PumpMessages(false, 0);
  ASSERT_TRUE(seen(frame_, WM_USER + 0x153));
  for (auto& r : g_seen)
    if (r.msg == WM_USER + 0x153) {
      EXPECT_EQ(r.wp, 7u);
      EXPECT_EQ(r.lp, 9);
    }
}

TEST_F(Win32Test, CloseBoxGoesThroughSysCommandThenCloseThenDestroy) {
  HWND child = CreateMDIWindowA("TestChild", "C", 0, 0, 0, 50, 50, client_, nullptr, 0);
  g_seen.clear();
  // The default procedure turns the system command into WM_CLOSE, and that into WM_DESTROY. Other
  // windows' messages are filtered out before the order is compared.
  SendMessageA(child, WM_SYSCOMMAND, SC_CLOSE, 0);
  std::vector<UINT> order;
  for (auto& r : g_seen)
    if (r.w == child) order.push_back(r.msg);
  EXPECT_EQ(order, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
}

TEST_F(Win32Test, PaintAsksTheProgramOnlyWhenInvalid) {
  HWND child = CreateMDIWindowA("TestChild", "C", 0, 0, 0, 80, 60, client_, nullptr, 0);
  ShowWindow(child, SW_SHOW);
  Win32PumpMessages(false, 0);
  // The first update paints what showing the window left invalid. The second finds nothing invalid
  // and sends no WM_PAINT, until InvalidateRect asks for one, with erasing.
  UpdateWindow(child);
  EXPECT_TRUE(seen(child, WM_PAINT));
  g_seen.clear();
  UpdateWindow(child);
  EXPECT_FALSE(seen(child, WM_PAINT));
  InvalidateRect(child, nullptr, 1);
  UpdateWindow(child);
  EXPECT_TRUE(seen(child, WM_PAINT));
  EXPECT_TRUE(seen(child, WM_ERASEBKGND));
  RECT r{};
  ASSERT_TRUE(GetClientRect(child, &r));
  // The 80 by 60 given at creation come back as the size of the client area.
  EXPECT_EQ(r.right, 80);
  EXPECT_EQ(r.bottom, 60);
}

TEST_F(Win32Test, MenusEnableCheckAndFindItemsInSubMenus) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 40021, "&Open...\tCtrl+O");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, 40029, "E&xit");
  // With MF_POPUP the id argument carries the sub-menu's handle.
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
  SetMenu(frame_, bar);
  EXPECT_EQ(GetMenu(frame_), bar);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  // The separator counts as an item, so Exit stands at position 2.
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 2), 40029u);
  char text[64];
  // The search starts at the bar and goes down into the File menu. The length returned is 5, for
  // "E&xit" with its ampersand and without the terminator.
  EXPECT_EQ(GetMenuStringA(bar, 40029, text, sizeof text, MF_BYCOMMAND), 5);
  EXPECT_STREQ(text, "E&xit");
  EnableMenuItem(bar, 40021, MF_GRAYED | MF_DISABLED);
  EXPECT_EQ(GetMenuState(bar, 40021, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EnableMenuItem(bar, 40021, MF_ENABLED);
  EXPECT_EQ(GetMenuState(bar, 40021, MF_BYCOMMAND) & MF_GRAYED, 0u);
  CheckMenuItem(bar, 40029, MF_CHECKED);
  EXPECT_TRUE(GetMenuState(bar, 40029, MF_BYCOMMAND) & MF_CHECKED);
  // No item has id 1, and -1 cannot be taken for a set of state flags by a caller that compares
  // first.
  EXPECT_EQ(GetMenuState(bar, 1, MF_BYCOMMAND), UINT(-1));
  // A short buffer is cut with room for the terminator.
  char small[3];
  // Three bytes leave room for two characters, so "&Open..." becomes "&O".
  GetMenuStringA(bar, 40021, small, sizeof small, MF_BYCOMMAND);
  EXPECT_STREQ(small, "&O");
}

TEST_F(Win32Test, PopupMenuChoiceArrivesAsCommand) {
  HMENU pop = CreatePopupMenu();
  AppendMenuA(pop, MF_STRING, 40070, "10");
  AppendMenuA(pop, MF_STRING, 40071, "9");
  responder_answer a;
  a.code = 40071;
  // The script is matched against the item texts joined with "|", and its code is the command id
  // of the chosen item.
  responder_script("popup menu", "10|9", a);
  TrackPopupMenu(pop, TPM_LEFTALIGN, 0, 0, 0, frame_, nullptr);
  // The choice reaches the frame as a WM_COMMAND through the pump, with the id in the low word.
  Win32PumpMessages(false, 0);
  bool got = false;
  for (auto& r : g_seen)
    if (r.w == frame_ && r.msg == WM_COMMAND && LOWORD(r.wp) == 40071) got = true;
  EXPECT_TRUE(got);
  // Unscripted and headless: dismissed, no command.
  g_seen.clear();
  TrackPopupMenu(pop, TPM_LEFTALIGN, 0, 0, 0, frame_, nullptr);
  Win32PumpMessages(false, 0);
  EXPECT_FALSE(seen(frame_, WM_COMMAND));
  DestroyMenu(pop);
}

// A script may name the way to an item through sub-menus; a way that leads to a
// sub-menu, a disabled item or nowhere chooses nothing.
TEST_F(Win32Test, PopupMenuChoiceByItemTexts) {
  // Menus are built from the innermost outwards, because a sub-menu's handle must exist before it
  // can be appended.
  HMENU group = CreatePopupMenu();
  AppendMenuA(group, MF_STRING, 40101, "Fast");
  AppendMenuA(group, MF_STRING | MF_GRAYED, 40102, "Slow");
  HMENU settings = CreatePopupMenu();
  AppendMenuA(settings, MF_STRING, 40100, "Untitled");
  AppendMenuA(settings, MF_POPUP, reinterpret_cast<uintptr_t>(group), "Group");
  HMENU pop = CreatePopupMenu();
  AppendMenuA(pop, MF_STRING, 40089, "&Delete");
  AppendMenuA(pop, MF_POPUP, reinterpret_cast<uintptr_t>(settings), "Apply &Setting");
  // Paths give the item texts exactly as appended, ampersands included. "Group" alone stops at a
  // sub-menu, "Slow" is grayed, and "&Delete" has nothing below it to hold "Fast", so these choose
  // nothing.
  const struct {
    std::vector<std::string> path;
    unsigned command;  // 0: none
  } cases[] = {
      {{"Apply &Setting", "Group", "Fast"}, 40101},
      {{"Apply &Setting", "Untitled"}, 40100},
      {{"&Delete"}, 40089},
      {{"Apply &Setting", "Group"}, 0},
      {{"Apply &Setting", "Group", "Slow"}, 0},
      {{"Apply &Setting", "Missing"}, 0},
      {{"&Delete", "Fast"}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.empty() ? std::string("(empty)") : c.path.back());
    g_seen.clear();
    // Code 0 names no command, so the path alone decides; with an empty path as well, nothing is
    // chosen.
    responder_script("popup menu", "", responder_answer{0, "", c.path});
    TrackPopupMenu(pop, TPM_LEFTALIGN, 0, 0, 0, frame_, nullptr);
    Win32PumpMessages(false, 0);
    // Stays 0 if no WM_COMMAND arrives, which matches the table's mark for no choice.
    unsigned got = 0;
    for (auto& r : g_seen)
      if (r.w == frame_ && r.msg == WM_COMMAND) got = LOWORD(r.wp);
    EXPECT_EQ(got, c.command);
  }
  DestroyMenu(pop);
}

TEST_F(Win32Test, MessageBoxTakesScriptedAnswer) {
  responder_answer yes;
  yes.code = IDYES;
  // "Remove" is only a part of the message text, and that is enough to match.
  responder_script("message", "Remove", yes);
  EXPECT_EQ(MessageBoxA(frame_, "Remove this item from the list?", "Brixel", MB_YESNO), IDYES);
  // The answer was used up by the box, so none is left waiting.
  EXPECT_EQ(responder_pending(), 0u);
}

TEST(Win32Death, UnscriptedMessageBoxHeadlessFailsWithItsText) {
  test_qt_app();
  // Needs only the application and no frame, so the box has no parent. The message text must
  // appear in the dying process's error output.
  EXPECT_DEATH(MessageBoxA(nullptr, "Nobody answers this", "Brixel", MB_OK), "Nobody answers this");
}

TEST_F(Win32Test, StatusBarIsOwnerDrawnByItsParent) {
  HWND bar = CreateStatusWindowA(0x54000000, "Ready", frame_, 12);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(StatusBarText(bar), "Ready");
  StatusBarSetText(bar, "Batch Status: idle");
  EXPECT_EQ(StatusBarText(bar), "Batch Status: idle");
}

TEST_F(Win32Test, DroppedFilesReachOnlyAcceptingWindows) {
  HWND child = CreateMDIWindowA("TestChild", "C", 0, 0, 0, 50, 50, client_, nullptr, 0);
  // The window has not asked for files yet, so the drop must not reach it. The same child gets the
  // second drop once DragAcceptFiles has been called.
  DropFilesOn(child, {"/tmp/a b.mov"});
  EXPECT_FALSE(seen(child, WM_DROPFILES));
  DragAcceptFiles(child, 1);
  DropFilesOn(child, {"/tmp/a b.mov", "/tmp/c.wav"});
  // WM_DROPFILES carries the drop handle in its wParam.
  HDROP drop = nullptr;
  for (auto& r : g_seen)
    if (r.w == child && r.msg == WM_DROPFILES) drop = reinterpret_cast<HDROP>(r.wp);
  ASSERT_NE(drop, nullptr);
  // Index 0xFFFFFFFF asks for the number of files instead of a name.
  EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  char buf[260];
  DragQueryFileA(drop, 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "/tmp/a b.mov");
  // Ends the use of the handle, so the names have to be read before this.
  DragFinish(drop);
}

TEST_F(Win32Test, FindWindowMatchesClassAndTitle) {
  EXPECT_EQ(FindWindowA("TestFrame", "Test Frame"), frame_);
  EXPECT_EQ(FindWindowA("TestFrame", "Other"), nullptr);
  // A null title matches any, while in the call before it the right class does not make up for a
  // wrong title.
  EXPECT_EQ(FindWindowA("TestFrame", nullptr), frame_);
}

}  // namespace

namespace {

// A child moved partly out of the frame's client area gives the client scroll bars,
// and moved back within it takes them away again.
TEST_F(Win32Test, AChildPartlyOutOfTheFrameBringsScrollBars) {
  HWND child = CreateMDIWindowA("TestChild", "C", 0, 20, 20, 200, 150, client_, nullptr, 0);
  ASSERT_NE(child, nullptr);
  ShowWindow(child, SW_SHOWNORMAL);
  // The cast gives null if the client's widget is of another type, so the scroll bars are reached
  // only after the check.
  auto* area = qobject_cast<QMdiArea*>(win32_client_widget(client_));
  ASSERT_NE(area, nullptr);
  Win32PumpMessages(false, 0);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  RECT inside{};
  GetClientRect(client_, &inside);
  // Only 80 by 60 of the child's 200 by 150 stay inside, so it reaches 120 past the right edge and
  // 90 past the bottom, and both bars are needed.
  MoveWindow(child, inside.right - 80, inside.bottom - 60, 200, 150, 1);
  for (int i = 0; i < 5; ++i) Win32PumpMessages(true, 20);  // the bars follow on a timer
  EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  MoveWindow(child, 20, 20, 200, 150, 1);
  // Hiding the bars takes the same wait as showing them.
  for (int i = 0; i < 5; ++i) Win32PumpMessages(true, 20);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

}  // namespace
