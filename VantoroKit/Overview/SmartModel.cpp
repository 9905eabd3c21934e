/*
 * Starts the engines of a smart scan together with its own search for very large files, and
 * announces the end once the awaited parts are over. run() counts those parts in waiting_, and the
 * junk listener and the search's completion each report to partDone(), whose last call publishes
 * the files and flips the flags. The other engines are started and left to report through their
 * own jobs.
 */
#include "VantoroKit/Overview/SmartModel.h"

#include <algorithm>

#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/LargeFiles/LargeFiles.h"

SmartModel::SmartModel(Jobs jobs, QObject* parent) : SmartModel(std::move(jobs), LargeFiles::find, parent) {}

SmartModel::SmartModel(Jobs jobs, Find find, QObject* parent)
    : QObject(parent),
      jobs_(std::move(jobs)),
      find_(std::move(find)),
      counterRef_(new ScanCounterRef(counter_.get(), this)),
      largeList_(new FileItemList(this)) {
  // The junk run's end, whoever listens before: its page has its result first.
  if (jobs_.junk)
    junkListening_ = mailbox_.listen<JunkJob::Found>(jobs_.junk->runs(), {}, {}, [this](const JunkJob::Found&) {
      // The junk page can start runs too; counting the end of one that run() did not start would
      // finish the smart scan early.
      if (!junkAwaited_) return;
      junkAwaited_ = false;
      partDone();
    });
}

SmartModel::~SmartModel() { search_.waitForFinished(); }

QObject* SmartModel::largeList() const { return largeList_; }

qint64 SmartModel::largeSize() const {
  int64_t sum = 0;
  for (const FileItem& f : largeItems_) sum = checkedAdd(sum, f.size);
  return sum;
}

void SmartModel::run() {
  if (running_) return;
  running_ = true;
  emit runningChanged();

  // Not awaited: their results reach the Overview through the models that
  // listen to their Jobs. The security checks read the startup items: they
  // follow the load, in its own thread.
  if (jobs_.startup) {
    // Weak pointers, so that a load still going does not keep the jobs alive; if either is gone by
    // then, the security checks are skipped.
    std::weak_ptr<SecurityJob> security = jobs_.security;
    jobs_.startup->load([security, startup = std::weak_ptr<StartupJob>(jobs_.startup)](const BackgroundItems::Scan&) {
      auto checks = security.lock();
      auto items = startup.lock();
      if (checks && items) checks->scan(items);
    });
  }
  if (jobs_.updates) jobs_.updates->check();
  if (jobs_.health) jobs_.health->load();

  // Becomes 2 when the junk scan starts as well, and stays 1 when there is no junk job or its
  // scan() returns false.
  waiting_ = 1;  // the file search
  if (jobs_.junk && jobs_.junk->scan()) {
    junkAwaited_ = true;
    ++waiting_;
  }

  counter_->reset();
  const std::string home = FS::home();
  // The task holds its own copies of the search function, the counter and the path, and so reads
  // no member from the worker.
  search_ = inBackground(
      this,
      [find = find_, counter = counter_, home] {
        ScanCounter::Binding bind(counter.get());
        std::vector<FileItem> found = find(home, LargeFiles::kVeryLarge);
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
  // The files are published before running_ falls, so whoever reacts to the end of the run already
  // reads the new list.
  largeItems_ = std::move(found_);
  found_.clear();
  largeList_->set(largeItems_);
  emit largeItemsChanged();
  running_ = false;
  emit runningChanged();
  if (!done_) {
    done_ = true;
    emit doneChanged();
  }
  emit finished();
}
