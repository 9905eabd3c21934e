// The program's entry: the delegate, the store, the QML engine and the
// scenes, in order: the main window ("main"), the tray extra (while
// "showInMenuBar" is true), the "Cleaning History" window ("history") and
// the settings window, the last two opened through Scenes on demand.
// Main thread only; one per process.
#pragma once

#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

#include "Vantoro/AppDelegate.h"

class MenuBarExtra;
class QQuickWindow;

class VantoroApp : public QObject {
  Q_OBJECT

 public:
  // Makes the delegate and prepares the store (made on first use) and the
  // engine. The app starts as a regular one.
  explicit VantoroApp(AppDelegate::Services services = {}, QObject* parent = nullptr);
  ~VantoroApp() override;

  // Puts the tray extra in place, runs the delegate's start-up and opens
  // the main window; nullptr when the main window cannot be made.
  QQuickWindow* launch();

  AppDelegate& delegate() { return delegate_; }
  QQmlEngine& engine() { return engine_; }
  MenuBarExtra& extra() { return *extra_; }

 signals:
  // A second launch handed on vantoro: links.
  void linksOpened(const QStringList& links);

 public slots:
  // A second launch asked this one to activate or open links.
  void activate();
  void open(const QStringList& links);

 private:
  std::function<SystemMonitor*()> monitor_;  // the shared monitor when empty
  std::unique_ptr<QObject> panelModel_;      // the panel's model of a monitor the services gave
  AppDelegate delegate_;
  QQmlEngine engine_;
  std::unique_ptr<MenuBarExtra> extra_;
};
