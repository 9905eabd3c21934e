#include "VantoroKit/UI/Scenes.h"

#include <QHash>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>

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
      QObject::connect(window, &QWindow::visibleChanged, window, [w = window.data()](bool visible) {
        if (!visible) w->deleteLater();
      });
    }
  }
  window->show();
  window->raise();
  window->requestActivate();
  return window;
}
