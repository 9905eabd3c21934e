// The application's delegate: the start-up sequence once launching is done,
// the last-window rule, the reopen rule and quitting.
//
// There is no Dock on Linux: the "regular" policy is the app with a shown
// window, "accessory" the app with all windows closed and only its tray icon.
// Qt's quit-on-last-window is off; when the last titled window (main,
// history, settings) closes, the app quits unless the tray extra is shown
// and a tray host is there to show it (else nothing would be left on screen).
// Quitting lets moves to the Trash already under way finish with their
// history entries; scans are abandoned. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class Defaults;
class QWindow;
class SystemMonitor;

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  enum class Policy { regular, accessory };

  // What the delegate reaches outside itself; tests replace any of them.
  struct Services {
    std::function<SystemMonitor*()> monitor;  // SystemMonitor::shared() when empty
    std::function<void()> applyAgent;         // AgentService::apply() on a worker when empty
    std::function<void()> installGrowth;      // GrowthTracking::install() when empty
    std::function<bool()> trayAvailable;      // QSystemTrayIcon::isSystemTrayAvailable() when empty
    std::function<void(int)> exit;            // QCoreApplication::exit when empty
  };

  explicit AppDelegate(Services services = {}, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Opens the main window; empty until an OpenMainHook was shown. Only the
  // reopen rule and the panel's "Open Vantoro" call it.
  static std::function<void()>& openMain();

  // Once launching is done: starts the monitor when the tray extra is
  // shown or the busy alarm is on (and tells it when the alarm's setting
  // changes), applies the agent's registration, installs the growth hook and
  // begins watching windows close.
  void applicationDidFinishLaunching();

  // True unless the tray extra is shown and a tray host is present.
  bool applicationShouldTerminateAfterLastWindowClosed() const;

  // The reopen rule (a second launch, or the panel's "Open Vantoro"): with
  // no visible window the main window opens; then the app's window comes to
  // the front with the focus. False when it handled the request itself.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // The same, for a second launch: asks the windows themselves.
  void reopen();
  // "Open Vantoro": the main window, in front.
  void openMainWindow();

  // Quits once the moves to the Trash under way are done (see above).
  void terminate();
  bool terminating() const { return terminating_; }

  Policy activationPolicy() const { return policy_; }
  void setActivationPolicy(Policy policy) { policy_ = policy; }

  // A visible window with a title bar (not the panel, not the tray's own).
  static bool isTitled(const QWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void windowWillClose();
  void afterClose();
  void finishWhenMovesAreDone();

  Services services_;
  Defaults* defaults_ = nullptr;  // heard for the busy alarm's setting, once launched
  Policy policy_ = Policy::regular;
  bool observing_ = false;
  bool terminating_ = false;
  QTimer quitPoll_;
};
