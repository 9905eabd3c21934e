#include "VantoroKit/Core/Trash.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "Platform/Files/Trash.h"
#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace FS {
namespace {

std::string lastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops every path that lies inside another path of the list; keeps the order.
std::vector<std::string> uncovered(const std::vector<std::string>& paths) {
  std::unordered_set<std::string> all;
  for (const auto& p : paths) all.insert(standardized(p));
  std::vector<std::string> kept;
  for (const auto& p : paths) {
    std::string s = standardized(p);
    bool covered = false;
    for (size_t slash = s.rfind('/'); !covered && slash != std::string::npos && slash > 0;
         slash = s.rfind('/', slash - 1)) {
      covered = all.count(s.substr(0, slash)) > 0;
    }
    if (!covered) kept.push_back(p);
  }
  return kept;
}

}  // namespace

namespace {

std::atomic<int> movesUnderWay{0};
std::atomic<bool> movesBegun{false};

}  // namespace

MoveInProgress::MoveInProgress() {
  movesBegun = true;
  ++movesUnderWay;
}

MoveInProgress::~MoveInProgress() { --movesUnderWay; }

int MoveInProgress::count() { return movesUnderWay; }

bool MoveInProgress::anyBegun() { return movesBegun; }

TrashResult trash(const std::vector<std::string>& paths, const std::unordered_map<std::string, int64_t>& sizes,
                  History& history) {
  MoveInProgress underWay;
  std::vector<std::string> kept = uncovered(paths);
  ScanCounter* counter = ScanCounter::current();

  std::mutex lock;
  TrashResult result;                // guarded by lock
  std::vector<History::Move> moves;  // guarded by lock

  std::vector<size_t> work(kept.size());
  for (size_t i = 0; i < work.size(); ++i) work[i] = kept.size() - 1 - i;  // a stack: first item first
  Parallel::drain(std::move(work), [&](size_t i) {
    const std::string& path = kept[i];
    if ((isCloudSynced(path) || isUbiquitous(path)) && !unsyncedCacheNames().count(lastComponent(path))) {
      std::lock_guard g(lock);
      result.failed.push_back(path);
      return std::vector<size_t>{};
    }
    int64_t size;
    if (auto known = sizes.find(path); known != sizes.end()) {
      size = known->second;
    } else {
      // Workers see no binding of their own: hand the caller's counter on.
      ScanCounter::Binding bind(counter);
      size = FS::size(path);
    }
    Trash::Moved moved = Trash::moveToTrash(path);
    std::lock_guard g(lock);
    if (moved.ok()) {
      result.freed = checkedAdd(result.freed, size);
      moves.push_back({path, moved.trashed, size});
    } else {
      result.failed.push_back(path);
    }
    return std::vector<size_t>{};
  });

  history.record(moves, std::chrono::system_clock::now());
  NotificationCenter::post(kVantoroDidClean);
  return result;
}

TrashResult trash(const std::vector<FileItem>& items, History& history) {
  std::vector<std::string> paths;
  std::unordered_map<std::string, int64_t> sizes;
  paths.reserve(items.size());
  for (const auto& item : items) {
    paths.push_back(item.url);
    sizes.emplace(item.url, item.size);  // the first record's size stays
  }
  return trash(paths, sizes, history);
}

}  // namespace FS
