/*
 * Runs the searches, Trash moves and folder moves of the tool and holds their results. Each
 * operation starts on the main thread, raises a busy flag and hands a worker copies of what it
 * needs; a second lambda then updates the list and the status and lowers the flag. The worker
 * lambdas capture no pointer to the model: of its state they share only the progress counter, held
 * by shared pointer. The ticks live in the FileItemList, whose change signal is passed on as
 * totalChanged.
 */
#include "VantoroKit/LargeFiles/LargeFilesModel.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/LargeFiles/LargeFiles.h"
#include "VantoroKit/LargeFiles/LargeMover.h"

namespace {

std::vector<std::string> urlsOf(const std::vector<FileItem>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const FileItem& f : items) out.push_back(f.url);
  return out;
}

}  // namespace

LargeFilesModel::LargeFilesModel(QObject* parent) : LargeFilesModel(LargeFiles::find, parent) {}

// Members are built in the order the class declares them: counter_ comes before counterRef_, so
// the pointer handed over here is already valid.
LargeFilesModel::LargeFilesModel(Find find, QObject* parent)
    : QObject(parent),
      find_(std::move(find)),
      root_(FS::home()),
      items_(new FileItemList(this)),
      counterRef_(new ScanCounterRef(counter_.get(), this)) {
  connect(items_, &FileItemList::picksChanged, this, &LargeFilesModel::totalChanged);
}

// Continuations bound to this object are dropped with it; the workers hold
// copies of what they need and are waited for.
LargeFilesModel::~LargeFilesModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

// Finished futures are dropped whenever a new one arrives, so the list does not grow with each
// operation. A running one has to stay in it, because the destructor waits only for what is kept
// here.
void LargeFilesModel::keep(QFuture<void> work) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

const std::vector<FileItem>& LargeFilesModel::items() const { return items_->items(); }
QObject* LargeFilesModel::itemsObject() const { return items_; }

qint64 LargeFilesModel::total() const {
  int64_t sum = 0;
  for (const FileItem& f : items())
    if (f.selected) sum += f.size;
  return sum;
}

// ---- settings and setters: each announces only a real change

void LargeFilesModel::setRoot(const QString& root) {
  std::string r = root.toStdString();
  if (r == root_) return;
  root_ = std::move(r);
  emit rootChanged();
}

void LargeFilesModel::setMinMB(double mb) {
  if (mb == minMB_) return;
  minMB_ = mb;
  emit minMBChanged();
}

void LargeFilesModel::setAge(FileAge age) {
  if (age == age_) return;
  age_ = age;
  emit ageChanged();
}

void LargeFilesModel::setAgeDays(int days) {
  if (auto a = FileAges::fromRaw(days)) setAge(*a);
}

void LargeFilesModel::setItems(std::vector<FileItem> items) {
  // Putting an empty list over an empty one is skipped, so a scan that starts with nothing shown
  // does not reset the list.
  if (items.empty() && items_->items().empty()) return;
  items_->set(std::move(items));
}

void LargeFilesModel::setScanning(bool v) {
  if (v == scanning_) return;
  scanning_ = v;
  emit scanningChanged();
}

void LargeFilesModel::setWorking(bool v) {
  if (v == working_) return;
  working_ = v;
  emit workingChanged();
}

void LargeFilesModel::setMoving(bool v) {
  if (v == moving_) return;
  moving_ = v;
  emit movingChanged();
}

void LargeFilesModel::setStatus(std::optional<QString> s) {
  if (s == status_) return;
  status_ = std::move(s);
  emit statusChanged();
}

std::vector<FileItem> LargeFilesModel::picked() const {
  std::vector<FileItem> out;
  for (const FileItem& f : items())
    if (f.selected) out.push_back(f);
  return out;
}

void LargeFilesModel::remove(const std::set<std::string>& gone) { items_->drop(gone); }

bool LargeFilesModel::showVeryLarge(QObject* found) {
  auto* list = qobject_cast<FileItemList*>(found);
  if (scanning_ || !list) return false;
  setRoot(QString::fromStdString(FS::home()));
  // 2^30 / 1048576 is exactly 1024 MB, so a later scan() converts the setting back to the same
  // number of bytes.
  setMinMB(static_cast<double>(LargeFiles::kVeryLarge) / 1048576.0);
  setAge(FileAge::any);
  setItems(list->items());
  setStatus(std::nullopt);
  return true;
}

// ---- operations

void LargeFilesModel::scan() {
  if (scanning_) return;
  // Cleared before the cloud check, so that a folder that is not scanned does not keep showing the
  // files of the previous one.
  setItems({});
  if (FS::isCloudSynced(root_)) {
    setStatus(QStringLiteral("Cloud-synced folder: not scanned"));
    return;
  }
  setScanning(true);
  setStatus(std::nullopt);
  // A threshold of 100 MB becomes 104857600 bytes; a fraction of a byte is cut off.
  const auto min = static_cast<int64_t>(minMB_ * 1048576.0);
  // Fixed once at the start, so every file is judged against the same moment however long the
  // search takes. Without a cutoff the age step is left out.
  const std::optional<LargeFiles::Date> cutoff = FileAges::cutoff(age_, std::chrono::system_clock::now());
  counter_->reset();
  const bool wholeDisk = root_ == FS::wholeDisk;
  const bool helper = wholeDisk && Admin::approved();
  keep(inBackground(
      this,
      [counter = counter_, find = find_, root = root_, min, cutoff, wholeDisk, helper] {
        int64_t expected = 0;
        if (wholeDisk) {
          const FS::VolumeStats v = FS::volumeStats(root);
          // For the whole disk the used space serves as the expected amount: 500 GB in total with
          // 120 GB free gives 380 GB. The floor of 0 covers statistics that report more free than
          // total. For other folders the expected amount stays 0.
          expected = std::max<int64_t>(0, v.total - v.free);
        }
        counter->begin("Looking for large files", 0, expected);
        std::optional<std::vector<FileItem>> found;
        // An empty optional means no answer and leads to the local search. An answer with an empty
        // list counts as a result, so nothing is searched twice.
        if (helper) found = Admin::largeFiles(min);
        if (!found) {
          // The helper did not answer: search here, without a word.
          ScanCounter::Binding bind(counter.get());
          // LargeFiles::find reads ScanCounter::current(), so the binding above must be in place
          // before this call and last until it returns.
          found = find(root, min);
        }
        std::vector<FileItem> files = std::move(*found);
        if (cutoff) {
          counter->begin("Checking when each was last used", static_cast<int64_t>(files.size()), 0);
          std::vector<FileItem> old;
          for (FileItem& f : files) {
            // The last use is looked up only for files that passed the size test, because it costs
            // a disk access for each. The path is read before the item is moved into the new list.
            if (FileAges::isOld(LargeFiles::lastUsed(f.url), *cutoff)) old.push_back(std::move(f));
            counter->step();
          }
          files = std::move(old);
        }
        // Stable, so files of equal size keep the order in which the search returned them.
        std::stable_sort(files.begin(), files.end(),
                         [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
        return files;
      },
      [this](std::vector<FileItem> files) {
        // Read before the vector is moved into the list, after which its content can no longer be
        // relied on.
        const bool none = files.empty();
        setItems(std::move(files));
        setScanning(false);
        if (none) setStatus(QStringLiteral("Nothing found"));
      }));
}

void LargeFilesModel::trashSelected() {
  if (scanning_ || working_) return;
  setWorking(true);
  struct Outcome {
    std::set<std::string> moved;
    int64_t freed = 0;
    size_t picked = 0;
  };
  keep(inBackground(
      this,
      [items = picked()] {
        Outcome out;
        out.picked = items.size();
        std::vector<Removal::Item> moving;
        for (const FileItem& f : items) moving.push_back({f.url, f.size});
        Removal::Moved r = Removal::toTrash(Removal::Movers::standard(), moving);
        out.moved = std::move(r.moved);
        out.freed = r.freed;
        return out;
      },
      [this](Outcome out) {
        remove(out.moved);
        QString text = QStringLiteral("Moved ") + fileSizeText(out.freed) + QStringLiteral(" to the Trash");
        // With 5 files ticked and 3 moved, the status ends in "2 skipped". Those 2 stay in the
        // list, since only the moved paths were dropped.
        if (out.moved.size() < out.picked)
          text += QStringLiteral(" · ") + QString::number(out.picked - out.moved.size()) + QStringLiteral(" skipped");
        setStatus(text);
        setWorking(false);
      }));
}

void LargeFilesModel::move(const QString& destination) {
  if (scanning_ || working_) return;
  std::vector<FileItem> items = picked();
  if (items.empty()) return;
  const std::string dest = destination.toStdString();
  // Checked before the busy flag goes up, so a refused move has no state to undo.
  if (auto why = LargeMover::refusal(dest, urlsOf(items))) {
    setStatus(q(*why));
    emit refused(q(*why));
    return;
  }
  setWorking(true);
  const QString name = q(LargeMover::placeName(dest));
  // Built before the items are moved into the continuation below: the first worker needs only the
  // paths, the second the whole items.
  std::vector<std::string> urls = urlsOf(items);
  struct Space {
    int64_t needed = 0, free = 0, total = 0;
  };
  keep(inBackground(
      this,
      [urls = std::move(urls), dest] {
        Space s;
        // Two different sums: the space needed counts only files from other volumes, the total
        // counts all of them and sets the length of the progress bar. With 3 GB already on the
        // target volume and 1 GB elsewhere, 1 GB must fit and 4 GB is the total.
        s.needed = LargeMover::spaceNeeded(urls, dest);
        const FS::VolumeStats v = FS::volumeStats(dest);
        s.free = std::max(v.free, v.available);
        for (const std::string& u : urls) s.total += LargeMover::length(u).value_or(0);
        return s;
      },
      [this, items = std::move(items), dest, name](Space s) mutable {
        if (s.free < s.needed) {
          const QString text = QStringLiteral("Not enough space on ") + name + QStringLiteral(": needs ") +
                               fileSizeText(s.needed) + QStringLiteral(", ") + fileSizeText(s.free) +
                               QStringLiteral(" free");
          setStatus(text);
          setWorking(false);
          setMoving(false);
          emit refused(text);
          return;
        }
        // working_ has been up since before the space check and stays up between the two workers,
        // so neither trashSelected() nor another move() can start here. moving_ goes up only now,
        // when files really begin to move.
        setMoving(true);
        counter_->reset();
        counter_->begin("Moving to " + name.toStdString(), 0, s.total);
        // Started from the first worker's continuation, so it must be kept as well: the destructor
        // would otherwise not wait for the move itself.
        keep(inBackground(
            this,
            [items = std::move(items), dest, counter = counter_] {
              return LargeMover::move(items, dest, counter.get());
            },
            [this, name](LargeMover::Result r) {
              // Files whose original stayed behind leave the list too, because their copy is
              // already in place and moving them again would make a second one. Failed files
              // remain listed.
              std::set<std::string> gone(r.moved.begin(), r.moved.end());
              gone.insert(r.kept.begin(), r.kept.end());
              remove(gone);
              const size_t n = r.moved.size();
              QString text = QStringLiteral("Moved ") + QString::number(n) + QStringLiteral(" file") +
                             (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" (") + fileSizeText(r.bytes) +
                             QStringLiteral(") to ") + name;
              if (!r.kept.empty())
                text +=
                    QStringLiteral(" · ") + QString::number(r.kept.size()) + QStringLiteral(" copied, original kept");
              if (!r.failed.empty())
                text += QStringLiteral(" · ") + QString::number(r.failed.size()) + QStringLiteral(" skipped");
              setStatus(text);
              setWorking(false);
              setMoving(false);
            }));
      }));
}

void LargeFilesModel::prune(const std::set<std::string>& missing) {
  if (scanning_ || working_) return;
  remove(missing);
}

// Only collects the paths; the list shrinks when a caller hands them to prune().
std::set<std::string> LargeFilesModel::missing() const {
  std::set<std::string> out;
  for (const FileItem& f : items()) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(f.url, ec))) out.insert(f.url);
  }
  return out;
}
