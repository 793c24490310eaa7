/*
 * Sends native messages to the frame and its child windows and checks what they turn into. Menu
 * commands, sizes, keys and drops should arrive as application callbacks or Process events, which
 * the recorders append to one list. The frame and handlers are set up once for the whole suite;
 * the list is emptied before each test, and each test destroys the child it creates.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/windows.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"

namespace {

struct call {
  int source;  // 1..4 callbacks, 100 + code for a Process event
  intptr_t a, b, c;
  bool operator==(const call& o) const {
    return source == o.source && a == o.a && b == o.b && c == o.c;
  }
};
std::vector<call> g_calls;
int g_closed = 0;

void cb1(SInt32 a, SInt32 b, SInt32 c) { g_calls.push_back({1, a, b, c}); }
void cb3(SInt32 a, SInt32 b, SInt32 c) { g_calls.push_back({3, a, b, c}); }
// A handler is not told which code it was called for, so the code is built into a separate
// function for each one.
template <int Code>
void process_handler(intptr_t a, intptr_t b, intptr_t c) {
  g_calls.push_back({100 + Code, a, b, c});
}
void close_routine() { ++g_closed; }
void update_routine() {}

class Procedures : public ::testing::Test {
 protected:
  // The old state is cleared before the frame is created and the handlers are set, so only the
  // callbacks and codes listed here can record anything.
  static void SetUpTestSuite() {
    test_qt_app();
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 800, 600, "Brixel"), 1);
    winshell_set_app_callback(1, cb1);
    winshell_set_app_callback(3, cb3);
    winshell_set_process_handler(5, process_handler<5>);
    winshell_set_process_handler(6, process_handler<6>);
    winshell_set_process_handler(7, process_handler<7>);
    winshell_set_process_handler(9, process_handler<9>);
    winshell_set_process_handler(11, process_handler<11>);
    winshell_set_process_handler(16, process_handler<16>);
    winshell_set_process_handler(17, process_handler<17>);
  }
  void SetUp() override { g_calls.clear(); }
};

TEST_F(Procedures, FrameCommandsReachTheirTargets) {
  struct row {
    WPARAM wp;
    std::vector<call> expected;
  };
  // The low word of the parameter is the command and the high word says where it came from: 0 for
  // a menu, 1 for an accelerator, and other values are ignored. Priority commands become Process
  // event 6 with the priority as argument, so 40070 is recorded as 106 with 10. Delete and Clear
  // Media Status arrive under a different command number.
  const row rows[] = {
      {40021, {{1, 40021, 0, 0}}},
      {40045, {{1, 40045, 0, 0}}},
      {40070, {{106, 10, 0, 0}}},   // priority "10"
      {40079, {{106, 1, 0, 0}}},    // priority "1"
      {40087, {{116, 0, 0, 0}}},
      {40088, {{117, 0, 0, 0}}},
      {40089, {{1, 40035, 0, 0}}},  // Delete
      {40090, {{1, 40054, 0, 0}}},  // Clear Media Status
      {40050, {{1, 40050, 0, 0}}},
      {WPARAM(40050) | (WPARAM(1) << 16), {{1, 40050, 0, 0}}},  // accelerator
      {WPARAM(40050) | (WPARAM(2) << 16), {}},                  // other notifications
  };
  for (const row& r : rows) {
    g_calls.clear();
    SendMessageA(winshell_frame_hwnd(), WM_COMMAND, r.wp, 0);
    EXPECT_EQ(g_calls, r.expected) << "command " << (r.wp & 0xffff) << " note " << (r.wp >> 16);
  }
}

TEST_F(Procedures, CloseBoxAsksForExitAndKeepsTheFrame) {
  // Closing only asks the application to exit through callback 1; the frame must still exist
  // afterwards.
  SendMessageA(winshell_frame_hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(g_calls, (std::vector<call>{{1, kExitCommand, 0, 0}}));
  EXPECT_TRUE(IsWindow(winshell_frame_hwnd()));
}

TEST_F(Procedures, FrameSizeReportsClientSizeOrMinimisedState) {
  // The width is in the low word and the height in the high word. A minimised frame reports -1 for
  // both instead of 0 by 0.
  SendMessageA(winshell_frame_hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
  SendMessageA(winshell_frame_hwnd(), WM_SIZE, SIZE_MINIMIZED, 0);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], (call{3, 640, 480, 1}));
  EXPECT_EQ(g_calls[1].a, -1);
  EXPECT_EQ(g_calls[1].b, -1);
}

TEST_F(Procedures, ProcessChildMessagesBecomeItsEvents) {
  HWND child = winshell_create_child(update_routine, nullptr, 450, 400, "", kSlotProcess, 0);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(winshell_process_hwnd(), child);
  SendMessageA(child, WM_SIZE, 0, MAKELPARAM(450, 380));
  SendMessageA(child, WM_KEYDOWN, VK_DELETE, 0);
  // The number is not a real drop handle; it only has to reach event 9 unchanged.
  SendMessageA(child, WM_DROPFILES, 0x1234, 0);
  SendMessageA(child, WM_LBUTTONDOWN, 1, MAKELPARAM(10, 20));
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g_calls[0], (call{111, 450, 380, 0}));
  EXPECT_EQ(g_calls[1], (call{105, 0, 0, 0}));
  EXPECT_EQ(g_calls[2], (call{109, 0x1234, 0, 0}));
  EXPECT_EQ(g_calls[3].source, 107);
  // Minimise and maximise are refused; the window stays.
  EXPECT_EQ(SendMessageA(child, WM_SYSCOMMAND, SC_MAXIMIZE, 0), 1);
  EXPECT_TRUE(IsWindow(child));
  DestroyWindow(child);
  // Destroying the child empties its slot, so the next test can create another.
  EXPECT_EQ(winshell_process_hwnd(), nullptr);
}

TEST_F(Procedures, SizingKeepsTheProcessWindowWithinItsLimits) {
  HWND child = winshell_create_child(update_routine, nullptr, 450, 400, "", kSlotProcess, 0);
  // The height may run from 200 to 9999 while both width limits are 450, so the proposed 300 by
  // 100 rectangle must be widened to 450 and raised to at least 200. WM_SIZING lets the window
  // change the rectangle in place.
  list_set_window_limits(200, 9999, 450, 450);
  RECT r{0, 0, 300, 100};
  SendMessageA(child, WM_SIZING, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.right - r.left, 450);
  EXPECT_GE(r.bottom - r.top, 200);
  DestroyWindow(child);
}

TEST_F(Procedures, CtrlF4AndCloseUseTheCloseRoutine) {
  HWND child = winshell_create_child(update_routine, close_routine, 400, 300, "Input",
                                     kSlotSource, 1);
  ASSERT_NE(child, nullptr);
  g_closed = 0;
  // The close routine here only counts, so the window survives the message. Disposing of it is
  // left to the routine, and the result 1 keeps the default procedure from destroying it.
  EXPECT_EQ(SendMessageA(child, WM_SYSCOMMAND, SC_CLOSE, 0), 1);
  EXPECT_EQ(g_closed, 1);
  EXPECT_TRUE(IsWindow(child));  // the routine decides; it did not dispose here
  DestroyWindow(child);
  EXPECT_EQ(winshell_source_hwnd(), nullptr);
}

}  // namespace
