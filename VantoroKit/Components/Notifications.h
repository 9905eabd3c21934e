// The in-process notification centre for pages (QML singleton
// `Notifications`): post a name, and hear "vantoroDidClean",
// "vantoroAccessChanged" and "growthRecorded" (with its root path) on the
// main thread, whoever posted them.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "Platform/Services/NotificationCenter.h"

class Notifications : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Notifications(QObject* parent = nullptr);
  ~Notifications() override;

  Q_INVOKABLE void post(const QString& name);

 signals:
  void didClean();
  void accessChanged();
  void growthRecorded(const QString& root);

 private:
  NotificationCenter::Token clean_ = 0, access_ = 0, growth_ = 0;
};
