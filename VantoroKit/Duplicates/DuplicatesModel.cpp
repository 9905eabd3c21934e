#include "VantoroKit/Duplicates/DuplicatesModel.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "Platform/ByteCountFormatter.h"
#include "Platform/Settings.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Trash.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString sizeText(int64_t bytes) {
  return q(ByteCountFormatter::string(bytes, ByteCountFormatter::Style::file, false));
}

std::string key(const std::string& group, const std::string& file) { return group + "/" + file; }

}  // namespace

DuplicatesModel::DuplicatesModel(QObject* parent)
    : QObject(parent), root_(FS::home()), counterRef_(new ScanCounterRef(counter_.get(), this)) {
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
  next.reserve(groups_.size());
  for (const DupGroup& g : groups_) next.push_back(DupScanner::apply(keep, g, places));
  setGroups(std::move(next));
  if (changed) emit keepChanged();
}

void DuplicatesModel::setGroups(std::vector<DupGroup> groups) {
  groups_ = std::move(groups);
  where_.clear();
  QVariantList list;
  for (size_t gi = 0; gi < groups_.size(); ++gi) {
    const DupGroup& g = groups_[gi];
    const std::string gid = g.id.string();
    QVariantList files;
    for (size_t fi = 0; fi < g.files.size(); ++fi) {
      const FileItem& f = g.files[fi];
      const std::string fid = f.id.string();
      where_[key(gid, fid)] = {gi, fi};
      files.append(QVariantMap{{"id", q(fid)}, {"url", q(f.url)}, {"size", qint64(f.size)}});
    }
    list.append(QVariantMap{{"id", q(gid)}, {"size", qint64(g.size)}, {"sizeText", sizeText(g.size)},
                            {"files", files}});
  }
  groupsList_ = std::move(list);
  ++revision_;
  emit groupsChanged();
  emit picksChanged();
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
  for (const DupGroup& g : groups_) sum += g.wasted();
  return sum;
}

int DuplicatesModel::extraCount() const {
  int n = 0;
  for (const DupGroup& g : groups_) n += g.files.size() > 1 ? int(g.files.size()) - 1 : 0;
  return n;
}

int DuplicatesModel::extraSelected() const {
  int n = 0;
  for (const DupGroup& g : groups_) {
    if (g.files.size() < 2) continue;
    n += int(std::count_if(g.files.begin() + 1, g.files.end(), [](const FileItem& f) { return f.selected; }));
  }
  return n;
}

bool DuplicatesModel::isPicked(const QString& groupId, const QString& fileId) const {
  auto it = where_.find(key(groupId.toStdString(), fileId.toStdString()));
  return it != where_.end() && groups_[it->second.first].files[it->second.second].selected;
}

void DuplicatesModel::pick(const QString& groupId, const QString& fileId, bool on) {
  auto it = where_.find(key(groupId.toStdString(), fileId.toStdString()));
  if (it == where_.end()) return;
  bool& selected = groups_[it->second.first].files[it->second.second].selected;
  if (selected == on) return;
  selected = on;
  ++revision_;
  emit picksChanged();
}

void DuplicatesModel::setExtraSelected(bool on) {
  bool changed = false;
  for (DupGroup& g : groups_) {
    for (size_t i = 1; i < g.files.size(); ++i) {
      changed |= g.files[i].selected != on;
      g.files[i].selected = on;
    }
  }
  if (!changed) return;
  ++revision_;
  emit picksChanged();
}

void DuplicatesModel::scan() {
  if (scanning_) return;
  setScanning(true);
  setGroups({});
  setStatus(std::nullopt);
  const std::string root = root_;
  const auto minSize = static_cast<int64_t>(minMB_ * 1048576.0);  // 0.1 gives 104,857
  const DupKeep keep = keep_;
  counter_->reset();
  auto counter = counter_;
  auto work = QtConcurrent::run([counter, root, minSize, keep] {
    ScanCounter::Binding bind(counter.get());
    return DupScanner::scan(root, minSize, keep);
  });
  scanWorker_ = QFuture<void>(work);
  work.then(this, [this](std::vector<DupGroup> found) {
    const bool none = found.empty();
    setGroups(std::move(found));
    setScanning(false);
    setStatus(none ? std::optional<QString>(QStringLiteral("No duplicates")) : std::nullopt);
  });
}

void DuplicatesModel::remove() {
  if (scanning_ || working_) return;
  setWorking(true);
  std::unordered_map<std::string, int64_t> sizes;
  for (const DupGroup& g : groups_) {
    for (const FileItem& f : g.files) sizes.emplace(f.url, f.size);  // the first occurrence counts
  }
  struct Outcome {
    std::set<std::string> moved;
    int64_t freed = 0;
    size_t skipped = 0;
  };
  auto work = QtConcurrent::run([groups = groups_, sizes = std::move(sizes)] {
    Outcome out;
    std::vector<std::string> urls;
    for (const DupGroup& g : groups) {
      std::vector<std::string> ticked = DupScanner::removable({g});
      if (ticked.empty()) continue;
      // The kept copy was changed or removed since the scan: these may be the last copies.
      if (!DupScanner::keepsACopy(g)) {
        out.skipped += ticked.size();
        continue;
      }
      urls.insert(urls.end(), ticked.begin(), ticked.end());
    }
    FS::TrashResult r = FS::trash(urls, sizes);
    out.freed = r.freed;
    out.skipped += r.failed.size();
    out.moved.insert(urls.begin(), urls.end());
    for (const auto& f : r.failed) out.moved.erase(f);
    return out;
  });
  removeWorker_ = QFuture<void>(work);
  work.then(this, [this](Outcome out) {
    setGroups(without(out.moved));
    QString text = QStringLiteral("Moved ") + sizeText(out.freed) + QStringLiteral(" to the Trash");
    if (out.skipped > 0) text += QStringLiteral(" · ") + QString::number(out.skipped) + QStringLiteral(" skipped");
    setStatus(text);
    setWorking(false);
  });
}

std::vector<DupGroup> DuplicatesModel::without(const std::set<std::string>& gone) const {
  std::vector<DupGroup> out;
  for (DupGroup g : groups_) {
    std::erase_if(g.files, [&](const FileItem& f) { return gone.count(f.url) > 0; });
    if (g.files.size() >= 2) out.push_back(std::move(g));
  }
  return out;
}

void DuplicatesModel::prune(const std::set<std::string>& missing) {
  if (scanning_ || working_) return;
  const bool any = std::any_of(groups_.begin(), groups_.end(), [&](const DupGroup& g) {
    return std::any_of(g.files.begin(), g.files.end(), [&](const FileItem& f) { return missing.count(f.url) > 0; });
  });
  if (any) setGroups(without(missing));
}
