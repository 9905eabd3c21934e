#include "VantoroKit/Components/Access.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QtConcurrent>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroShared/HelperInfo.h"

Access::Access(QObject* parent) : QObject(parent) {
  // Admin posts the change from whichever thread applied it; hop to ours.
  token_ = NotificationCenter::observe(kVantoroAccessChanged, [self = QPointer<Access>(this)] {
    if (self) QMetaObject::invokeMethod(self.data(), &Access::approvedChanged, Qt::QueuedConnection);
  });
  approvalWatch_ = new QFileSystemWatcher(this);
  connect(approvalWatch_, &QFileSystemWatcher::directoryChanged, this, [this] {
    watchApproval();
    // One change often comes as several events: read the approval once for them.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          refreshQueued_ = false;
          refresh();
        },
        Qt::QueuedConnection);
  });
  watchApproval();
}

void Access::watchApproval() {
  for (const std::string& folder : Admin::approvalFolders()) {
    const QString path = QString::fromStdString(folder);
    if (!approvalWatch_->directories().contains(path) && QFileInfo(path).isDir()) approvalWatch_->addPath(path);
  }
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

namespace {

// The one line a page shows when approval did not come. Every way but an
// administrator's refusal ends with the command that approves from a terminal.
QString noteFor(const ServiceManagement::Approval& answer) {
  using Kind = ServiceManagement::Approval::Kind;
  const QString byHand = QStringLiteral("run \u201Csudo systemctl enable --now ") +
                         QString::fromStdString(HelperInfo::label) + QStringLiteral(".socket\u201D in a terminal.");
  switch (answer.kind) {
    case Kind::approved:
      return {};
    case Kind::refused:
      return QStringLiteral("Not approved: the administrator's password wasn't accepted.");
    case Kind::cancelled:
      return QStringLiteral("Not approved: the password prompt was closed. Or ") + byHand;
    case Kind::noAuthority:
      return QStringLiteral("Approval isn't available here (no system bus or no polkit): ") + byHand;
    case Kind::noAgent:
      return QStringLiteral("No password prompt is running here (no polkit agent): ") + byHand;
    case Kind::unavailable:
      return QStringLiteral("pkexec isn't installed: ") + byHand;
    case Kind::failed:
      break;
  }
  QString line = QStringLiteral("The helper couldn't be switched on");
  if (!answer.detail.empty())
    line += QStringLiteral(" (") + QString::fromStdString(answer.detail) + QStringLiteral(")");
  return line + QStringLiteral(": ") + byHand;
}

}  // namespace

void Access::requestAccess() {
  if (asking_) return;
  asking_ = true;
  approvalNote_.clear();
  emit askingChanged();
  auto* watcher = new QFutureWatcher<ServiceManagement::Approval>(this);
  connect(watcher, &QFutureWatcher<ServiceManagement::Approval>::finished, this, [this, watcher] {
    watcher->deleteLater();
    asking_ = false;
    approvalNote_ = noteFor(watcher->result());
    emit askingChanged();
    emit refreshed();
  });
  watcher->setFuture(QtConcurrent::run([] { return Admin::requestAccess(); }));
}

void Access::apply(bool value) { Admin::apply(value); }
