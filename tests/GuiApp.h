// Test helper: the one QApplication of a test program (tray icons and
// windows need it), on the platform the test runs under (offscreen in CTest).
// Call it before testenv::waitUntil, which then turns this application's loop.
#pragma once

#include <QApplication>

#include "tests/VantoroKit/ModelTestSupport.h"

namespace testenv {

inline QApplication& guiApp() {
  static int argc = 1;
  static char name[] = "vantoro_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    auto* app = new QApplication(argc, argv);  // never released: Qt's own statics outlive tests
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
  }();
  return *instance;
}

}  // namespace testenv
