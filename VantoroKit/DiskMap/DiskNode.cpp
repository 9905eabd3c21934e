#include "VantoroKit/DiskMap/DiskNode.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace {

void sortLargestFirst(std::vector<std::shared_ptr<DiskNode>>& nodes) {
  std::stable_sort(
      nodes.begin(), nodes.end(),
      [](const std::shared_ptr<DiskNode>& a, const std::shared_ptr<DiskNode>& b) { return a->size > b->size; });
}

// The progress poller's state, shared with its thread so that nothing it
// touches goes away under it.
struct Poll {
  std::mutex mutex;
  std::condition_variable wake;
  bool running = true;  // guarded by mutex
  ScanCounter counter;
  std::function<void(int64_t)> progress;
};

void poll(const std::shared_ptr<Poll>& p) {
  std::unique_lock lock(p->mutex);
  while (p->running) {
    lock.unlock();
    if (p->progress) p->progress(p->counter.snapshot().bytes);
    lock.lock();
    p->wake.wait_for(lock, std::chrono::milliseconds(300), [&] { return !p->running; });
  }
}

}  // namespace

std::string DiskNode::rootName(const std::string& url) {
  const std::string p = FS::standardized(url);
  if (p == "/") return p;
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

DiskNode::DiskNode(std::string name, const std::string& url, const std::shared_ptr<DiskNode>& parent)
    : name(std::move(name)), parent(parent), isRoot_(parent == nullptr) {
  if (isRoot_) rootURL_ = url;
}

std::shared_ptr<DiskNode> DiskNode::build(const std::string& root, int maxDepth,
                                          std::function<void(int64_t)> progress) {
  return build(root, maxDepth, std::move(progress), FileIndex::shared());
}

std::shared_ptr<DiskNode> DiskNode::build(const std::string& root, int maxDepth, std::function<void(int64_t)> progress,
                                          FileIndex& index) {
  auto top = std::make_shared<DiskNode>(rootName(root), root, nullptr);

  auto p = std::make_shared<Poll>();
  p->progress = std::move(progress);
  std::thread poller(poll, p);
  // Cloud-synced folders are walked and counted like any other.
  const IndexTree tree = index.tree(root, true, &p->counter);
  {
    std::lock_guard lock(p->mutex);
    p->running = false;
  }
  p->wake.notify_all();
  poller.join();

  // The index always answers the root's record, but an empty tree must not be read past its end.
  if (tree.dirs.empty()) return top;
  const std::vector<int64_t> totals = tree.totals();
  top->size = totals[0];

  // Each record's node, so a record finds its parent's node at once.
  std::vector<std::shared_ptr<DiskNode>> nodes(tree.dirs.size());
  nodes[0] = top;
  for (size_t i = 0; i < tree.dirs.size(); ++i) {
    const IndexedDir& dir = tree.dirs[i];
    if (i > 0) {
      if (dir.depth > maxDepth || !dir.alive) continue;
      if (totals[i] <= 0) continue;
      if (dir.parent < 0 || size_t(dir.parent) >= i || !nodes[size_t(dir.parent)]) continue;
      const std::shared_ptr<DiskNode>& up = nodes[size_t(dir.parent)];
      auto node = std::make_shared<DiskNode>(dir.name, std::string(), up);
      node->size = totals[i];
      up->sorted.push_back(node);
      nodes[i] = std::move(node);
    }
    if (!nodes[i] || dir.depth >= maxDepth) continue;
    const std::shared_ptr<DiskNode>& folder = nodes[i];
    for (const IndexedFile& f : dir.files) {
      if (f.allocated <= 0) continue;
      auto file = std::make_shared<DiskNode>(f.name, std::string(), folder);
      file->size = f.allocated;
      folder->sorted.push_back(std::move(file));
    }
  }
  top->settle();
  return top;
}

std::optional<std::string> DiskNode::url() const {
  if (isRoot_) return rootURL_;
  std::vector<const DiskNode*> chain;
  std::vector<std::shared_ptr<const DiskNode>> held;  // keeps each parent alive while it is read
  const DiskNode* node = this;
  while (!node->isRoot_) {
    if (node->detached_) return std::nullopt;
    chain.push_back(node);
    auto up = node->parent.lock();
    if (!up) return std::nullopt;
    node = up.get();
    held.push_back(std::move(up));
  }
  std::string path = node->rootURL_;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (path.empty() || path.back() != '/') path += '/';
    path += (*it)->name;
  }
  return path;
}

bool DiskNode::remove(const std::shared_ptr<DiskNode>& child) {
  auto it = std::find(sorted.begin(), sorted.end(), child);
  if (it == sorted.end()) return false;
  sorted.erase(it);
  return true;
}

void DiskNode::settle() {
  std::vector<DiskNode*> work{this};
  while (!work.empty()) {
    DiskNode* node = work.back();
    work.pop_back();
    sortLargestFirst(node->sorted);
    for (const auto& child : node->sorted) work.push_back(child.get());
  }
}

void DiskNode::resort() { sortLargestFirst(sorted); }
