// Fills the bars of a chart's bar set with a vertical gradient of one colour
// (QML singleton `BarFill`): Qt Charts takes a brush only from C++.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

class BarFill : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // Sets `barSet`'s brush to `color` at the top of each bar, fading to a
  // lighter shade at its foot. Does nothing for an object without a brush.
  Q_INVOKABLE static void gradient(QObject* barSet, const QColor& color);
};
