// The application's window scenes (QML singleton `Scenes`): opening one by
// its identifier makes its window the first time and brings the same window
// to the front afterwards, as the platform's open-window action does.
// Identifiers: "main" (made anew after each close), "history" (Cleaning
// History), "settings" (once its window is built). Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class QQmlEngine;
class QQuickWindow;

class Scenes : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // Opens the scene in this object's engine; false for an unknown identifier
  // or a window that could not be made.
  Q_INVOKABLE bool open(const QString& identifier);

  // Shows the window of the scene `identifier` made in `engine`, making it on
  // first use; nullptr for an unknown identifier or a failure to build it
  // (reported on standard error).
  static QQuickWindow* open(QQmlEngine& engine, const QString& identifier);
};
