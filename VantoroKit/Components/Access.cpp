#include "VantoroKit/Components/Access.h"

#include <QPointer>
#include <QtConcurrent>

#include "Platform/NotificationCenter.h"
#include "Platform/ServiceManagement.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroShared/HelperInfo.h"

namespace {

// The app's record of approval, read by every page; set from the helper's
// service status at start and on every refresh.
bool gApproved = false;

ServiceManagement::Service& daemon() {
  static const std::shared_ptr<ServiceManagement::Service> s =
      ServiceManagement::daemonService(HelperInfo::plistName);
  return *s;
}

}  // namespace

Access::Access(QObject* parent) : QObject(parent) {}

bool Access::hasFullDiskAccess() const { return FS::hasFullDiskAccess(); }

void Access::openFullDiskAccessSettings() const { FS::openFullDiskAccessSettings(); }

bool Access::approved() const { return gApproved; }

void Access::refresh() {
  QPointer<Access> self(this);
  auto* watcher = new QFutureWatcher<bool>(this);
  connect(watcher, &QFutureWatcher<bool>::finished, this, [self, watcher] {
    watcher->deleteLater();
    if (!self) return;
    self->apply(watcher->result());
    emit self->refreshed();
  });
  watcher->setFuture(QtConcurrent::run(
      [] { return daemon().status() == ServiceManagement::Status::enabled; }));
}

void Access::requestAccess() {
  using ServiceManagement::Status;
  const Status s = daemon().status();
  if (s == Status::notRegistered || s == Status::notFound) daemon().registerService();
  ServiceManagement::openLoginItems();
}

void Access::apply(bool value) {
  const bool old = gApproved;
  gApproved = value;
  if (old != value) {
    emit approvedChanged();
    NotificationCenter::post(kVantoroAccessChanged);
  }
}
