// The thin wrappers over native windows: titles, ordering, edit fields, the status
// bar's passing message and the one-round pump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/windows.h"
#include "platform/win32/win32.h"
#include "shell/util/msg.h"
#include "shell/winlayer/macstub.h"
#include "shell/winlayer/window_native.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"

namespace {

class NativeWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = "WrapperTestWindow";
      ASSERT_TRUE(RegisterClassA(&wc));
      registered = true;
    }
    frame_ = CreateWindowExA(0, "WrapperTestWindow", "frame", WS_OVERLAPPEDWINDOW, 10, 10, 400,
                             300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    HWND client = CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  frame_, nullptr, nullptr, nullptr);
    ShowWindow(frame_, SW_SHOWNORMAL);
    native_ = CreateMDIWindowA("WrapperTestWindow", "start", WS_CAPTION, CW_USEDEFAULT,
                               CW_USEDEFAULT, 200, 100, client, nullptr, 0);
    ASSERT_NE(native_, nullptr);
    port_ = CreatePortAssociation(native_, nullptr, 0);
    ASSERT_NE(port_, nullptr);
  }
  void TearDown() override {
    if (port_) DestroyPortAssociation(port_);
    if (IsWindow(frame_)) DestroyWindow(frame_);
    Win32PumpMessages(false, 0);
  }
  std::string title() {
    char t[256];
    window_get_title_cstr(port_, t);
    return t;
  }
  HWND frame_ = nullptr;
  HWND native_ = nullptr;
  WindowPtr port_ = nullptr;
};

TEST_F(NativeWrappers, TitleKeepsTheFileNameOfAPath) {
  EXPECT_EQ(title(), "start");
  struct row {
    std::string text, want;
  } rows[] = {
      {"/home/u/Movies/clip.mov", "clip.mov"},
      {"Untitled", "Untitled"},
      {"/home/u/", ""},
      {std::string(300, 't'), std::string(255, 't')},
  };
  for (auto& r : rows) {
    window_set_title_cstr(port_, r.text.c_str());
    EXPECT_EQ(title(), r.want) << r.text;
  }
  char none[256] = "junk";
  window_get_title_cstr(nullptr, none);
  EXPECT_STREQ(none, "");
  window_set_title_cstr(nullptr, "x");
  window_bring_to_top(port_);
  window_bring_to_top(nullptr);
}

TEST_F(NativeWrappers, EditFieldText) {
  macstub_TESetText("120 Kbits/sec and more", 3, native_);
  char buf[256];
  macstub_TEGetText(native_, buf, sizeof buf);
  EXPECT_STREQ(buf, "120");
  char small[3];
  macstub_TEGetText(native_, small, sizeof small);
  EXPECT_EQ(std::strlen(small), 2u);

  EnableWindow(native_, 0);
  macstub_TEDeactivate(native_);
  EXPECT_TRUE(IsWindowEnabled(native_));
  EnableWindow(native_, 0);
  macstub_TEActivate(native_);
  EXPECT_TRUE(IsWindowEnabled(native_));

  DestroyPortAssociation(port_);
  port_ = nullptr;
  macstub_TEDispose(native_);
  Win32PumpMessages(false, 0);
  EXPECT_FALSE(IsWindow(native_));
}

TEST_F(NativeWrappers, BalloonTextGoesToTheStatusBar) {
  unsigned char record[64] = {0, 1};
  const char* help = "Sets the frame rate";
  record[2] = static_cast<unsigned char>(std::strlen(help));
  std::memcpy(record + 3, help, record[2]);
  EXPECT_EQ(macstub_HMShowBalloon(record, Point{0, 0}, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_STREQ(winshell_status_text(), help);
}

TEST_F(NativeWrappers, PumpOneReturnsWhenNothingArrives) { msg_pump_one(); }

}  // namespace
