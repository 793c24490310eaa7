#include "support/qt_app.h"

#include <QApplication>

#include <cstdlib>

#include "platform/toolbox/process.h"
#include "platform/toolbox/resources.h"
#include "shell/winlayer/app_process.h"

void test_qt_app() {
  if (QApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "brixel-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

HWND test_top_window(const char* title, int x, int y, int width, int height) {
  test_qt_app();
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
  info.processAppSpec = &app;
  app_get_process_info(&psn, &info);
  SInt16 res = FSpOpenResFile(&app, fsRdPerm);
  if (res > 0) UseResFile(res);
  return res > 0 ? res : 0;
}
