// Facts of the running machine for pages (QML singleton `Machine`).
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>

class Machine : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // When the system started; invalid when it cannot be read.
  Q_INVOKABLE static QDateTime bootTime();
};
