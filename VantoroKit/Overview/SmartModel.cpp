#include "VantoroKit/Overview/SmartModel.h"

#include <QPointer>

#include <algorithm>

#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Health/HealthModel.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/LargeFiles/LargeFiles.h"
#include "VantoroKit/Security/SecurityModel.h"
#include "VantoroKit/Startup/BackgroundModel.h"
#include "VantoroKit/Updates/UpdatesModel.h"

SmartModel::SmartModel(QObject* parent) : SmartModel(LargeFiles::find, parent) {}

SmartModel::SmartModel(Find find, QObject* parent)
    : QObject(parent), find_(std::move(find)), counterRef_(new ScanCounterRef(counter_.get(), this)) {}

SmartModel::~SmartModel() { search_.waitForFinished(); }

qint64 SmartModel::largeSize() const {
  int64_t sum = 0;
  for (const FileItem& f : largeItems_) sum = checkedAdd(sum, f.size);
  return sum;
}

void SmartModel::run(QObject* junk, QObject* startup, QObject* security, QObject* updates, QObject* health) {
  run(qobject_cast<JunkModel*>(junk), qobject_cast<BackgroundModel*>(startup), qobject_cast<SecurityModel*>(security),
      qobject_cast<UpdatesModel*>(updates), qobject_cast<HealthModel*>(health));
}

void SmartModel::run(JunkModel* junk, BackgroundModel* startup, SecurityModel* security, UpdatesModel* updates,
                     HealthModel* health) {
  if (running_) return;
  running_ = true;
  emit runningChanged();

  // Not awaited: their results reach the Overview through their own models.
  // The security checks read the startup items: they follow the load.
  if (startup) {
    QPointer<SecurityModel> checks(security);
    startup->load([startup, checks] {
      if (checks) checks->scan(startup);
    });
  }
  if (updates) updates->check();
  if (health) health->load();

  waiting_ = 1;  // the file search
  if (junk && !junk->scanning()) {
    junk->scan();
    if (junk->scanning()) {
      ++waiting_;
      auto conn = std::make_shared<QMetaObject::Connection>();
      *conn = connect(junk, &JunkModel::scanningChanged, this, [this, junk, conn] {
        if (junk->scanning()) return;
        disconnect(*conn);
        partDone();
      });
    }
  }

  counter_->reset();
  const std::string home = FS::home();
  search_ = inBackground(
      this,
      [find = find_, counter = counter_, home] {
        ScanCounter::Binding bind(counter.get());
        std::vector<FileItem> found = find(home, kLargeFloor);
        std::stable_sort(found.begin(), found.end(),
                         [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
        return found;
      },
      [this](std::vector<FileItem> found) {
        found_ = std::move(found);
        partDone();
      });
}

void SmartModel::partDone() {
  if (--waiting_ > 0) return;
  largeItems_ = std::move(found_);
  found_.clear();
  emit largeItemsChanged();
  running_ = false;
  emit runningChanged();
  if (!done_) {
    done_ = true;
    emit doneChanged();
  }
  emit finished();
}
