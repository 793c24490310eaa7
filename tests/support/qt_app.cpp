#include "support/qt_app.h"

#include <QApplication>

#include <cstdlib>

void test_qt_app() {
  if (QApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "brixel-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}
