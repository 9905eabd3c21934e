#include "VantoroKit/Duplicates/DuplicatesModel.h"

#include "Platform/Services/Settings.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Trash.h"

DuplicatesModel::DuplicatesModel(QObject* parent)
    : QObject(parent),
      root_(FS::home()),
      groups_(new FileGroups<DupGroup>(
          [](const DupGroup& g) {
            return QVariantMap{{"size", qint64(g.size)}, {"sizeText", fileSizeText(g.size)}};
          },
          this)),
      counterRef_(new ScanCounterRef(counter_.get(), this)) {
  connect(groups_, &GroupRows::groupsChanged, this, &DuplicatesModel::groupsChanged);
  connect(groups_, &GroupRows::picksChanged, this, [this] {
    ++revision_;
    emit picksChanged();
  });
  keep_ = DupKeepText::parse(Settings::standard().getString(kKeepKey)).value_or(DupKeep::oldest);
}

// Continuations bound to this object are dropped with it; the workers hold
// copies of what they need and are waited for.
DuplicatesModel::~DuplicatesModel() {
  scanWorker_.waitForFinished();
  removeWorker_.waitForFinished();
}

void DuplicatesModel::setRoot(const QString& root) {
  std::string r = root.toStdString();
  if (r == root_) return;
  root_ = std::move(r);
  emit rootChanged();
}

void DuplicatesModel::setMinMB(double mb) {
  if (mb == minMB_) return;
  minMB_ = mb;
  emit minMBChanged();
}

QString DuplicatesModel::keepText() const { return q(std::string(DupKeepText::raw(keep_))); }

void DuplicatesModel::setKeepText(const QString& raw) {
  if (auto k = DupKeepText::parse(raw.toStdString())) setKeep(*k);
}

void DuplicatesModel::setKeep(DupKeep keep) {
  const bool changed = keep != keep_;
  keep_ = keep;
  Settings::standard().set(kKeepKey, std::string(DupKeepText::raw(keep)));
  const auto places = DupScanner::KeepPlaces::current();
  std::vector<DupGroup> next;
  next.reserve(groups_->all().size());
  for (const DupGroup& g : groups_->all()) next.push_back(DupScanner::apply(keep, g, places));
  groups_->update(std::move(next));
  if (changed) emit keepChanged();
}

void DuplicatesModel::setScanning(bool v) {
  if (scanning_ == v) return;
  scanning_ = v;
  emit scanningChanged();
}

void DuplicatesModel::setWorking(bool v) {
  if (working_ == v) return;
  working_ = v;
  emit workingChanged();
}

void DuplicatesModel::setStatus(std::optional<QString> s) {
  status_ = std::move(s);
  emit statusChanged();
}

qint64 DuplicatesModel::total() const {
  int64_t sum = 0;
  for (const DupGroup& g : groups_->all()) sum += g.wasted();
  return sum;
}

bool DuplicatesModel::isPicked(const QString& groupId, const QString& fileId) const {
  return groups_->isPicked(groupId, fileId);
}

void DuplicatesModel::pick(const QString& groupId, const QString& fileId, bool on) {
  groups_->pick(groupId, fileId, on);
}

void DuplicatesModel::setExtraSelected(bool on) { groups_->setExtraSelected(on); }

void DuplicatesModel::scan() {
  if (scanning_) return;
  setScanning(true);
  groups_->set({});
  setStatus(std::nullopt);
  const std::string root = root_;
  const auto minSize = static_cast<int64_t>(minMB_ * 1048576.0);  // 0.1 gives 104,857
  const DupKeep keep = keep_;
  counter_->reset();
  auto counter = counter_;
  scanWorker_ = inBackground(
      this,
      [counter, root, minSize, keep] {
        ScanCounter::Binding bind(counter.get());
        return DupScanner::scan(root, minSize, keep);
      },
      [this](std::vector<DupGroup> found) {
        const bool none = found.empty();
        groups_->set(std::move(found));
        setScanning(false);
        setStatus(none ? std::optional<QString>(QStringLiteral("No duplicates")) : std::nullopt);
      });
}

void DuplicatesModel::remove() {
  if (scanning_ || working_) return;
  setWorking(true);
  std::unordered_map<std::string, int64_t> sizes;
  for (const DupGroup& g : groups_->all()) {
    for (const FileItem& f : g.files) sizes.emplace(f.url, f.size);  // the first occurrence counts
  }
  struct Outcome {
    std::set<std::string> moved;
    int64_t freed = 0;
  };
  auto work = [groups = groups_->all(), sizes = std::move(sizes)] {
    Outcome out;
    std::vector<std::string> urls;
    for (const DupGroup& g : groups) {
      std::vector<std::string> ticked = DupScanner::removable({g});
      if (ticked.empty()) continue;
      // The kept copy was changed or removed since the scan: these may be the last copies.
      if (!DupScanner::keepsACopy(g)) continue;
      urls.insert(urls.end(), ticked.begin(), ticked.end());
    }
    FS::TrashResult r = FS::trash(urls, sizes);
    out.freed = r.freed;
    out.moved.insert(urls.begin(), urls.end());
    for (const auto& f : r.failed) out.moved.erase(f);
    return out;
  };
  removeWorker_ = inBackground(this, std::move(work), [this](Outcome out) {
    groups_->drop(out.moved);
    // The copies left (not moved, or left alone) stay listed and ticked: the line says only what was freed.
    setStatus(QStringLiteral("Moved ") + fileSizeText(out.freed) + QStringLiteral(" to the Trash"));
    setWorking(false);
  });
}

void DuplicatesModel::prune(const std::set<std::string>& missing) {
  if (scanning_ || working_) return;
  groups_->drop(missing);
}
