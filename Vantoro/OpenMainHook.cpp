#include "Vantoro/OpenMainHook.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include "Vantoro/AppDelegate.h"
#include "VantoroKit/UI/Scenes.h"

namespace OpenMainHook {

void shown(QQmlEngine& engine, AppDelegate& delegate) {
  AppDelegate::openMain() = [&engine, &delegate] {
    // Each time the main window comes on screen the app is a regular one again.
    if (Scenes::open(engine, QStringLiteral("main"))) {
      delegate.setActivationPolicy(AppDelegate::Policy::regular);
      OpenMainHook::shown(engine, delegate);
    }
  };
}

}  // namespace OpenMainHook
