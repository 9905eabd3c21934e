#include "VantoroKit/Overview/OverviewState.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/LargeFiles/LargeFilesModel.h"
#include "VantoroKit/Overview/SmartModel.h"
#include "VantoroKit/Security/SecurityModel.h"
#include "VantoroKit/Startup/BackgroundModel.h"
#include "VantoroKit/Updates/UpdatesModel.h"

OverviewState::OverviewState(QObject* parent) : QObject(parent) {
  // Observers run on the posting thread (often a worker): read on this one.
  QPointer<OverviewState> self(this);
  cleanToken_ = NotificationCenter::observe(kVantoroDidClean, [self] {
    if (self) QMetaObject::invokeMethod(self, &OverviewState::readDisk, Qt::QueuedConnection);
  });
}

OverviewState::~OverviewState() {
  NotificationCenter::remove(cleanToken_);
  for (QFuture<void>& r : reads_) r.waitForFinished();
}

QObject* OverviewState::junk() const { return junk_; }
QObject* OverviewState::smart() const { return smart_; }
QObject* OverviewState::startup() const { return startup_; }
QObject* OverviewState::security() const { return security_; }
QObject* OverviewState::updates() const { return updates_; }
QObject* OverviewState::large() const { return large_; }

void OverviewState::watch(QObject* old, QObject* model) {
  if (old) disconnect(old, nullptr, this, nullptr);
  if (model) {
    const QMetaObject* meta = model->metaObject();
    const QMetaMethod refreshSlot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      const QMetaProperty p = meta->property(i);
      if (p.hasNotifySignal()) connect(model, p.notifySignal(), this, refreshSlot);
    }
  }
  emit modelsChanged();
  refresh();
}

void OverviewState::setJunk(QObject* m) {
  if (m == junk_) return;
  QObject* old = junk_;
  junk_ = qobject_cast<JunkModel*>(m);
  watch(old, junk_);
}

void OverviewState::setSmart(QObject* m) {
  if (m == smart_) return;
  QObject* old = smart_;
  smart_ = qobject_cast<SmartModel*>(m);
  watch(old, smart_);
}

void OverviewState::setStartup(QObject* m) {
  if (m == startup_) return;
  QObject* old = startup_;
  startup_ = qobject_cast<BackgroundModel*>(m);
  watch(old, startup_);
}

void OverviewState::setSecurity(QObject* m) {
  if (m == security_) return;
  QObject* old = security_;
  security_ = qobject_cast<SecurityModel*>(m);
  watch(old, security_);
}

void OverviewState::setUpdates(QObject* m) {
  if (m == updates_) return;
  QObject* old = updates_;
  updates_ = qobject_cast<UpdatesModel*>(m);
  watch(old, updates_);
}

void OverviewState::setLarge(QObject* m) {
  if (m == large_) return;
  large_ = qobject_cast<LargeFilesModel*>(m);
  emit modelsChanged();
}

// ---- recommendations

Recommendations::Inputs OverviewState::inputs() const {
  Recommendations::Inputs in;
  if (junk_) {
    in.junk = junk_->total();
    const std::vector<FileItem>& trash = Recommendations::trash(junk_->cats());
    in.trashCount = int64_t(trash.size());
    in.trashSize = Recommendations::totalSize(trash);
  }
  if (smart_) {
    in.largeCount = int64_t(smart_->largeItems().size());
    in.largeSize = smart_->largeSize();
  }
  if (startup_) {
    in.startupLoading = startup_->loading();
    in.worthALook = startup_->worthALook();
  }
  in.securityDone = !security_ || security_->done();
  if (security_) in.findings = security_->findings();
  in.updatesDone = !updates_ || updates_->done();
  if (updates_) in.updates = int64_t(updates_->updates().size());
  return in;
}

void OverviewState::refresh() {
  const Recommendations::Inputs in = inputs();
  std::vector<Recommendation> rows = Recommendations::rows(in);
  const bool pending = Recommendations::pending(in);
  const auto status =
      Recommendations::status(smart_ && smart_->running(), smart_ && smart_->done(), !rows.empty(), pending);
  if (rows != rows_) {
    rows_ = std::move(rows);
    rowList_.clear();
    for (const Recommendation& r : rows_) {
      const bool opens = r.action.kind == Recommendation::Action::open;
      rowList_.append(QVariantMap{
          {QStringLiteral("id"), QString::fromStdString(r.id)},
          {QStringLiteral("title"), QString::fromStdString(r.title)},
          {QStringLiteral("detail"), QString::fromStdString(r.detail)},
          {QStringLiteral("size"), qint64(r.size.value_or(-1))},
          {QStringLiteral("action"), opens ? QStringLiteral("open") : QStringLiteral("clean")},
          {QStringLiteral("tool"), opens ? QString::fromUtf8(r.action.tool.rawValue()) : QString()},
      });
    }
    emit rowsChanged();
  }
  if (pending != pending_ || status != status_) {
    pending_ = pending;
    status_ = status;
    emit changed();
  }
}

// ---- the start-up disk

std::optional<int64_t> OverviewState::purgeable(const FS::VolumeStats& s) {
  const int64_t extra = s.available - s.free;
  if (extra > 1'000'000'000) return extra;
  return std::nullopt;
}

void OverviewState::readDisk() {
  std::erase_if(reads_, [](const QFuture<void>& r) { return r.isFinished(); });
  reads_.push_back(inBackground(
      this, [read = readVolume_] { return read(FS::wholeDisk); },
      [this](FS::VolumeStats s) {
        // Read again after every activation and clean: redraw only on a change.
        if (!(s == stats_)) {
          stats_ = s;
          emit statsChanged();
        }
        emit diskRead();
      }));
}

// ---- hand-over to Large & Old Files

bool OverviewState::pathChanged(const QStringList& path) {
  if (path != QStringList{QString::fromUtf8(Tool(Tool::large).rawValue())}) return false;
  if (!smart_ || !smart_->done() || !large_ || large_->scanning()) return false;
  large_->setRoot(QString::fromStdString(FS::home()));
  large_->setMinMB(static_cast<double>(SmartModel::kLargeFloor) / 1048576.0);
  large_->setAge(FileAge::any);
  large_->show(smart_->largeItems());
  return true;
}
