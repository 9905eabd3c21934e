// The tray extra: a QSystemTrayIcon showing the label (MenuBarLabel) while
// "showInMenuBar" is true, following the key at once, and the panel
// (MenuBarPanel.qml) that a click on the icon opens and the next click, or
// the loss of focus, closes.
//
// Qt speaks StatusNotifierItem where a watcher runs on the session bus, else
// XEmbed; a StatusNotifierItem reports no geometry, so the panel then opens
// at the click point. No Linux panel lets the user remove an item and tell
// the app, so only the settings change the key. While the item is shown it
// has the monitor sample what its label draws: the processor in "CPU usage"
// mode, the startup volume in "Free space" mode, nothing beside the mark
// alone (the busy alarm keeps its own pace, SystemMonitor); the open panel
// has it sample everything. Main thread only; the engine must
// outlive the extra.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Defaults;
class MenuBarLabel;
class QQmlEngine;
class QSystemTrayIcon;
class SystemMonitor;

class MenuBarExtra : public QObject {
  Q_OBJECT

 public:
  // `monitor` is asked for the monitor the first time the extra is shown
  // (by default the shared one, which then starts sampling); `panelModel`
  // for the model of it that the panel binds, the first time it opens (the
  // app's; without one the panel shows no figures).
  explicit MenuBarExtra(QQmlEngine& engine, std::function<SystemMonitor*()> monitor = nullptr,
                        std::function<QObject*()> panelModel = nullptr, QObject* parent = nullptr);
  ~MenuBarExtra() override;

  // The item is in the tray (the key is on).
  bool shown() const { return label_ && shownNow_; }
  MenuBarLabel* label() const { return label_; }
  QSystemTrayIcon* tray() const { return tray_.get(); }
  // The panel's window once it was made; nullptr before the first click.
  QQuickWindow* panel() const { return panel_; }

  // What a click on the icon does: shows the panel at `click` (below the
  // icon when the tray reports where it is), or hides it when it is shown.
  void click(const QPoint& click);

  // Top-left corner of a panel of `size` for an icon at `icon` (empty when
  // unknown) clicked at `click`: under the icon, else above it when the
  // screen has no room below, else at the click point; always on `screen`.
  static QPoint panelOrigin(const QRect& icon, const QPoint& click, const QSize& size, const QRect& screen);

  // The clock of the guard against the click that closed the panel; the
  // steady clock unless a test moves one of its own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void setClock(Clock clock) { now_ = std::move(clock); }

 signals:
  void shownChanged(bool shown);
  void openMainRequested();
  void quitRequested();

 private:
  void follow();
  // Watches the monitor for what the shown label needs, and stops watching for what it no longer does.
  void followNeeds();
  void redraw();
  QQuickWindow* makePanel();

  QQmlEngine& engine_;
  std::function<SystemMonitor*()> monitor_;
  std::function<QObject*()> panelModel_;
  SystemMonitor* sampler_ = nullptr;  // once the label exists
  bool watchingLive_ = false, watchingVolume_ = false;
  Defaults* defaults_;
  MenuBarLabel* label_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> tray_;
  QPointer<QQuickWindow> panel_;
  Clock now_ = [] { return std::chrono::steady_clock::now(); };
  std::optional<std::chrono::steady_clock::time_point> hiddenAt_;  // when the panel last left the screen
  bool shownNow_ = false;
};
