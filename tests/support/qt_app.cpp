/*
 * Gives tests a running Qt application and small helpers on top of it: a message pump, a plain
 * top-level window, the program's resource file, and places for artifacts and screenshots. The
 * application is made once per process, and the window helper makes sure of it first.
 */
#include "support/qt_app.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32_internal.h"
#include "shell/winlayer/app_process.h"
#include "support/test_env.h"

void test_qt_app() {
  if (QApplication::instance()) return;
  // The final 0 keeps a platform already set in the environment. It has to come before the
  // application is built, which is when Qt reads it.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps references to these for its whole life, so they are static.
  static int argc = 1;
  static char name[] = "brixel-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

void test_pump() {
  for (int i = 0; i < 5; ++i) Win32PumpMessages(false, 0);
}

HWND test_top_window(const char* title, int x, int y, int width, int height) {
  test_qt_app();
  // The class is registered once per process; after a failure the flag stays false and the next
  // call tries again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TestTopWindow";
    registered = RegisterClassA(&wc) != 0;
  }
  HWND w = CreateWindowExA(0, "TestTopWindow", title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                           nullptr, nullptr, nullptr);
  if (w) ShowWindow(w, SW_SHOWNORMAL);
  return w;
}

short test_open_app_resources() {
  ProcessSerialNumber psn{};
  GetCurrentProcess(&psn);
  FSSpec app{};
  ProcessInfoRec info{};
  info.processInfoLength = sizeof info;
  // The record only points at app, the same spec that is opened below.
  info.processAppSpec = &app;
  app_get_process_info(&psn, &info);
  SInt16 res = FSpOpenResFile(&app, fsRdPerm);
  if (res > 0) UseResFile(res);
  return res > 0 ? res : 0;
}

std::string test_artifact_path(const std::string& name) {
  const std::string dir = std::string(BRIXEL_BIN_DIR) + "/../test-artifacts";
  test_env::run("mkdir -p " + test_env::shell_quote(dir));
  return dir + "/" + name;
}

void test_save_screenshot(HWND w, const std::string& path) {
  // A failed ASSERT leaves this helper only; the calling test runs on.
  ASSERT_TRUE(win32_save_screenshot(w, path));
  const std::string png = test_env::read_file(path);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The copied name includes the last slash, so path must contain one.
  if (const char* keep = std::getenv("BRIXEL_KEEP_SCREENSHOTS"))
    std::ofstream(std::string(keep) + path.substr(path.rfind('/')), std::ios::binary) << png;
}
