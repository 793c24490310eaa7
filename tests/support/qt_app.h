// A QApplication for test executables that need the window system (offscreen).
#pragma once

void test_qt_app();
