// The state of the Disk Map tool: the folder to scan, the size tree of the
// last scan, the node the page shows, the collector (nodes picked to go to
// the Trash together) and the figures of the scanned folder's volume.
//
// Lives on the main thread, and so does the tree once a scan has published
// it. scan() builds the tree on a worker and refuses while a scan runs; moves
// to the Trash run on a worker (the user's own move, then the privileged
// helper's where that failed) and only shrink the tree, on the main thread.
// The page reads the focused level through `level` and addresses nodes by
// the ids it hands out; C++ callers use the nodes themselves.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/DiskMap/DiskNode.h"

class DiskLevel;

// What the model builds and measures with; standard() is the real index and volume.
struct DiskMapServices {
  // The tree of a folder (worker thread); progress as DiskNode::build reports it.
  std::function<std::shared_ptr<DiskNode>(const std::string& folder, std::function<void(int64_t)> progress)> build;
  // Figures of the volume holding a folder (worker thread).
  std::function<FS::VolumeStats(const std::string& folder)> volumeStats;
  // Drops what building kept in memory for the folder (a worker, after the tree is shown).
  std::function<void(const std::string& folder)> release;

  static DiskMapServices standard();
};

class DiskMapModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
  Q_PROPERTY(bool hasRoot READ hasRoot NOTIFY rootChanged)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(qint64 scanned READ scanned NOTIFY scannedChanged)
  Q_PROPERTY(QObject* level READ level CONSTANT)
  Q_PROPERTY(bool hasFocus READ hasFocus NOTIFY focusChanged)
  Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY focusChanged)
  Q_PROPERTY(QString focusPath READ focusPath NOTIFY focusChanged)
  Q_PROPERTY(qint64 focusSize READ focusSize NOTIFY focusChanged)
  Q_PROPERTY(int collectedCount READ collectedCount NOTIFY collectedChanged)
  Q_PROPERTY(qint64 collectedSize READ collectedSize NOTIFY collectedChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY statsChanged)
  Q_PROPERTY(qint64 free READ free NOTIFY statsChanged)
  Q_PROPERTY(qint64 available READ available NOTIFY statsChanged)

 public:
  using Node = std::shared_ptr<DiskNode>;

  // The depth below the scanned folder down to which the tree keeps folders.
  static constexpr int kMaxDepth = 5;
  // Rows the page lists of one level: the largest children.
  static constexpr int kMaxRows = 200;

  explicit DiskMapModel(QObject* parent = nullptr);
  DiskMapModel(DiskMapServices services, QObject* parent);
  ~DiskMapModel() override;

  // ---- published state
  QString folder() const { return QString::fromStdString(folder_); }
  const std::string& folderPath() const { return folder_; }
  void setFolder(const QString& folder);
  const Node& root() const { return root_; }
  bool hasRoot() const { return root_ != nullptr; }
  const Node& focus() const { return focus_; }
  // Shows `node`'s children (the page drills into a folder or goes up).
  void setFocus(Node node);
  bool scanning() const { return scanning_; }
  qint64 scanned() const { return scanned_; }
  const std::vector<Node>& collected() const { return collected_; }
  void setCollected(std::vector<Node> nodes);
  const FS::VolumeStats& stats() const { return stats_; }

  QObject* level() const;
  bool hasFocus() const { return focus_ != nullptr; }
  bool canGoUp() const { return focus_ && !focus_->parent.expired(); }
  QString focusPath() const;
  qint64 focusSize() const { return focus_ ? focus_->size : 0; }
  int collectedCount() const { return int(collected_.size()); }
  qint64 collectedSize() const;
  qint64 total() const { return stats_.total; }
  qint64 free() const { return stats_.free; }
  qint64 available() const { return stats_.available; }

  // ---- operations
  // Scans `folder` into a new tree; the collector is emptied. Nothing while a scan runs.
  Q_INVOKABLE void scan();
  // Moves the node's item to the Trash: true (the node leaves the tree, the
  // volume figures are read again) when it moved, false when nothing changed.
  // Refused (false) for a node without a location and for what movable() denies.
  QFuture<bool> trash(const Node& node);
  // Moves every collected node, one after another; then the moved ones leave the collector.
  QFuture<void> trashCollected();
  // Adds a node; a node already collected (itself or a folder above it) is
  // not added again, and collected nodes below it give way to it.
  void collect(const Node& node);
  // Takes that very node out of the collector.
  void uncollect(const Node& node);
  // Whether the node or a folder above it is in the collector.
  bool isCollected(const Node& node) const;
  // Whether the page may offer the node to be collected or moved: it has a
  // location, outside cloud-synced folders, and is neither the home folder,
  // the Trash, nor a folder holding a cloud-storage folder.
  bool movable(const Node& node) const;
  // Drops the focused level's children and the collected nodes whose items
  // are gone from the disk. Nothing while scanning or before a scan.
  void pruneMissing();
  // The same for the items at the paths of `missing`.
  void prune(const std::set<std::string>& missing);

  // ---- the page's side, by the ids of `level` (0 for the focus)
  Q_INVOKABLE void open(qint64 id);
  Q_INVOKABLE void goUp();
  Q_INVOKABLE void trash(qint64 id);
  Q_INVOKABLE void trashCollectedItems() { trashCollected(); }
  Q_INVOKABLE void collect(qint64 id);
  Q_INVOKABLE void uncollect(qint64 id);
  Q_INVOKABLE void clearCollector() { setCollected({}); }
  // The node's path, for the page to show it in the file manager; empty for an unknown id.
  Q_INVOKABLE QString pathOf(qint64 id) const;
  // What the preview shows of a node: path, url, name, size, and "kind":
  // "image" (the page shows it when Qt reads it), "text" (with `text`, the
  // first 64 KiB) or "item".
  Q_INVOKABLE QVariantMap preview(qint64 id) const;

  // The id of a node, handed out once per node and scan.
  qint64 idOf(const Node& node);
  // The node of an id; nothing once it was freed.
  Node node(qint64 id) const;

 signals:
  void folderChanged();
  void rootChanged();
  void scanningChanged();
  void scannedChanged();
  void focusChanged();
  void collectedChanged();
  void statsChanged();

 private:
  void prune(const std::function<bool(const std::string&)>& isGone);
  void setScanning(bool v);
  void setScanned(qint64 v);
  void setStats(const FS::VolumeStats& s);
  void setRoot(Node root);
  // Takes a node out of its parent's list and its size off every folder above.
  // False when it had no parent or was not among its children.
  bool detach(const Node& node);
  // Brings the level up to date with the focus's children by rows (nodes notify nobody).
  void refreshFocus();
  // Moves `node` to the Trash and calls `then` on this thread with whether it
  // moved, always from the event loop, never inside this call.
  void trash(const Node& node, std::function<void(bool)> then);
  void trashStep(std::vector<Node> nodes, size_t next, std::shared_ptr<std::vector<Node>> moved,
                 std::shared_ptr<QPromise<void>> done);
  void keep(QFuture<void> worker);

  DiskMapServices services_;
  std::string folder_;
  Node root_;
  Node focus_;
  bool scanning_ = false;
  qint64 scanned_ = 0;
  std::vector<Node> collected_;
  FS::VolumeStats stats_;
  DiskLevel* level_ = nullptr;  // a child of this model
  qint64 nextId_ = 1;
  std::unordered_map<qint64, std::weak_ptr<DiskNode>> byId_;
  std::unordered_map<const DiskNode*, qint64> ids_;
  std::vector<QFuture<void>> workers_;  // waited for on destruction
};
