// Test helpers for the Qt Quick Test programs of pages: the engine set up as
// the app sets up its own, with the folder where a test saves its pictures.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QString>
#include <QTemporaryDir>
#include <QtDebug>

#include "VantoroKit/UI/UiSetup.h"

namespace testenv {

// The folder for the tests' pictures: `wanted` (the build's), made when
// missing (the screenshot test may not have run yet). A build folder that
// belongs to another account takes none: then a temporary folder, removed
// when the program ends.
inline QString screenshotFolder(const QString& wanted) {
  if (QDir().mkpath(wanted) && ::access(QFile::encodeName(wanted).constData(), W_OK | X_OK) == 0) return wanted;
  static QTemporaryDir elsewhere(QDir::tempPath() + "/vantoro-screenshots-XXXXXX");
  qInfo().noquote() << wanted << "is not writable: the pictures go to" << elsewhere.path();
  return elsewhere.path();
}

// Hands the tests the folder for their pictures as `screenshotDir`.
inline void shareScreenshotFolder(QQmlEngine& engine, const QString& wanted) {
  engine.rootContext()->setContextProperty("screenshotDir", screenshotFolder(wanted));
}

inline void preparePageEngine(QQmlEngine& engine, const QString& folder) {
  UiSetup::prepareEngine(engine);
  shareScreenshotFolder(engine, folder);
}

}  // namespace testenv
