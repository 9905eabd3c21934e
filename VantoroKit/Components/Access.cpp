#include "VantoroKit/Components/Access.h"

#include <QPointer>
#include <QtConcurrent>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"

Access::Access(QObject* parent) : QObject(parent) {
  // Admin posts the change from whichever thread applied it; hop to ours.
  token_ = NotificationCenter::observe(kVantoroAccessChanged, [self = QPointer<Access>(this)] {
    if (self) QMetaObject::invokeMethod(self.data(), &Access::approvedChanged, Qt::QueuedConnection);
  });
}

Access::~Access() { NotificationCenter::remove(token_); }

bool Access::hasFullDiskAccess() const { return FS::hasFullDiskAccess(); }

void Access::openFullDiskAccessSettings() const { FS::openFullDiskAccessSettings(); }

bool Access::approved() const { return Admin::approved(); }

void Access::refresh() {
  // The service manager answers slowly; ask it on a worker.
  auto* watcher = new QFutureWatcher<void>(this);
  connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
    watcher->deleteLater();
    emit refreshed();
  });
  watcher->setFuture(QtConcurrent::run([] { Admin::refresh(); }));
}

void Access::requestAccess() {
  (void)QtConcurrent::run([] { Admin::requestAccess(); });
}

void Access::apply(bool value) { Admin::apply(value); }
