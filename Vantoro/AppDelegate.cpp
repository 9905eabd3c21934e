#include "Vantoro/AppDelegate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Admin/AgentService.h"
#include "VantoroKit/Components/Defaults.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Growth/GrowthTracking.h"
#include "VantoroKit/MenuBar/MenuBarPrefs.h"
#include "VantoroKit/Monitor/SystemMonitor.h"

namespace {

// The busy alarm's setting.
constexpr const char* kWarnBusy = "warnBusyCPU";

}  // namespace

AppDelegate::AppDelegate(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
  if (!services_.monitor) services_.monitor = [] { return SystemMonitor::shared(); };
  // It waits on the service manager: off the main thread, so the first window is not held up.
  if (!services_.applyAgent) services_.applyAgent = [] { (void)QtConcurrent::run([] { AgentService::apply(); }); };
  if (!services_.installGrowth) services_.installGrowth = [] { GrowthTracking::install(); };
  if (!services_.trayAvailable) services_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  if (!services_.exit) services_.exit = [](int code) { QCoreApplication::exit(code); };
  quitPoll_.setInterval(20);
  connect(&quitPoll_, &QTimer::timeout, this, &AppDelegate::finishWhenMovesAreDone);
}

AppDelegate::~AppDelegate() {
  if (observing_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

std::function<void()>& AppDelegate::openMain() {
  static std::function<void()> action;
  return action;
}

void AppDelegate::applicationDidFinishLaunching() {
  // The busy alarm counts the monitor's every tick: while it is on, the
  // monitor runs from launch, not only once something shows its figures.
  if (MenuBarPrefs::isShown(Settings::standard()) || Settings::standard().getBool(kWarnBusy)) services_.monitor();
  if (!defaults_) {
    defaults_ = new Defaults(this);
    connect(defaults_, &Defaults::changed, this, [this](const QString& key) {
      if (key != QLatin1String(kWarnBusy)) return;
      if (SystemMonitor* monitor = services_.monitor()) monitor->busyAlarmSettingChanged();
    });
  }
  services_.applyAgent();
  services_.installGrowth();
  if (!observing_) {
    QCoreApplication::instance()->installEventFilter(this);
    observing_ = true;
  }
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
  return !(MenuBarPrefs::isShown(Settings::standard()) && services_.trayAvailable());
}

bool AppDelegate::isTitled(const QWindow* window) {
  if (!window || !window->isVisible() || window->flags().testFlag(Qt::FramelessWindowHint)) return false;
  const Qt::WindowType type = window->type();
  return type == Qt::Window || type == Qt::Dialog;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWindowType()) windowWillClose();
  return false;
}

void AppDelegate::windowWillClose() {
  // After the close has been processed. Qt asks before the window agrees to
  // close: one that refused is still on screen and counts like any other.
  QMetaObject::invokeMethod(this, &AppDelegate::afterClose, Qt::QueuedConnection);
}

void AppDelegate::afterClose() {
  if (terminating_) return;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (isTitled(w)) return;
  if (applicationShouldTerminateAfterLastWindowClosed()) {
    terminate();
  } else {
    setActivationPolicy(Policy::accessory);
  }
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (hasVisibleWindows) return true;
  if (!openMain()) return true;
  setActivationPolicy(Policy::regular);
  openMain()();
  return false;
}

void AppDelegate::reopen() {
  QWindow* front = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!isTitled(w)) continue;
    // The main window first, else whichever window is on screen.
    if (!front || w->objectName() == QLatin1String("main")) front = w;
  }
  if (!applicationShouldHandleReopen(front != nullptr)) return;  // the main window opened in front
  if (front) {
    // A minimised window stays minimised through raise(): bring it back first.
    if (front->windowStates() & Qt::WindowMinimized)
      front->setWindowStates(front->windowStates() & ~Qt::WindowMinimized);
    front->raise();
    front->requestActivate();
  }
}

void AppDelegate::openMainWindow() {
  setActivationPolicy(Policy::regular);
  if (openMain()) openMain()();
}

void AppDelegate::terminate() {
  if (terminating_) return;
  terminating_ = true;
  // The app looks gone at once; only the moves under way keep it a moment.
  for (QWindow* w : QGuiApplication::topLevelWindows()) w->hide();
  finishWhenMovesAreDone();
}

void AppDelegate::finishWhenMovesAreDone() {
  if (FS::MoveInProgress::count() > 0) {
    quitPoll_.start();
    return;
  }
  quitPoll_.stop();
  if (FS::MoveInProgress::anyBegun()) History::shared().flush();
  services_.exit(0);
}
