#include "VantoroKit/UI/AppStore.h"

#include <QJSEngine>

#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/Monitor/SystemMonitor.h"

AppStore::AppStore(QObject* parent) : QObject(parent) {}

AppStore* AppStore::shared() {
  // Lives until the process ends, past any engine.
  static AppStore* store = new AppStore;
  return store;
}

AppStore* AppStore::create(QQmlEngine*, QJSEngine*) {
  AppStore* s = shared();
  QJSEngine::setObjectOwnership(s, QJSEngine::CppOwnership);
  return s;
}

QObject* AppStore::monitor() const { return SystemMonitor::shared(); }

JunkModel* AppStore::junkModel() {
  if (!junk_) junk_ = new JunkModel(this);
  return junk_;
}

QObject* AppStore::junk() { return junkModel(); }
