/*
 * Runs the scan and removal functions on workers and applies their results in callbacks on this
 * object. A scan's result gets its stored offline notes before it goes into the list; a removal's
 * result updates those notes, waits out the pause and then starts a scan of its own, whose end
 * publishes the result line. One scanning flag covers this whole chain, and one counter, reset at
 * the start of each operation, carries the progress of both.
 */
#include "VantoroKit/CloudDownloads/CloudModel.h"

#include <QTimer>

#include <algorithm>
#include <numeric>

#include "Platform/Services/NotificationCenter.h"
#include "Platform/Services/Settings.h"
#include "VantoroKit/CloudDownloads/CloudEntryList.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/ScanCounter.h"

CloudModel::CloudModel(QObject* parent)
    : CloudModel(CloudDownloads::scan, CloudDownloads::removeDownloads, std::chrono::seconds(3), parent) {}

CloudModel::CloudModel(Scan scan, Remove remove, std::chrono::milliseconds pause, QObject* parent)
    : QObject(parent),
      scan_(std::move(scan)),
      remove_(std::move(remove)),
      pause_(pause),
      list_(new CloudEntryList(this)),
      counter_(std::make_shared<ScanCounter>()),
      counterRef_(new ScanCounterRef(counter_.get(), this)) {
  connect(list_, &CloudEntryList::picksChanged, this, &CloudModel::picksChanged);
}

// Results posted to this object are dropped with it; only the workers, which
// hold copies of what they need, are waited for.
CloudModel::~CloudModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

// Finished futures are dropped first, so the vector does not grow with every operation.
void CloudModel::keep(QFuture<void> work) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

const std::vector<CloudEntry>& CloudModel::entries() const { return list_->entries(); }
QObject* CloudModel::entriesList() const { return list_; }

// An entry with 500 bytes downloaded and 200 kept offline adds 300; one kept offline entirely adds
// nothing.
qint64 CloudModel::selectedSize() const {
  int64_t sum = 0;
  for (const CloudEntry& e : entries())
    if (e.selected && e.downloaded - e.keptOffline > 0) sum += e.downloaded - e.keptOffline;
  return sum;
}

qint64 CloudModel::total() const {
  int64_t sum = 0;
  for (const CloudEntry& e : entries()) sum += e.downloaded;
  return sum;
}

QStringList CloudModel::providers() const { return list_->providers(); }

void CloudModel::setScanning(bool v) {
  if (scanning_ == v) return;
  scanning_ = v;
  emit scanningChanged();
}

void CloudModel::setStatus(std::optional<QString> s) {
  // No status and an empty text count as different, since hasStatus tells them apart.
  if (status_ == s) return;
  status_ = std::move(s);
  emit statusChanged();
}

QString CloudModel::resultLine(const CloudDownloads::Removal& r) {
  QString line = QStringLiteral("Released ") + fileSizeText(r.freed);
  int64_t offline = 0;
  for (const auto& [path, bytes] : r.offline) offline += bytes;
  if (offline >= 1)
    line += QStringLiteral(" · ") + fileSizeText(offline) + QStringLiteral(" kept: set to stay available offline");
  if (r.notUploaded >= 1)
    line += QStringLiteral(" · ") + QString::number(r.notUploaded) + QStringLiteral(" not yet uploaded, kept");
  return line;
}

// `then` runs last, with the new entries in place and scanning false again; it is dropped when an
// operation is already running.
void CloudModel::scanThen(std::function<void()> then) {
  if (scanning_) return;
  setScanning(true);
  setStatus(std::nullopt);
  counter_->reset();
  // The worker holds copies of the function and the shared counter, so it never touches the model.
  // The scan takes no counter argument and finds this one through ScanCounter::current(), so the
  // binding must last until it returns.
  auto work = [scan = scan_, counter = counter_] {
    ScanCounter::Binding bound(counter.get());
    return scan();
  };
  keep(inBackground(this, std::move(work), [this, then = std::move(then)](std::vector<CloudEntry> found) {
    const auto stored = CloudDownloads::keptOffline();
    for (CloudEntry& e : found) {
      auto it = stored.find(e.url);
      // A stored 900 for an entry with 600 downloaded becomes 600, so a note left from an earlier
      // state never exceeds what is there now.
      e.keptOffline = it == stored.end() ? 0 : std::clamp<int64_t>(it->second, 0, e.downloaded);
    }
    list_->set(std::move(found));
    emit entriesChanged();
    setScanning(false);
    if (!scanned_) {
      scanned_ = true;
      emit scannedChanged();
    }
    if (then) then();
  }));
}

void CloudModel::removeSelected() {
  if (scanning_) return;
  std::vector<std::string> urls;
  for (const CloudEntry& e : entries())
    if (e.selected) urls.push_back(e.url);
  counter_->reset();
  counter_->begin("Removing downloads", 0, selectedSize());
  // Stays set through the removal and the pause after it, so no scan can start in between.
  setScanning(true);
  auto work = [remove = remove_, urls, counter = counter_] { return remove(urls, counter.get()); };
  keep(inBackground(this, std::move(work), [this, urls](CloudDownloads::Removal r) { removed(urls, r); }));
}

void CloudModel::removed(const std::vector<std::string>& urls, const CloudDownloads::Removal& r) {
  // Entries removed this time take what stayed offline, or lose their note.
  auto stored = CloudDownloads::keptOffline();
  // With notes a: 300 and b: 200, removing a and c while 50 bytes of c stay offline leaves b: 200
  // and c: 50. The notes are stored before the rescan because its callback reads them back.
  for (const std::string& url : urls) {
    auto it = r.offline.find(url);
    if (it != r.offline.end())
      stored[url] = it->second;
    else
      stored.erase(url);
  }
  SettingsDictionary dict;
  for (const auto& [path, bytes] : stored) dict[path] = SettingsValue{bytes};
  Settings::standard().set(CloudDownloads::kKeptOfflineKey, std::move(dict));

  const QString line = resultLine(r);
  // The providers settle before the rescan; the progress stays up meanwhile.
  QTimer::singleShot(pause_, this, [this, line] {
    // scanThen returns at once while scanning is set, so the flag is cleared first. It also clears
    // the status, so the result line can be set only after the rescan.
    setScanning(false);
    scanThen([this, line] {
      setStatus(line);
      NotificationCenter::post(kVantoroDidClean);
    });
  });
}
