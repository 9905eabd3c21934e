// The application's window scenes (QML singleton `Scenes`): opening one by
// its identifier makes its window the first time and brings the same window
// to the front afterwards, as the platform's open-window action does.
// Identifiers: "main" (made anew after each close, at the user's last size
// fitted to the screen it opens on), "history" (Cleaning History), "settings"
// (once its window is built). Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSize>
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

  // The size a window opens at: `wanted` within `room` (the screen's
  // available area less the window's frame), never below `minimum` unless
  // the room is smaller still.
  static QSize fittedSize(const QSize& wanted, const QSize& minimum, const QSize& room);
  // Gives `window` the size `width` x `height` as fitted to the available
  // area of the screen it opens on (the window's own minimum as the floor,
  // lowered to what the screen holds) and centres it there, frame included;
  // and again once the window manager reports the window's frame.
  Q_INVOKABLE static void fit(QQuickWindow* window, int width, int height);

  // Gives back what pages no longer on screen held: once the items just
  // removed are gone, the engine's unreferenced objects and unused compiled
  // components, the windows' unused graphics resources, and the allocator's
  // free pages. A page's model keeps its results, as the next visit shows them.
  Q_INVOKABLE void releaseUnused();
};
