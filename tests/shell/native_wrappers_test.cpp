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

// The fixture builds a frame window, an MDI client inside it and one MDI child, then associates
// the child with a port, so a test can reach the same window as native_ or as port_. A test that
// destroys the association itself must null port_, because TearDown destroys whatever is still set
// there.
class NativeWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = test_top_window("frame", 10, 10, 400, 300);
    ASSERT_NE(frame_, nullptr);
    HWND client = CreateWindowExA(0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  frame_, nullptr, nullptr, nullptr);
    native_ = CreateMDIWindowA("TestTopWindow", "start", WS_CAPTION, CW_USEDEFAULT,
                               CW_USEDEFAULT, 200, 100, client, nullptr, 0);
    ASSERT_NE(native_, nullptr);
    port_ = CreatePortAssociation(native_, nullptr, 0);
    ASSERT_NE(port_, nullptr);
  }
  void TearDown() override {
    // The association goes first, while its native window still exists: destroying the frame also
    // destroys the MDI client and the child inside it.
    if (port_) DestroyPortAssociation(port_);
    if (IsWindow(frame_)) DestroyWindow(frame_);
    Win32PumpMessages(false, 0);
  }
  std::string title() {
    // The getter is given no buffer size, so the buffer must hold the longest title these tests
    // expect, 255 characters and the terminator.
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
  // The wanted title is what follows the last slash: a full path gives "clip.mov", a text without
  // a slash stays whole, and a path that ends in a slash gives an empty title. The 300-character
  // text is cut to 255.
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
  // The buffer starts as "junk", so the empty result shows that the getter wrote a terminator for
  // the null window and did not just leave the buffer alone.
  char none[256] = "junk";
  window_get_title_cstr(nullptr, none);
  EXPECT_STREQ(none, "");
  window_set_title_cstr(nullptr, "x");
  window_bring_to_top(port_);
  window_bring_to_top(nullptr);
}

TEST_F(NativeWrappers, EditFieldText) {
  // The count of 3 decides how much of the longer text is set, so "120" comes back.
  macstub_TESetText("120 Kbits/sec and more", 3, native_);
  char buf[256];
  macstub_TEGetText(native_, buf, sizeof buf);
  EXPECT_STREQ(buf, "120");
  // Three bytes leave room for two characters and the terminator, so "120" has to be cut to fit.
  char small[3];
  macstub_TEGetText(native_, small, sizeof small);
  EXPECT_EQ(std::strlen(small), 2u);

  // The window is disabled before either call, which makes the enabled state afterwards the work
  // of that call. Deactivating enables the window just as activating does.
  EnableWindow(native_, 0);
  macstub_TEDeactivate(native_);
  EXPECT_TRUE(IsWindowEnabled(native_));
  EnableWindow(native_, 0);
  macstub_TEActivate(native_);
  EXPECT_TRUE(IsWindowEnabled(native_));

  // The port is released and nulled here so that TearDown does not destroy the association a
  // second time.
  DestroyPortAssociation(port_);
  port_ = nullptr;
  macstub_TEDispose(native_);
  // The pump runs before the check, so a destruction that is still waiting in the message queue
  // counts too.
  Win32PumpMessages(false, 0);
  EXPECT_FALSE(IsWindow(native_));
}

TEST_F(NativeWrappers, BalloonTextGoesToTheStatusBar) {
  // The help text sits in the record as a length byte at offset 2 and the characters from offset
  // 3, here 19 of them.
  unsigned char record[64] = {0, 1};
  const char* help = "Sets the frame rate";
  record[2] = static_cast<unsigned char>(std::strlen(help));
  std::memcpy(record + 3, help, record[2]);
  EXPECT_EQ(macstub_HMShowBalloon(record, Point{0, 0}, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_STREQ(winshell_status_text(), help);
}

// There is no expectation to check: a pump that waited for a message would hang the test.
TEST_F(NativeWrappers, PumpOneReturnsWhenNothingArrives) { msg_pump_one(); }

}  // namespace

#include "platform/quickdraw/qdsurface.h"
#include "shell/util/text.h"
#include "shell/winlayer/text_native.h"

namespace {

// Text through a port's native context: a 32-bit buffer with a context attached.
class NativeText : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    Rect r{0, 0, 40, 200};
    ASSERT_EQ(NewGWorld(&world_, 32, &r, nullptr, nullptr, 0), noErr);
    // The current port and device are saved before the new world takes their place, so TearDown
    // can make them current again before it disposes of the world.
    GetGWorld(&old_port_, &old_device_);
    SetGWorld(world_, nullptr);
    EraseRect(&r);
  }
  void TearDown() override {
    SetGWorld(old_port_, old_device_);
    if (dc_) {
      // The context is detached before it is disposed of, so the port never points at a dead
      // context.
      qd_port_set_dc(world_, nullptr);
      qd_dc_dispose(dc_);
    }
    DisposeGWorld(world_);
  }
  // This is not part of SetUp because one test first draws into a world that has no context.
  void attach_dc() {
    dc_ = qd_dc_new(world_);
    qd_port_set_dc(world_, dc_);
  }
  // Pixels that are no longer the white background.
  int inked() {
    PixMapHandle pm = GetGWorldPixMap(world_);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    int row_bytes = GetPixRowBytes(pm), n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) {
        const uint8_t* p = base + y * row_bytes + x * 4;
        // The first byte of each four-byte pixel is ignored; a pixel counts as soon as one of the
        // other three differs from 0xFF.
        if (p[1] != 0xFF || p[2] != 0xFF || p[3] != 0xFF) ++n;
      }
    return n;
  }
  // text_set_font is given the style alone, so the size has to be set in the current port before
  // the call.
  int width_with(SInt16 size, SInt16 style) {
    TextSize(size);
    text_set_font(style);
    return text_width_cstr("Frame rate");
  }

  GWorldPtr world_ = nullptr;
  CGrafPtr old_port_ = nullptr;
  GDHandle old_device_ = nullptr;
  qd_dc* dc_ = nullptr;
};

TEST_F(NativeText, DrawsOnlyThroughANativeContext) {
  text_draw_cstr("Hello");
  EXPECT_EQ(inked(), 0);
  attach_dc();
  qd_dc_move_to(dc_, 5, 25);
  text_draw_cstr("Hello");
  // A lower bound is used because the exact number of inked pixels depends on how the font is
  // drawn.
  EXPECT_GT(inked(), 20);
}

TEST_F(NativeText, DrawCharsTakesTheCount) {
  attach_dc();
  qd_dc_move_to(dc_, 5, 25);
  text_draw_chars("Hello", 0);
  EXPECT_EQ(inked(), 0);
  text_draw_chars("W", 1);
  int one = inked();
  EXPECT_GT(one, 0);
  text_draw_chars("WWWWWW", 1);  // the same one character again, in the same place
  EXPECT_EQ(inked(), one);
}

TEST_F(NativeText, FontBySizeAndStyle) {
  attach_dc();
  int small = width_with(9, 0), small_bold = width_with(9, 0x200);
  int large = width_with(12, 0), large_styled = width_with(12, 0x200);
  EXPECT_LT(small, small_bold);
  EXPECT_LT(small, large);
  EXPECT_EQ(large, large_styled);  // every other size takes the 14-pixel bold font
}

}  // namespace
