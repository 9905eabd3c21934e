// Sizes pages take from the desktop's style (QML singleton `Metrics`):
// `dialogMargin`, the margin the style gives a dialog's contents. Read once
// on first use; main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class Metrics : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int dialogMargin READ dialogMargin CONSTANT)

 public:
  using QObject::QObject;

  // The style's layout margin of a window; 11 without a widget style (a QGuiApplication).
  static int dialogMargin();
};
