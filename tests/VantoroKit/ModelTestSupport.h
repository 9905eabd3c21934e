// Test helpers for the QObject models: one QCoreApplication per test binary,
// a wait that keeps the event loop turning, and a record of what a list
// model announced.
#pragma once

#include <QAbstractItemModel>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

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

// What a list model announced since it was made: resets, and the row
// ranges inserted, removed and changed.
struct Signals {
  int resets = 0;
  std::vector<std::pair<int, int>> inserted;
  std::vector<std::pair<int, int>> removed;
  std::vector<std::pair<int, int>> changed;
  explicit Signals(QAbstractItemModel* m) {
    QObject::connect(m, &QAbstractItemModel::modelReset, [this] { ++resets; });
    QObject::connect(m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      inserted.push_back({first, last});
    });
    QObject::connect(m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      removed.push_back({first, last});
    });
    QObject::connect(m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& from, const QModelIndex& to) {
      changed.push_back({from.row(), to.row()});
    });
  }
};

}  // namespace testenv
