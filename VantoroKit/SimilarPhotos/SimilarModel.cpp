#include "VantoroKit/SimilarPhotos/SimilarModel.h"

#include <unistd.h>

#include "Platform/Files/Places.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/Trash.h"

SimilarModel::SimilarModel(QObject* parent)
    : QObject(parent),
      root_(Places::pictures()),
      groups_(new FileGroups<SimilarGroup>({}, this)),
      unread_(new FileItemList(this)),
      counterRef_(new ScanCounterRef(counter_.get(), this)) {
  connect(groups_, &GroupRows::groupsChanged, this, &SimilarModel::groupsChanged);
  connect(groups_, &GroupRows::picksChanged, this, [this] {
    ++revision_;
    emit picksChanged();
  });
}

// Results bound to this object are dropped with it; the workers hold copies
// of what they need and are waited for.
SimilarModel::~SimilarModel() {
  scanWorker_.waitForFinished();
  removeWorker_.waitForFinished();
}

QObject* SimilarModel::unreadObject() const { return unread_; }

QString SimilarModel::reason(ImageSource::Failure why) {
  switch (why) {
    case ImageSource::Failure::refused:
      return QStringLiteral("Refused: too much to decode for its size");
    case ImageSource::Failure::notAPicture:
      return QStringLiteral("Not a picture");
    case ImageSource::Failure::unreadable:
      break;
  }
  return QStringLiteral("Couldn't be read");
}

void SimilarModel::setRoot(const QString& root) {
  std::string r = root.toStdString();
  if (r == root_) return;
  root_ = std::move(r);
  emit rootChanged();
}

void SimilarModel::setScanning(bool v) {
  if (scanning_ == v) return;
  scanning_ = v;
  emit scanningChanged();
}

void SimilarModel::setWorking(bool v) {
  if (working_ == v) return;
  working_ = v;
  emit workingChanged();
}

void SimilarModel::setStatus(std::optional<QString> s) {
  status_ = std::move(s);
  emit statusChanged();
}

qint64 SimilarModel::total() const {
  int64_t sum = 0;
  for (const SimilarGroup& g : groups_->all()) sum += g.wasted();
  return sum;
}

bool SimilarModel::isPicked(const QString& groupId, const QString& fileId) const {
  return groups_->isPicked(groupId, fileId);
}

void SimilarModel::pick(const QString& groupId, const QString& fileId, bool on) { groups_->pick(groupId, fileId, on); }

void SimilarModel::setExtraSelected(bool on) { groups_->setExtraSelected(on); }

void SimilarModel::scan() {
  if (scanning_) return;  // a running removal does not hold a scan back
  setScanning(true);
  groups_->set({});
  unread_->set({});
  setStatus(std::nullopt);
  counter_->reset();
  scanWorker_ = inBackground(
      this,
      [counter = counter_, root = root_] {
        ScanCounter::Binding bind(counter.get());
        return SimilarScanner::scan(root);
      },
      [this](SimilarScanner::Result found) {
        const bool none = found.groups.empty();
        groups_->set(std::move(found.groups));
        std::vector<FileItem> unread;
        for (const UnreadPhoto& p : found.unread)
          unread.push_back(FileItem{Uuid::random(), p.path, p.size, false, reason(p.why).toStdString()});
        unread_->set(std::move(unread));
        setScanning(false);
        setStatus(none ? std::optional<QString>(QStringLiteral("No similar photos")) : std::nullopt);
      });
}

void SimilarModel::remove() {
  if (scanning_ || working_) return;
  setWorking(true);
  struct Outcome {
    std::set<std::string> moved;
    int64_t freed = 0;
  };
  removeWorker_ = inBackground(
      this,
      [groups = groups_->all()] {
        Outcome out;
        std::vector<std::string> urls;
        for (const SimilarGroup& g : groups) {
          std::vector<std::string> ticked = tickedPaths(g.files);
          if (ticked.empty()) continue;
          // The photo that would stay was changed or removed since the scan.
          if (!SimilarScanner::keepsAPhoto(g)) continue;
          urls.insert(urls.end(), ticked.begin(), ticked.end());
        }
        // No sizes given: each is measured just before its move.
        const FS::TrashResult r = FS::trash(urls, {});
        out.freed = r.freed;
        out.moved.insert(urls.begin(), urls.end());
        for (const auto& f : r.failed) out.moved.erase(f);
        return out;
      },
      [this](Outcome out) {
        groups_->drop(out.moved);
        // The photos left (not moved, or left alone) stay listed and ticked: the line says only what was freed.
        setStatus(
            QStringLiteral("Moved ") +
            QString::fromStdString(ByteCountFormatter::string(out.freed, ByteCountFormatter::Style::file, false)) +
            QStringLiteral(" to the Trash"));
        setWorking(false);
      });
}

void SimilarModel::prune(const std::set<std::string>& missing) {
  if (scanning_ || working_) return;
  groups_->drop(missing);
  unread_->drop(missing);
}

void SimilarModel::pruneMissing() {
  if (scanning_ || working_) return;
  std::set<std::string> missing;
  for (const SimilarGroup& g : groups_->all())
    for (const FileItem& f : g.files)
      if (::access(f.url.c_str(), F_OK) != 0) missing.insert(f.url);
  for (const FileItem& f : unread_->items())
    if (::access(f.url.c_str(), F_OK) != 0) missing.insert(f.url);
  prune(missing);
}
