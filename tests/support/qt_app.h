// A QApplication for test executables that need the window system (offscreen).
#pragma once

void test_qt_app();

#include <string>

#include "platform/win32/win32.h"

// Runs queued window messages and paints; a few passes, since handling one may post more.
void test_pump();

// A shown top-level native window of a plain class (its procedure DefWindowProcA);
// starts the application first.
HWND test_top_window(const char* title, int x, int y, int width, int height);

// Opens the application's resource file beside the executable, as the program's
// start-up does, and makes it current; its reference number (0 on failure).
short test_open_app_resources();

// build/test-artifacts/<name>, its folder made first.
std::string test_artifact_path(const std::string& name);

// Saves a screenshot of `w` at `path` and checks that a PNG was written; a copy goes,
// by the same leaf name, into $BRIXEL_KEEP_SCREENSHOTS when that is set.
void test_save_screenshot(HWND w, const std::string& path);
