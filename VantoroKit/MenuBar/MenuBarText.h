// The panel's figures in the label's own formatting (QML singleton
// `MenuBarText`), so the panel and the label never round differently.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class MenuBarText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // "n%" from a fraction, halves away from zero: 0.995 gives "100%".
  Q_INVOKABLE static QString percent(double fraction);
  // A process's share of one processor, "%.0f%%": 143.2 gives "143%".
  Q_INVOKABLE static QString share(double percentOfOneCore);
};
