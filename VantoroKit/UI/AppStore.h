// The tool models of the windowed application (QML singleton `AppStore`):
// one model per tool page, created the first time a page asks for it and
// kept for the life of the program, so results survive moving between pages
// and closing the main window. Also hands pages the shared system monitor.
// Main thread only.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class JunkModel;
class QJSEngine;
class QQmlEngine;
class SystemMonitor;

class AppStore : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* monitor READ monitor CONSTANT)
  Q_PROPERTY(QObject* junk READ junk CONSTANT)

 public:
  // The one store of the program; the QML engine is handed the same instance.
  static AppStore* shared();
  static AppStore* create(QQmlEngine*, QJSEngine*);

  // SystemMonitor::shared(); the first use starts its sampling.
  QObject* monitor() const;

  // System Junk.
  JunkModel* junkModel();
  QObject* junk();

 private:
  explicit AppStore(QObject* parent = nullptr);

  JunkModel* junk_ = nullptr;  // a child of the store
};
