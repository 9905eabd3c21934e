// Test helper: the one QApplication of a test program (tray icons and
// windows need it), on the platform the test runs under (offscreen in CTest).
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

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

// Turns the event loop until `done` holds or `ms` passed; whether it held.
inline bool turnUntil(const std::function<bool()>& done, int ms = 10000) {
  guiApp();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testenv
