/*
 * Runs the splash and the About command through about_cmd, where 1 asks for the splash and 0 for
 * the About window, and checks the icons of the disclosure triangles. The tests share one program
 * folder and one frame window, made once for the suite. They depend on their order: the first
 * needs the application's resource file still closed, and the later ones open it and leave it
 * open. The splash tests measure elapsed ticks, while the About test reaches into the open window
 * from a timer.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/toolbox/events.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32_internal.h"
#include "shell/about.h"
#include "shell/prefs.h"
#include "shell/winlayer/app_process.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

class About : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test_env::ProgramFolder;
    test_qt_app();
    winshell_clear(nullptr);
    ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, 800, 600, "Brixel"), 1);
  }
  static void TearDownTestSuite() { delete folder_; }
  // First run suppresses the splash, so a value left over from one test would let the next pass
  // without showing anything.
  void SetUp() override { g_first_run = 0; }
  static SInt16 open_app_resources() {
    ProcessSerialNumber psn{};
    GetCurrentProcess(&psn);
    FSSpec app{};
    ProcessInfoRec info{};
    info.processInfoLength = 60;
    // The process call writes the application's file spec through this pointer, and that spec is
    // then used to open the resource file.
    info.processAppSpec = &app;
    app_get_process_info(&psn, &info);
    return FSpOpenResFile(&app, fsRdPerm);
  }
  static test_env::ProgramFolder* folder_;
};
test_env::ProgramFolder* About::folder_ = nullptr;

TEST_F(About, MissingSplashPictureMeansNoSplash) {
  // The application's resource file is not open yet: no picture to show.
  EXPECT_EQ(about_cmd(1), 0);
  EXPECT_NE(about_cmd(0), 0);  // the About command does report it
}

TEST_F(About, FirstRunShowsNothing) {
  ASSERT_GT(open_app_resources(), 0);
  g_first_run = 1;
  UInt32 start = TickCount();
  EXPECT_EQ(about_cmd(1), 0);
  EXPECT_LT(TickCount() - start, kSplashTicks);
}

TEST_F(About, AKeyEndsTheSplash) {
  ASSERT_GT(open_app_resources(), 0);
  // Old events are flushed first, so the key posted next is the one that ends the splash. It is
  // queued before the call because about_cmd does not return until the splash is over.
  FlushEvents(everyEvent, 0);
  PostEvent(keyDown, 'x');
  UInt32 start = TickCount();
  EXPECT_EQ(about_cmd(1), 0);
  EXPECT_LT(TickCount() - start, kSplashTicks);
}

TEST_F(About, AboutWindowShowsCreditsUntilDismissed) {
  ASSERT_GT(open_app_resources(), 0);
  std::string dir = std::string(BRIXEL_BIN_DIR) + "/../test-artifacts";
  test_env::run("mkdir -p " + test_env::shell_quote(dir));
  bool frame_disabled = false, saved = false;
  // about_cmd(0) blocks until the window is dismissed, so the checks run from a timer that fires
  // inside the call. Without the click sent there the test would hang.
  QTimer::singleShot(400, [&] {
    frame_disabled = !IsWindowEnabled(winshell_frame_hwnd());
    HWND about = FindWindowA("BXWinAbout", nullptr);
    saved = about && win32_save_screenshot(about, dir + "/about.png");
    if (about) SendMessageA(about, WM_LBUTTONDOWN, 1, 0);  // a click dismisses it
  });
  EXPECT_EQ(about_cmd(0), 0);
  EXPECT_TRUE(frame_disabled);
  EXPECT_TRUE(saved);
  // The frame was disabled while the window was up and has to be usable again afterwards.
  EXPECT_TRUE(IsWindowEnabled(winshell_frame_hwnd()));
  EXPECT_EQ(FindWindowA("BXWinAbout", nullptr), nullptr);
}

}  // namespace

#include "shell/draw.h"

namespace {

TEST_F(About, DisclosureTrianglesFromTheirIcons) {
  ASSERT_GT(open_app_resources(), 0);
  GWorldPtr w = nullptr;
  // The bounds are top, left, bottom, right: 12 high and 24 wide, room for two icons side by side.
  Rect bounds{0, 0, 12, 24};
  ASSERT_EQ(NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0), noErr);
  CGrafPtr saved = nullptr;
  GDHandle dev = nullptr;
  GetGWorld(&saved, &dev);
  SetGWorld(w, nullptr);
  EraseRect(&bounds);
  draw_twist_icon(0, 0, 0);   // closed, pointing right
  draw_twist_icon(12, 0, 1);  // open, pointing down
  SetGWorld(saved, dev);
  PixMapHandle pm = GetGWorldPixMap(w);
  auto red = [&](int h, int v) {
    // Each pixel takes four bytes with alpha first, hence the + 1 for red.
    return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm))[v * GetPixRowBytes(pm) + h * 4 + 1];
  };
  EXPECT_LT(red(4, 5), 0x80);       // inside the closed triangle
  EXPECT_EQ(red(11, 0), 0xFF);      // the mask leaves the corner alone
  EXPECT_LT(red(12 + 5, 4), 0x80);  // inside the open one
  EXPECT_EQ(red(12 + 5, 10), 0xFF);
  DisposeGWorld(w);
}

}  // namespace
