// Test helpers for the QObject models: one QCoreApplication per test binary
// and a wait that keeps the event loop turning.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace testenv {

inline QCoreApplication& app() {
  // A test program with windows made its QApplication first (tests/GuiApp.h).
  if (QCoreApplication::instance()) return *QCoreApplication::instance();
  static int argc = 1;
  static char name[] = "model_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

// Turns the event loop until `done` holds or `ms` passed; whether it held.
inline bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
  app();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testenv
