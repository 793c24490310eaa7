/*
 * Checks where windows end up when they are centred or brought back from outside the screen. Each
 * test creates real native windows, ties a port to one, calls the placement code and reads the
 * native rectangle back.
 */
#include <gtest/gtest.h>

#include "platform/toolbox/windows.h"
#include "shell/util/screen.h"
#include "shell/window.h"
#include "support/qt_app.h"

namespace {

LRESULT plain(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND top_level(int x, int y, int w, int h) {
  // A class name can be registered only once per process, so the flag lasts across calls. The MDI
  // child below uses the same class and needs this function to have run first.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain;
    wc.lpszClassName = "PlacementTest";
    RegisterClassA(&wc);
    registered = true;
  }
  HWND win = CreateWindowExA(0, "PlacementTest", "T", 0, x, y, w, h, nullptr, nullptr, nullptr,
                             nullptr);
  ShowWindow(win, SW_SHOWNORMAL);
  return win;
}

TEST(Placement, CenterPutsTheWindowAThirdDown) {
  test_qt_app();
  HWND native = top_level(0, 0, 400, 300);
  WindowPtr window = CreatePortAssociation(native, nullptr, 0);
  window_center_on_screen(window);
  SInt32 sw = 0, sh = 0;
  screen_get_size(&sw, &sh);
  RECT r{};
  GetWindowRect(native, &r);
  SInt32 w = r.right - r.left, h = r.bottom - r.top;
  // On a 1920 by 1080 screen, a 400 by 300 window would go to left 760 and top 780 / 3 + 30 = 290.
  EXPECT_EQ(r.left, (sw - w) / 2);
  EXPECT_EQ(r.top, (sh - h) / 3 + 30);
  DestroyWindow(native);
}

TEST(Placement, AWindowOffEveryScreenIsBroughtBack) {
  test_qt_app();
  HWND frame = top_level(0, 0, 700, 500);
  HWND client = CreateWindowExA(0, "MDICLIENT", nullptr, 0, 0, 0, 0, 0, frame, nullptr, nullptr,
                                nullptr);
  HWND native = CreateMDIWindowA("PlacementTest", "Input", 0, 0, 0, 200, 100, client, nullptr, 0);
  ShowWindow(native, SW_SHOW);
  WindowPtr window = CreatePortAssociation(native, nullptr, 0);
  MoveWindow(native, 5000, 5000, 220, 130, 1);
  EXPECT_FALSE(window_title_on_screen(window));
  window_ensure_visible(window);
  RECT r{};
  GetWindowRect(native, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 110);
  EXPECT_TRUE(window_title_on_screen(window));
  // Destroying the frame also destroys the client and the child inside it.
  DestroyWindow(frame);
}

}  // namespace
