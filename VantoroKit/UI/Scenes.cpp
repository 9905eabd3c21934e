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

// Keeps a window within the available area of its screen, frame included.
// Before the window is shown its frame is not known (no size at all); the
// window manager reports it once it has framed the window, moving it as it
// does: then the window is fitted again, from the size it was to have.
class ScreenFit : public QObject {
 public:
  ScreenFit(QQuickWindow* window, QSize wanted) : QObject(window), window_(window), wanted_(wanted) {
    setObjectName(kName);
    window->installEventFilter(this);
    apply();
  }
  // The size the window was last given here.
  QSize fitted() const { return fitted_; }

  static ScreenFit* of(QQuickWindow* window) {
    return window ? dynamic_cast<ScreenFit*>(window->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) : nullptr;
  }

  // Fitted anew to `wanted`.
  void refit(QSize wanted) {
    wanted_ = wanted;
    apply();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type t = event->type();
    if ((t == QEvent::Move || t == QEvent::Expose || t == QEvent::Show) && window_->frameMargins() != frame_ &&
        !(window_->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
      // A size the user gave it meanwhile is the one to keep.
      if (window_->size() != fitted_) wanted_ = window_->size();
      apply();
    }
    return false;
  }

 private:
  static constexpr const char* kName = "screenFit";

  void apply() {
    QScreen* screen = window_->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    frame_ = window_->frameMargins();
    const QSize room = area.size().shrunkBy(frame_);
    fitted_ = Scenes::fittedSize(wanted_, window_->minimumSize(), room);
    window_->setMinimumSize(window_->minimumSize().boundedTo(room));
    window_->resize(fitted_);
    QRect outer(QPoint(0, 0), fitted_.grownBy(frame_));
    outer.moveCenter(area.center());
    window_->setFramePosition(QPoint(std::max(area.left(), outer.left()), std::max(area.top(), outer.top())));
  }

  QQuickWindow* window_;
  QSize wanted_;
  QSize fitted_;
  QMargins frame_;  // as it was when last fitted
};

// The main window opens at the user's last size (else the size it declares),
// fitted to the screen it opens on. When it closes as a plain window (not
// maximised, not full screen) at another size than it was fitted to, the
// user gave it that size: it is kept for the next opening.
void keepUsersSize(QQuickWindow* window) {
  const Settings& settings = Settings::standard();
  Scenes::fit(window, int(settings.getInt(kWidthKey, window->width())),
              int(settings.getInt(kHeightKey, window->height())));
  QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
    const ScreenFit* fit = ScreenFit::of(window);
    if (visible || !fit || window->size() == fit->fitted()) return;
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
  if (ScreenFit* fit = ScreenFit::of(window))
    fit->refit(QSize(width, height));
  else
    new ScreenFit(window, QSize(width, height));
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
