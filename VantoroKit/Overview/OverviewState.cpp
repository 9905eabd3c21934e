/*
 * Gathers the latest results of the smart scan's engines into one set of figures and turns it into
 * the rows and status the Overview page shows. Model signals and engine events all lead to
 * refresh(), which computes everything afresh from inputs() and then compares it with what is
 * stored, so a burst of events with equal results stays quiet. Listenings belong to one
 * SmartModel's jobs and are rebuilt when the model is replaced. The disk figures take a separate
 * path: a worker reads them, and the result is compared and stored back here.
 */
#include "VantoroKit/Overview/OverviewState.h"

#include <chrono>

#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Startup/ItemChecks.h"

OverviewState::OverviewState(QObject* parent) : QObject(parent) {
  // Observers run on the posting thread (often a worker): read on this one.
  QPointer<OverviewState> self(this);
  cleanToken_ = NotificationCenter::observe(kVantoroDidClean, [self] {
    if (self) QMetaObject::invokeMethod(self, &OverviewState::readDisk, Qt::QueuedConnection);
  });
}

// The observer goes first, so no clean can ask for another read, then the reads already started
// are waited for.
OverviewState::~OverviewState() {
  NotificationCenter::remove(cleanToken_);
  for (QFuture<void>& r : reads_) r.waitForFinished();
}

QObject* OverviewState::smart() const { return smart_; }

// An object of another type casts to null and is treated like no model. The old model's
// connections are cut before the new ones are made, or its signals would still refresh this page.
// listen() runs before refresh(), because refresh() reads the startupLoading_ it sets.
void OverviewState::setSmart(QObject* m) {
  if (m == smart_) return;
  if (smart_) disconnect(smart_, nullptr, this, nullptr);
  smart_ = qobject_cast<SmartModel*>(m);
  if (smart_) {
    connect(smart_, &SmartModel::runningChanged, this, &OverviewState::refresh);
    connect(smart_, &SmartModel::doneChanged, this, &OverviewState::refresh);
    connect(smart_, &SmartModel::largeItemsChanged, this, &OverviewState::refresh);
  }
  listen();
  emit modelsChanged();
  refresh();
}

void OverviewState::listen() {
  // The old handles are dropped before anything else, so that replacing the model by null also
  // stops the events of the old model's jobs.
  junkListening_ = {};
  startupListening_ = {};
  securityListening_ = {};
  updatesListening_ = {};
  if (!smart_) return;
  const SmartModel::Jobs& jobs = smart_->jobs();
  auto again = [this] { refresh(); };
  auto heard = [this](const auto&) { refresh(); };
  if (jobs.junk) junkListening_ = mailbox_.listen<JunkJob::Found>(jobs.junk->runs(), again, {}, heard, heard);
  if (jobs.startup) {
    // A load may already be under way when the page starts to listen; its beginning was never
    // heard, so the flag is taken from the job.
    startupLoading_ = jobs.startup->running();
    // Loads overlap: the first to end ends the waiting, as on the Startup page.
    startupListening_ = mailbox_.listen<BackgroundItems::Scan>(
        jobs.startup->runs(),
        [this] {
          startupLoading_ = true;
          refresh();
        },
        {},
        [this](const BackgroundItems::Scan&) {
          startupLoading_ = false;
          refresh();
        },
        heard);
  }
  if (jobs.security)
    securityListening_ = mailbox_.listen<SecurityJob::Found>(jobs.security->runs(), again, {}, heard, heard);
  if (jobs.updates)
    updatesListening_ = mailbox_.listen<Updates::Checked>(jobs.updates->runs(), again, {}, heard, heard);
}

// ---- recommendations

Recommendations::Inputs OverviewState::inputs() const {
  Recommendations::Inputs in;
  // Without an engine there is nothing to wait for: these start as true, or a missing engine would
  // keep pending() true for good. Below, an engine that exists sets its own flag by whether it has
  // a result.
  in.securityDone = in.updatesDone = true;
  if (!smart_) return in;
  const SmartModel::Jobs& jobs = smart_->jobs();
  if (jobs.junk) {
    if (const std::optional<JunkJob::Found> last = jobs.junk->runs().last()) {
      in.junk = JunkJob::total(last->cats);
      // This refers into last->cats, so it must not be used after the block that holds `last`.
      const std::vector<FileItem>& trash = Recommendations::trash(last->cats);
      in.trashCount = int64_t(trash.size());
      in.trashSize = Recommendations::totalSize(trash);
    }
  }
  in.largeCount = int64_t(smart_->largeItems().size());
  in.largeSize = smart_->largeSize();
  if (jobs.startup) {
    in.startupLoading = startupLoading_;
    if (const std::optional<BackgroundItems::Scan> last = jobs.startup->items())
      in.worthALook = ItemChecks::worthALook(last->items, last->login, std::chrono::system_clock::now());
  }
  if (jobs.security) {
    const std::optional<SecurityJob::Found> last = jobs.security->runs().last();
    in.securityDone = last.has_value();
    if (last) in.findings = SecurityJob::findings(last->settings, last->profiles, last->adware);
  }
  if (jobs.updates) {
    const std::optional<Updates::Checked> last = jobs.updates->runs().last();
    in.updatesDone = last.has_value();
    if (last) in.updates = int64_t(last->result.updates.size());
  }
  return in;
}

void OverviewState::refresh() {
  const Recommendations::Inputs in = inputs();
  std::vector<Recommendation> rows = Recommendations::rows(in);
  const bool pending = Recommendations::pending(in);
  const auto status =
      Recommendations::status(smart_ && smart_->running(), smart_ && smart_->done(), !rows.empty(), pending);
  // The page rebuilds its list on rowsChanged, so the maps are made again only when a row really
  // differs.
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
  // With 60 GB available and 45 GB free, 15 GB is returned. A difference of exactly 1,000,000,000
  // bytes, or a negative one, gives nothing.
  const int64_t extra = s.available - s.free;
  if (extra > 1'000'000'000) return extra;
  return std::nullopt;
}

void OverviewState::readDisk() {
  // Finished reads are dropped here, so the list the destructor waits for does not grow with every
  // read.
  std::erase_if(reads_, [](const QFuture<void>& r) { return r.isFinished(); });
  // The reader is copied into the task, so the worker touches no member and setVolumeReader() may
  // replace it meanwhile.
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

bool OverviewState::pathChanged(const QStringList& path) const {
  // The whole path must be this one entry: an empty path or a deeper one does not match.
  return path == QStringList{QString::fromUtf8(Tool(Tool::large).rawValue())} && smart_ && smart_->done();
}
