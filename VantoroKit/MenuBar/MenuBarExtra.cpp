#include "VantoroKit/MenuBar/MenuBarExtra.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstdio>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Components/Defaults.h"
#include "VantoroKit/MenuBar/MenuBarLabel.h"
#include "VantoroKit/MenuBar/MenuBarPrefs.h"
#include "VantoroKit/Monitor/SystemMonitor.h"

namespace {

// A click on the icon that took the focus from the panel arrives just after
// the panel hid itself: that click closed it and must not open it again.
constexpr std::chrono::milliseconds kSameClick{300};

}  // namespace

MenuBarExtra::MenuBarExtra(QQmlEngine& engine, std::function<SystemMonitor*()> monitor,
                           std::function<QObject*()> panelModel, QObject* parent)
    : QObject(parent),
      engine_(engine),
      monitor_(monitor ? std::move(monitor) : [] { return SystemMonitor::shared(); }),
      panelModel_(std::move(panelModel)),
      defaults_(new Defaults(this)) {
  connect(defaults_, &Defaults::changed, this, [this](const QString& key) {
    if (key == QString::fromStdString(MenuBarPrefs::key)) follow();
    if (key == QLatin1String(MenuBarShows::key.data(), MenuBarShows::key.size())) followNeeds();
  });
  follow();
}

MenuBarExtra::~MenuBarExtra() {
  if (panel_) delete panel_.data();
  shownNow_ = false;
  followNeeds();
}

void MenuBarExtra::follow() {
  const bool on = MenuBarPrefs::isShown(Settings::standard());
  if (on == shownNow_) return;
  shownNow_ = on;
  if (on) {
    if (!label_) {
      // The label binds the monitor: turning the extra on starts its sampling.
      sampler_ = monitor_();
      label_ = new MenuBarLabel(sampler_, this);
      connect(label_, &MenuBarLabel::changed, this, &MenuBarExtra::redraw);
    }
    if (!tray_) {
      tray_ = std::make_unique<QSystemTrayIcon>();
      connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // No menu of its own: any button opens the panel, as the label does.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) click(QCursor::pos());
      });
    }
    redraw();
    tray_->show();
  } else {
    if (panel_) panel_->hide();
    if (tray_) tray_->hide();
  }
  followNeeds();
  emit shownChanged(on);
}

void MenuBarExtra::followNeeds() {
  if (!sampler_) return;
  const bool on = shown();
  const QString raw = defaults_->stringValue(QLatin1String(MenuBarShows::key.data(), MenuBarShows::key.size()));
  const auto shows = MenuBarShows::fromRawValue(raw.toStdString()).value_or(MenuBarShows{}).value;
  const bool live = on && shows == MenuBarShows::cpu;
  const bool volume = on && shows == MenuBarShows::free;
  // The new claims first: a change of mode never stops the timer in between.
  if (live && !watchingLive_) sampler_->watch(SystemMonitor::Need::live);
  if (volume && !watchingVolume_) sampler_->watch(SystemMonitor::Need::volume);
  if (!live && watchingLive_) sampler_->unwatch(SystemMonitor::Need::live);
  if (!volume && watchingVolume_) sampler_->unwatch(SystemMonitor::Need::volume);
  watchingLive_ = live;
  watchingVolume_ = volume;
}

void MenuBarExtra::redraw() {
  if (!tray_ || !label_) return;
  tray_->setIcon(label_->icon());
  tray_->setToolTip(label_->toolTip());
}

void MenuBarExtra::click(const QPoint& at) {
  if (!shown()) return;
  QQuickWindow* window = panel_ ? panel_.data() : makePanel();
  if (!window) return;
  if (window->isVisible()) {
    window->hide();
    return;
  }
  if (hiddenAt_ && now_() - *hiddenAt_ < kSameClick) return;
  const QRect icon = tray_ ? tray_->geometry() : QRect();
  QScreen* screen = QGuiApplication::screenAt(icon.isEmpty() ? at : icon.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), window->size());
  window->setPosition(panelOrigin(icon, at, window->size(), area));
  window->show();
  window->raise();
  window->requestActivate();
}

QQuickWindow* MenuBarExtra::makePanel() {
  QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Vantoro/MenuBarPanel.qml")));
  QObject* made = component.createWithInitialProperties(
      {{QStringLiteral("monitor"), QVariant::fromValue<QObject*>(panelModel_ ? panelModel_() : nullptr)}});
  auto* window = qobject_cast<QQuickWindow*>(made);
  if (!window) {
    std::fprintf(stderr, "vantoro: cannot make the tray panel: %s\n", qPrintable(component.errorString()));
    delete made;
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  connect(window, SIGNAL(openMainClicked()), this, SIGNAL(openMainRequested()));
  connect(window, SIGNAL(quitClicked()), this, SIGNAL(quitRequested()));
  connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
    // While the panel is on screen the monitor takes its heavy readings,
    // the first one at once.
    if (sampler_) sampler_->setVisible(visible);
    if (!visible) hiddenAt_ = now_();
  });
  panel_ = window;
  return window;
}

QPoint MenuBarExtra::panelOrigin(const QRect& icon, const QPoint& click, const QSize& size, const QRect& screen) {
  QPoint origin;
  if (icon.isEmpty()) {
    origin = click;
  } else {
    origin = QPoint(icon.center().x() - size.width() / 2, icon.bottom() + 1);
    // A panel along the bottom of the screen: open upwards.
    if (origin.y() + size.height() > screen.bottom() + 1) origin.setY(icon.top() - size.height());
  }
  const int x = std::clamp(origin.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
  const int y = std::clamp(origin.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
  return {x, y};
}
