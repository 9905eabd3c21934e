#include "VantoroKit/DiskMap/DiskMapModel.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <optional>
#include <set>

#include "Platform/Files/Files.h"
#include "Platform/Files/Trash.h"
#include "Platform/System/Memory.h"
#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/DiskMap/DiskLevel.h"

namespace {

// What the preview reads of a file.
constexpr qint64 kPreviewBytes = 64 * 1024;

// What one move to the Trash did, on the worker.
struct Moved {
  bool moved = false;
  FS::VolumeStats stats;  // read after the move
};

}  // namespace

DiskMapServices DiskMapServices::standard() {
  DiskMapServices s;
  s.build = [](const std::string& folder, std::function<void(int64_t)> progress) {
    return DiskNode::build(folder, DiskMapModel::kMaxDepth, std::move(progress));
  };
  s.volumeStats = FS::volumeStats;
  s.release = [](const std::string& folder) {
    FileIndex::shared().forget(folder, true, false);
    Memory::relievePressure();
  };
  return s;
}

DiskMapModel::DiskMapModel(QObject* parent) : DiskMapModel(DiskMapServices::standard(), parent) {}

DiskMapModel::DiskMapModel(DiskMapServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), folder_(FS::home()), level_(new DiskLevel(this)) {}

// Continuations bound to this object are dropped with it (so only the
// workers themselves are kept and waited for); the workers hold copies of
// what they need.
DiskMapModel::~DiskMapModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

void DiskMapModel::keep(QFuture<void> worker) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(worker));
}

QObject* DiskMapModel::level() const { return level_; }

void DiskMapModel::setFolder(const QString& folder) {
  std::string f = folder.toStdString();
  if (f == folder_) return;
  folder_ = std::move(f);
  emit folderChanged();
}

void DiskMapModel::setScanning(bool v) {
  if (scanning_ == v) return;
  scanning_ = v;
  emit scanningChanged();
}

void DiskMapModel::setScanned(qint64 v) {
  if (scanned_ == v) return;
  scanned_ = v;
  emit scannedChanged();
}

void DiskMapModel::setStats(const FS::VolumeStats& s) {
  stats_ = s;
  emit statsChanged();
}

void DiskMapModel::setRoot(Node root) {
  root_ = std::move(root);
  emit rootChanged();
}

void DiskMapModel::setFocus(Node node) {
  focus_ = std::move(node);
  level_->reset(focus_);
  emit focusChanged();
}

void DiskMapModel::setCollected(std::vector<Node> nodes) {
  collected_ = std::move(nodes);
  level_->marksChanged();
  emit collectedChanged();
}

void DiskMapModel::refreshFocus() {
  level_->update();
  emit focusChanged();
}

QString DiskMapModel::focusPath() const {
  if (!focus_) return {};
  return QString::fromStdString(focus_->url().value_or(std::string()));
}

qint64 DiskMapModel::collectedSize() const {
  int64_t sum = 0;
  for (const Node& n : collected_) sum += n->size;
  return sum;
}

// ---- scanning

void DiskMapModel::scan() {
  if (scanning_) return;
  setScanning(true);
  setRoot(nullptr);
  setFocus(nullptr);
  setScanned(0);
  setCollected({});
  byId_.clear();
  ids_.clear();

  const std::string folder = folder_;
  // Reports come on the tree's polling thread; the model may be gone by the
  // time one is handled.
  QPointer<DiskMapModel> self(this);
  auto progress = [self, app = QCoreApplication::instance()](int64_t bytes) {
    QMetaObject::invokeMethod(
        app,
        [self, bytes] {
          if (self) self->setScanned(bytes);
        },
        Qt::QueuedConnection);
  };
  struct Scanned {
    Node root;
    FS::VolumeStats stats;
  };
  auto work = [s = services_, folder, progress] {
    Scanned out;
    out.root = s.build(folder, progress);
    out.stats = s.volumeStats(folder);
    return out;
  };
  keep(inBackground(this, std::move(work), [this, folder](Scanned out) {
    setStats(out.stats);
    setRoot(out.root);
    setFocus(out.root);
    setScanning(false);
    // The tree no longer needs the index kept in memory; its file stays for the next scan.
    keep(QtConcurrent::run([release = services_.release, folder] {
      if (release) release(folder);
    }));
  }));
}

// ---- moving to the Trash

bool DiskMapModel::movable(const Node& node) const {
  const std::optional<std::string> url = node ? node->url() : std::nullopt;
  if (!url) return false;
  // A cloud client could delete the remote copies of what moves.
  return !FS::isCloudSynced(FS::standardized(*url)) && !Removal::kept(*url);
}

QFuture<bool> DiskMapModel::trash(const Node& node) {
  if (!movable(node)) return QtFuture::makeReadyFuture(false);
  auto answer = std::make_shared<QPromise<bool>>();
  answer->start();
  QFuture<bool> moved = answer->future();
  trash(node, [answer](bool ok) {
    answer->addResult(ok);
    answer->finish();
  });
  return moved;
}

void DiskMapModel::trash(const Node& node, std::function<void(bool)> then) {
  if (!movable(node)) {
    QMetaObject::invokeMethod(
        this, [then = std::move(then)] { then(false); }, Qt::QueuedConnection);
    return;
  }
  const std::string url = *node->url();
  const int64_t size = node->size;
  auto work = [url, size, folder = folder_, stats = services_.volumeStats] {
    Moved out;
    // No history source is bound here: these entries carry none.
    out.moved = Removal::toTrash(Removal::Movers::standard(), {{url, size}}).moved.count(url) > 0;
    if (out.moved) out.stats = stats(folder);
    return out;
  };
  keep(inBackground(this, std::move(work), [this, node, then = std::move(then)](Moved out) {
    if (out.moved) {
      detach(node);
      refreshFocus();
      setStats(out.stats);
    }
    then(out.moved);
  }));
}

void DiskMapModel::trash(qint64 id) {
  if (Node n = node(id)) trash(n);
}

QFuture<void> DiskMapModel::trashCollected() {
  std::vector<Node> nodes = collected_;
  if (nodes.empty()) {
    setCollected({});
    return QtFuture::makeReadyFuture();
  }
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> finished = done->future();
  trashStep(std::move(nodes), 0, std::make_shared<std::vector<Node>>(), done);
  return finished;
}

void DiskMapModel::trashStep(std::vector<Node> nodes, size_t next, std::shared_ptr<std::vector<Node>> moved,
                             std::shared_ptr<QPromise<void>> done) {
  if (next == nodes.size()) {
    // Only what moved leaves: nodes collected meanwhile stay, and after a new
    // scan began the old nodes are not put back.
    std::vector<Node> left = collected_;
    std::erase_if(left, [&](const Node& n) { return std::find(moved->begin(), moved->end(), n) != moved->end(); });
    if (left.size() != collected_.size()) setCollected(std::move(left));
    done->finish();
    return;
  }
  Node node = nodes[next];
  trash(node, [this, nodes = std::move(nodes), next, moved, done, node](bool ok) mutable {
    if (ok) moved->push_back(node);
    trashStep(std::move(nodes), next + 1, moved, done);
  });
}

bool DiskMapModel::detach(const Node& node) {
  Node parent = node->parent.lock();
  if (!parent || !parent->remove(node)) return false;
  node->markDetached();
  for (Node folder = parent; folder; folder = folder->parent.lock()) {
    folder->size -= node->size;
    if (Node up = folder->parent.lock()) up->resort();
  }
  return true;
}

void DiskMapModel::pruneMissing() {
  prune([](const std::string& url) { return Files::absent(url); });
}

void DiskMapModel::prune(const std::set<std::string>& missing) {
  prune([&](const std::string& url) { return missing.count(url) > 0; });
}

void DiskMapModel::prune(const std::function<bool(const std::string&)>& isGone) {
  if (scanning_ || !focus_) return;
  auto gone = [&](const Node& n) {
    const std::optional<std::string> url = n->url();
    return !url || isGone(*url);
  };
  std::vector<Node> vanished;
  for (const Node& child : focus_->sorted)
    if (gone(child)) vanished.push_back(child);
  std::vector<Node> left = collected_;
  std::erase_if(left, gone);
  if (vanished.empty() && left.size() == collected_.size()) return;
  for (const Node& n : vanished) detach(n);
  if (left.size() != collected_.size()) setCollected(std::move(left));
  refreshFocus();
}

// ---- the collector

bool DiskMapModel::isCollected(const Node& node) const {
  for (Node n = node; n; n = n->parent.lock())
    if (std::find(collected_.begin(), collected_.end(), n) != collected_.end()) return true;
  return false;
}

void DiskMapModel::collect(const Node& node) {
  if (!node || isCollected(node)) return;
  std::vector<Node> next = collected_;
  std::erase_if(next, [&](const Node& entry) {
    for (Node up = entry->parent.lock(); up; up = up->parent.lock())
      if (up == node) return true;
    return false;
  });
  next.push_back(node);
  setCollected(std::move(next));
}

void DiskMapModel::uncollect(const Node& node) {
  std::vector<Node> next = collected_;
  std::erase(next, node);
  if (next.size() != collected_.size()) setCollected(std::move(next));
}

void DiskMapModel::collect(qint64 id) { collect(node(id)); }

void DiskMapModel::uncollect(qint64 id) { uncollect(node(id)); }

// ---- the page's side

qint64 DiskMapModel::idOf(const Node& node) {
  if (!node) return 0;
  auto it = ids_.find(node.get());
  // A freed node's address may come back for another one.
  if (it != ids_.end() && byId_[it->second].lock() == node) return it->second;
  const qint64 id = nextId_++;
  ids_[node.get()] = id;
  byId_[id] = node;
  return id;
}

DiskMapModel::Node DiskMapModel::node(qint64 id) const {
  if (id == 0) return focus_;
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.lock();
}

void DiskMapModel::open(qint64 id) {
  Node n = node(id);
  if (n && !n->sorted.empty()) setFocus(std::move(n));
}

void DiskMapModel::goUp() {
  if (Node up = focus_ ? focus_->parent.lock() : nullptr) setFocus(std::move(up));
}

QString DiskMapModel::pathOf(qint64 id) const {
  Node n = node(id);
  auto url = n ? n->url() : std::nullopt;
  return url ? QString::fromStdString(*url) : QString();
}

QVariantMap DiskMapModel::preview(qint64 id) const {
  Node n = node(id);
  const std::optional<std::string> url = n ? n->url() : std::nullopt;
  if (!url) return {};
  const QString path = QString::fromStdString(*url);
  QVariantMap out{{"path", path},
                  {"url", QUrl::fromLocalFile(path).toString()},
                  {"name", QString::fromStdString(n->name)},
                  {"size", qint64(n->size)},
                  {"kind", QStringLiteral("item")}};
  // Only a regular file is read: a FIFO or device in its place is never waited on.
  const Files::ReadResult read = Files::readHead(*url, kPreviewBytes);
  if (read.error != 0) return out;
  const QByteArray head(read.data.data(), qsizetype(read.data.size()));
  const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(QString::fromStdString(n->name), head);
  if (type.name().startsWith(QLatin1String("image/"))) {
    out["kind"] = QStringLiteral("image");
  } else if (type.inherits(QStringLiteral("text/plain"))) {
    out["kind"] = QStringLiteral("text");
    out["text"] = QString::fromUtf8(head);
  }
  return out;
}
