#include "VantoroKit/UI/Scenes.h"

#include <QGuiApplication>
#include <QHash>
#include <QPixmapCache>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "Platform/Services/Settings.h"
#include "Platform/System/Memory.h"

namespace {

// Identifier -> the window's file in the module.
QString sceneFile(const QString& identifier) {
  if (identifier == QLatin1String("main")) return QStringLiteral("qrc:/qt/qml/Vantoro/Main.qml");
  if (identifier == QLatin1String("history")) return QStringLiteral("qrc:/qt/qml/Vantoro/CleaningHistoryWindow.qml");
  if (identifier == QLatin1String("settings")) return QStringLiteral("qrc:/qt/qml/Vantoro/SettingsWindow.qml");
  return {};
}

// One window per scene and engine; a closed window is hidden, not destroyed,
// so opening it again brings back the same one.
QHash<QPair<QQmlEngine*, QString>, QPointer<QQuickWindow>>& windows() {
  static QHash<QPair<QQmlEngine*, QString>, QPointer<QQuickWindow>> all;
  return all;
}

// The main window's size as the user last left it.
constexpr const char* kWidthKey = "mainWindowWidth";
constexpr const char* kHeightKey = "mainWindowHeight";

// The main window opens at the user's last size (else the size it declares),
// fitted to the screen it opens on. When it closes as a plain window (not
// maximised, not full screen) at another size than it opened at, the user
// gave it that size: it is kept for the next opening.
void keepUsersSize(QQuickWindow* window) {
  const Settings& settings = Settings::standard();
  Scenes::fit(window, int(settings.getInt(kWidthKey, window->width())),
              int(settings.getInt(kHeightKey, window->height())));
  const QSize opened = window->size();
  QObject::connect(window, &QWindow::visibleChanged, window, [window, opened](bool visible) {
    if (visible || window->size() == opened) return;
    if (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    Settings::standard().set(kWidthKey, window->width());
    Settings::standard().set(kHeightKey, window->height());
  });
}

}  // namespace

bool Scenes::open(const QString& identifier) {
  QQmlEngine* engine = qmlEngine(this);
  return engine && open(*engine, identifier);
}

QQuickWindow* Scenes::open(QQmlEngine& engine, const QString& identifier) {
  const QString file = sceneFile(identifier);
  if (file.isEmpty()) return nullptr;
  QPointer<QQuickWindow>& window = windows()[{&engine, identifier}];
  if (!window) {
    QQmlComponent component(&engine, QUrl(file));
    QObject* made = component.create();
    window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
      std::fprintf(stderr, "vantoro: cannot open window %s: %s\n", qPrintable(identifier),
                   qPrintable(component.errorString()));
      delete made;
      return nullptr;
    }
    window->QObject::setParent(&engine);  // lives as long as the engine
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // The main window's content (navigation, search) is made anew on each
    // opening; the store and its models stay.
    if (identifier == QLatin1String("main")) {
      keepUsersSize(window);
      QObject::connect(window, &QWindow::visibleChanged, window, [w = window.data()](bool visible) {
        if (!visible) w->deleteLater();
      });
    } else {
      Scenes::fit(window, window->width(), window->height());
    }
  }
  window->show();
  window->raise();
  window->requestActivate();
  return window;
}

QSize Scenes::fittedSize(const QSize& wanted, const QSize& minimum, const QSize& room) {
  // A screen smaller than the window's least size still holds it whole.
  return wanted.boundedTo(room).expandedTo(minimum.boundedTo(room));
}

void Scenes::fit(QQuickWindow* window, int width, int height) {
  if (!window) return;
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame is known once the window system has made it; before that, as little as nothing.
  const QMargins frame = window->frameMargins();
  const QSize room = area.size().shrunkBy(frame);
  const QSize size = fittedSize(QSize(width, height), window->minimumSize(), room);
  window->setMinimumSize(window->minimumSize().boundedTo(room));
  window->resize(size);
  QRect outer(QPoint(0, 0), size.grownBy(frame));
  outer.moveCenter(area.center());
  window->setFramePosition(QPoint(std::max(area.left(), outer.left()), std::max(area.top(), outer.top())));
}

void Scenes::releaseUnused() {
  QPointer<QQmlEngine> engine = qmlEngine(this);
  // After the removed pages' deferred deletion, which the event loop runs first.
  QTimer::singleShot(0, this, [engine] {
    if (!engine) return;
    engine->collectGarbage();
    engine->trimComponentCache();
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (auto* quick = qobject_cast<QQuickWindow*>(w)) quick->releaseResources();
    QPixmapCache::clear();
    Memory::relievePressure();
  });
}
