#include "VantoroKit/Components/Notifications.h"

#include <QMetaObject>
#include <QPointer>

Notifications::Notifications(QObject* parent) : QObject(parent) {
  // Observers run on the posting thread; hop to this object's thread before emitting.
  auto relay = [this](void (Notifications::*signal)()) {
    QPointer<Notifications> self(this);
    return [self, signal] {
      if (self) QMetaObject::invokeMethod(self, signal, Qt::QueuedConnection);
    };
  };
  clean_ = NotificationCenter::observe(kVantoroDidClean, relay(&Notifications::didClean));
  access_ = NotificationCenter::observe(kVantoroAccessChanged, relay(&Notifications::accessChanged));
  growth_ =
      NotificationCenter::observe(kGrowthRecorded, [self = QPointer<Notifications>(this)](const std::string& root) {
        const QString path = QString::fromStdString(root);
        if (self)
          QMetaObject::invokeMethod(
              self,
              [self, path] {
                if (self) emit self->growthRecorded(path);
              },
              Qt::QueuedConnection);
      });
}

Notifications::~Notifications() {
  NotificationCenter::remove(clean_);
  NotificationCenter::remove(access_);
  NotificationCenter::remove(growth_);
}

void Notifications::post(const QString& name) { NotificationCenter::post(name.toStdString()); }
