// Test helpers for the Qt Quick Test programs of pages: the engine set up as
// the app sets up its own, with the folder where a test saves its pictures.
#pragma once

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QString>

#include "VantoroKit/UI/UiSetup.h"

namespace testenv {

// `folder` is made when missing (the screenshot test may not have run yet)
// and handed to the tests as `screenshotDir`.
inline void preparePageEngine(QQmlEngine& engine, const QString& folder) {
  UiSetup::prepareEngine(engine);
  QDir().mkpath(folder);
  engine.rootContext()->setContextProperty("screenshotDir", folder);
}

}  // namespace testenv
