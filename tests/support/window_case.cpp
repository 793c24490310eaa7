/*
 * Prepares window tests in two steps: test_open_frame opens the resources and the frame, and the
 * number it hands back goes to test_begin_window_case, which resets the shared state before a
 * case.
 */
#include "support/window_case.h"

#include <gtest/gtest.h>

#include "platform/responder.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32_internal.h"
#include "shell/app.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"

void test_open_frame(int width, int height, short* app_res) {
  test_qt_app();
  *app_res = test_open_app_resources();
  winshell_clear(nullptr);
  ASSERT_EQ(winshell_create_frame(SW_SHOWNORMAL, 0, 0, width, height, "Brixel"), 1);
}

std::vector<std::string>& test_reports() {
  static std::vector<std::string> r;
  return r;
}

void test_begin_window_case(short app_res) {
  UseResFile(app_res);
  g_app_resfile = app_res;
  responder_clear();
  // The current hooks are read first so that replacing message_box leaves the others as they were.
  report_hooks hooks = report_get_hooks();
  hooks.message_box = [](const char* text, const char*) { test_reports().push_back(text); };
  report_set_hooks(&hooks);
  test_reports().clear();
  prefs_default();
}
