// A view's claim on the system monitor (QML type `MonitorWatch`): while
// `active` (the view that shows the figures is on screen) the monitor samples
// what `need` names, "live" (processor, memory, heat) or "volume" (the
// startup volume); otherwise, and once the claim is destroyed, it no longer
// does for this view. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include "VantoroKit/Monitor/MonitorModel.h"

class MonitorWatch : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* monitor READ monitor WRITE setMonitor NOTIFY changed)
  Q_PROPERTY(QString need READ need WRITE setNeed NOTIFY changed)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)

 public:
  explicit MonitorWatch(QObject* parent = nullptr);
  ~MonitorWatch() override;

  QObject* monitor() const { return monitor_; }
  void setMonitor(QObject* monitor);
  QString need() const { return need_; }
  void setNeed(const QString& need);
  bool active() const { return active_; }
  void setActive(bool active);

 signals:
  void changed();

 private:
  // Holds the claim that the properties ask for, and only that one.
  void follow();

  QPointer<MonitorModel> monitor_;
  QString need_ = QStringLiteral("live");
  bool active_ = false;
  QPointer<MonitorModel> held_;  // the monitor watched now, with `heldNeed_`
  SystemMonitor::Need heldNeed_ = SystemMonitor::Need::live;
};
