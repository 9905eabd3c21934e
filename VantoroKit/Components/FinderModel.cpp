#include "VantoroKit/Components/FinderModel.h"

#include "Platform/Services/NotificationCenter.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"

FinderModel::FinderModel(std::string source, QObject* parent) : QObject(parent), source_(std::move(source)) {}

// Results posted to this object are dropped with it; only the worker steps,
// which hold copies of what they need, are waited for.
FinderModel::~FinderModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

void FinderModel::keep(QFuture<void> work) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

QString FinderModel::movedText(int64_t freed) {
  return QStringLiteral("Moved ") +
         QString::fromStdString(ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false)) +
         QStringLiteral(" to the Trash");
}

qint64 FinderModel::total() const {
  int64_t sum = 0;
  for (const FileItem& item : ticked()) sum += item.size;
  return sum;
}

void FinderModel::setScanning(bool v) {
  if (scanning_ == v) return;
  scanning_ = v;
  emit scanningChanged();
}

void FinderModel::setWorking(bool v) {
  if (working_ == v) return;
  working_ = v;
  emit workingChanged();
}

void FinderModel::setStatus(std::optional<QString> s) {
  if (status_ == s) return;
  status_ = std::move(s);
  emit statusChanged();
}

void FinderModel::scan() { scanThen({}); }

void FinderModel::scanThen(std::function<void()> then) {
  if (scanning_) {
    if (then) then();
    return;
  }
  setScanning(true);
  setStatus(std::nullopt);
  keep(inBackground(this, finder(), [this, then = std::move(then)](Publish publish) {
    publish();
    setScanning(false);
    if (!scanned_) {
      scanned_ = true;
      emit scannedChanged();
    }
    if (then) then();
  }));
}

void FinderModel::trashSelected() {
  if (working_) return;
  setWorking(true);
  auto work = [items = ticked(), source = source_] {
    // The moves are recorded under the tool's source on this thread.
    History::SourceBinding binding(source);
    return FS::trash(items).freed;
  };
  keep(inBackground(this, std::move(work), [this](int64_t freed) {
    scanThen([this, freed] {
      setStatus(movedText(freed));
      setWorking(false);
      // FS::trash posted once for the move; this one follows the rescan.
      NotificationCenter::post(kVantoroDidClean);
    });
  }));
}
