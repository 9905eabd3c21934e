#include "VantoroKit/Core/FileIndex.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/VolumeId.h"
#include "Platform/Services/Background.h"
#include "VantoroKit/Core/Fnv.h"
#include "VantoroKit/Core/FolderWalk.h"
#include "VantoroKit/Core/IndexFile.h"
#include "VantoroKit/Core/IndexWalker.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace {

constexpr const char* kDataVolume = "/System/Volumes/Data";

// A file changed this close before the save may not show in the saved tree
// (file systems stamp times from a clock a tick behind): read it again.
constexpr double kChangedBeforeSave = 2.0;

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
FileIndex::Hook& hookSlot() {
  static FileIndex::Hook h;  // guarded by hookMutex()
  return h;
}

// The path actually listed for a root: the whole disk through its data volume where there is one.
std::string walkBaseOf(const std::string& rootPath) {
  std::error_code ec;
  if (rootPath == "/" && std::filesystem::exists(kDataVolume, ec)) return kDataVolume;
  return rootPath;
}

std::optional<std::string> stripFor(const std::string& rootPath, const std::string& walkBase) {
  if (walkBase == rootPath) return std::nullopt;
  return walkBase;
}

// What a reload's check compares each followed folder with: its files' count
// and allocated bytes as the cache file has them (count -1: not to check).
struct Stored {
  int32_t count = -1;
  int64_t bytes = 0;
};

struct Followed {
  ChangeWatcher::Baseline baseline;
  std::vector<Stored> stored;         // by number in baseline.dirs
  std::vector<std::string> unwalked;  // folders that could not be listed
};

// The folders a watcher follows (listed ones, under the walk base), the files
// recorded in them, and the folders never listed.
Followed baselineOf(const IndexTree& tree) {
  Followed out;
  ChangeWatcher::Baseline& b = out.baseline;
  // One pass gives every live record its place (followed, skipped or never
  // listed); the paths are then made on all workers, a depth at a time, each
  // from its parent's, in vectors that never grow afterwards.
  enum Kind : uint8_t { dead, followed, skipped, unwalked };
  const size_t n = tree.dirs.size();
  std::vector<Kind> kind(n, dead);
  std::vector<uint32_t> slot(n, 0);
  // The root is followed even when it could not be listed: it comes first.
  const bool rootAdded =
      n == 0 || !tree.dirs[0].alive || tree.dirs[0].flags.has(DirFlags::skipped) || !tree.dirs[0].walked;
  uint32_t counts[4] = {0, rootAdded ? 1u : 0u, 0, 0};
  std::vector<uint32_t> atDepth;                         // records per depth, then where each depth starts
  std::vector<std::pair<uint32_t, uint32_t>> withFiles;  // record, its number in b.dirs
  for (size_t i = 0; i < n; ++i) {
    const IndexedDir& d = tree.dirs[i];
    if (!d.alive) continue;
    kind[i] = d.flags.has(DirFlags::skipped) ? skipped : d.walked ? followed : unwalked;
    slot[i] = counts[kind[i]]++;
    if (kind[i] == followed && !d.files.empty()) withFiles.push_back({uint32_t(i), slot[i]});
    if (size_t(d.depth) >= atDepth.size()) atDepth.resize(size_t(d.depth) + 1, 0);
    ++atDepth[size_t(d.depth)];
  }
  b.dirs.resize(counts[followed]);
  b.skip.resize(counts[skipped]);
  out.unwalked.resize(counts[unwalked]);
  out.stored.resize(counts[followed]);
  if (rootAdded) b.dirs[0] = tree.walkBase;
  auto pathOf = [&](size_t i) -> std::string* {
    switch (kind[i]) {
      case followed:
        return &b.dirs[slot[i]];
      case skipped:
        return &b.skip[slot[i]];
      case unwalked:
        return &out.unwalked[slot[i]];
      default:
        return nullptr;
    }
  };
  std::vector<uint32_t> byDepth(n);
  {
    uint32_t at = 0;
    for (uint32_t& c : atDepth) at += std::exchange(c, at);
    for (size_t i = 0; i < n; ++i)
      if (kind[i] != dead) byDepth[atDepth[size_t(tree.dirs[i].depth)]++] = uint32_t(i);
  }
  static const std::string none;  // a live record under a dead one: not expected
  for (size_t depth = 0, from = 0; depth < atDepth.size(); from = atDepth[depth++]) {
    Parallel::forRanges(atDepth[depth] - from, 1024, [&](size_t begin, size_t end) {
      for (size_t k = from + begin; k < from + end; ++k) {
        const size_t i = byDepth[k];
        const IndexedDir& d = tree.dirs[i];
        std::string& p = *pathOf(i);
        if (i == 0) {
          p = tree.walkBase;
        } else {
          const std::string* parent = d.parent >= 0 ? pathOf(size_t(d.parent)) : nullptr;
          const std::string& up = parent ? *parent : none;
          p.reserve(up.size() + 1 + d.name.size());
          p = up;
          if (up != "/") p += '/';
          p += d.name;
        }
        if (kind[i] == followed) out.stored[slot[i]] = {d.count, d.bytes};
      }
    });
  }
  // The recorded files, copied on all workers, grouped by folder in order.
  std::vector<size_t> from(withFiles.size() + 1, 0);
  for (size_t k = 0; k < withFiles.size(); ++k) from[k + 1] = from[k] + tree.dirs[withFiles[k].first].files.size();
  b.files.resize(from.back());
  Parallel::forRanges(withFiles.size(), 256, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const auto& [record, number] = withFiles[k];
      size_t at = from[k];
      for (const IndexedFile& f : tree.dirs[record].files) b.files[at++] = {number, f.name, f.size, f.changed};
    }
  });
  return out;
}

// A copy of a large tree made on all workers.
IndexTree copyOf(const IndexTree& t) {
  IndexTree out;
  out.root = t.root;
  out.walkBase = t.walkBase;
  out.dirs.resize(t.dirs.size());
  Parallel::forRanges(t.dirs.size(), 4096, [&](size_t b, size_t e) {
    std::copy(t.dirs.begin() + ptrdiff_t(b), t.dirs.begin() + ptrdiff_t(e), out.dirs.begin() + ptrdiff_t(b));
  });
  return out;
}

// Set when the process ends: a check stops where it is.
std::atomic<bool> quitting{false};

}  // namespace

// One look at every file of a reloaded index. Shared by the index and the
// check's own threads, which outlive the kept index when it goes: the index
// cuts them off (under m) instead of waiting for a pass that runs at the
// lowest priority.
class FileIndex::Check {
 public:
  std::atomic<bool> stop{false};
  std::mutex m;
  FileIndex* index = nullptr;        // guarded by m; null once cut off
  ChangeWatcher* watcher = nullptr;  // guarded by m
  const Kept* kept = nullptr;        // which kept index this checks (compared, never followed)
  std::string key;
  double after = 0;  // seconds since 1970: a file changed later than this changed since the save
  std::vector<Stored> stored;
  std::vector<std::string> unwalked;

  bool stopped() const { return stop || quitting; }
  // REQUIRES: m held.
  void cutOff() {
    if (index) index->checkEnded();
    index = nullptr;
    watcher = nullptr;
  }
};

namespace {

// The folder walk of a check: every followed folder listed once, its files'
// sizes and change times compared with what was stored; nothing descended.
struct CheckWalk {
  struct Folder {
    uint32_t dir = 0;  // number in the watcher's baseline
  };
  struct Acc {
    int32_t count = 0;
    int64_t bytes = 0;
    double newest = 0;
  };
  const unsigned fileNeed = BulkDir::kFileSizes | BulkDir::kChangeTime;
  const unsigned dirNeed = 0;
  const std::vector<std::string>* paths = nullptr;  // by number in the baseline; empty: not checked
  const std::vector<Stored>* stored = nullptr;
  double after = 0;
  std::function<bool()> stopped;
  std::function<void(const std::string&)> changed;

  std::optional<int> open(Folder& f, uint64_t& device) {
    if (stopped()) return std::nullopt;
    device = 0;  // no subfolder is looked at
    return BulkDir::open((*paths)[f.dir].c_str());
  }
  std::vector<Folder> listed(Folder&, bool, std::vector<DirEntry>&, int64_t) { return {}; }
  void file(Acc& a, const BulkDir::Entry& e) {
    if (e.type != BulkDir::kRegular) return;
    ++a.count;
    a.bytes += e.allocated;
    a.newest = std::max(a.newest, e.changed);
  }
  void done(Folder& f, bool ok, std::vector<Acc>& slices) {
    if (stopped()) return;
    Acc all;
    for (const Acc& a : slices) {
      all.count += a.count;
      all.bytes += a.bytes;
      all.newest = std::max(all.newest, a.newest);
    }
    const Stored& was = (*stored)[f.dir];
    if (!ok || all.count != was.count || all.bytes != was.bytes || all.newest > after) changed((*paths)[f.dir]);
  }
};

}  // namespace

FileIndex::FileIndex(Options options) : options_(std::move(options)) {}

FileIndex::~FileIndex() {
  // Taken under the lock: a check publishing its findings holds it.
  std::map<std::string, std::unique_ptr<Kept>> gone;
  {
    std::lock_guard g(lock_);
    gone.swap(kept_);
  }
}

FileIndex::Kept::~Kept() {
  if (!check) return;
  check->stop = true;
  std::lock_guard g(check->m);
  check->cutOff();
}

void FileIndex::checkEnded() {
  std::lock_guard g(checksMutex_);
  if (--checks_ == 0) checksDone_.notify_all();
}

void FileIndex::setOnChecked(std::function<void(const CheckReport&)> hook) {
  std::lock_guard g(lock_);
  onChecked_ = std::move(hook);
}

void FileIndex::waitForChecks() {
  std::unique_lock lk(checksMutex_);
  checksDone_.wait(lk, [this] { return checks_ == 0; });
}

void FileIndex::runCheck(std::shared_ptr<Check> c) {
  auto end = [&c] {
    std::lock_guard g(c->m);
    c->cutOff();
  };
  // Changes made after a folder's watch are events; only what happened
  // before is looked for, so the look starts once every folder is watched.
  std::vector<std::string> paths;
  for (;;) {
    if (c->stopped()) return end();
    {
      std::lock_guard g(c->m);
      if (!c->watcher) return;
      if (c->watcher->following()) {
        const auto& dirs = c->watcher->baseline().dirs;
        paths.resize(dirs.size());
        for (size_t i = 0; i < dirs.size() && i < c->stored.size(); ++i)
          if (c->stored[i].count >= 0) paths[i] = dirs[i];
        c->watcher->releaseBaseline();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::atomic<size_t> found{0};
  auto changed = [&c, &found](const std::string& path) {
    std::lock_guard g(c->m);
    if (c->watcher) c->watcher->report(path);
    ++found;
  };
  CheckReport report;
  const auto started = std::chrono::steady_clock::now();
  const std::clock_t processor = std::clock();
  // The walk on a thread of its own: its priority cannot be raised again,
  // and publishing below takes the index's lock, which callers wait for.
  std::thread([&] {
    Background::lowestPriority();
    CheckWalk walk;
    walk.paths = &paths;
    walk.stored = &c->stored;
    walk.after = c->after;
    walk.stopped = [&c] { return c->stopped(); };
    walk.changed = changed;
    std::vector<CheckWalk::Folder> all;
    all.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
      if (!paths[i].empty()) all.push_back({uint32_t(i)});
    report.folders = all.size() + c->unwalked.size();
    FolderWalk::run(std::move(all), walk);
    // A folder that could not be listed may be readable now.
    for (const std::string& p : c->unwalked) {
      if (c->stopped()) break;
      int fd = BulkDir::open(p.c_str());
      if (fd >= 0) changed(p);
      BulkDir::close(fd);
    }
  }).join();
  paths = {};
  c->stored = {};
  c->unwalked = {};
  if (c->stopped()) return end();
  report.changed = found;
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report.processorSeconds = double(std::clock() - processor) / CLOCKS_PER_SEC;

  // Publish: the folders found go through the index like events, and the
  // cache file is rewritten. The lock is only tried: whoever holds it may be
  // dropping this index and cutting this check off.
  for (;;) {
    {
      std::lock_guard g(c->m);
      FileIndex* index = c->index;
      if (!index) return;
      if (index->lock_.try_lock()) {
        std::lock_guard held(index->lock_, std::adopt_lock);
        auto it = index->kept_.find(c->key);
        if (it != index->kept_.end() && it->second.get() == c->kept) {
          Kept& kk = *it->second;
          kk.checking = false;
          // Written even when a request took the changes meanwhile: the file's time moves on.
          if (found && !index->refresh(c->key, kk, nullptr, true))
            kk.watcher->reportLost();  // the next request rebuilds
          if (index->onChecked_) index->onChecked_(report);
        }
        c->cutOff();
        if (it != index->kept_.end() && it->second.get() == c->kept) it->second->check.reset();
        return;
      }
    }
    if (c->stopped()) return end();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FileIndex& FileIndex::shared() {
  static FileIndex* instance = new FileIndex;  // lives for the whole process
  return *instance;
}

void FileIndex::setOnTree(Hook hook) {
  std::lock_guard g(hookMutex());
  hookSlot() = std::move(hook);
}

FileIndex::Hook FileIndex::onTree() {
  std::lock_guard g(hookMutex());
  return hookSlot();
}

std::string FileIndex::cacheDir() { return Paths::ownCaches() + "/Index"; }

std::string FileIndex::realPath(const std::string& path) {
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string out(resolved);
    std::free(resolved);
    return out;
  }
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    std::error_code ec;
    abs = std::filesystem::current_path(ec).string() + "/" + abs;
  }
  std::vector<std::string_view> parts;
  std::string_view rest(abs);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

std::string FileIndex::key(const std::string& root, bool includeCloud) {
  return realPath(root) + (includeCloud ? "|cloud" : "");
}

std::string FileIndex::fileName(std::string_view key) { return lowerHex(fnv1a64(key)) + ".index"; }

std::string FileIndex::file(const std::string& key) const {
  return (options_.cacheDir.empty() ? cacheDir() : options_.cacheDir) + "/" + fileName(key);
}

std::optional<std::string> FileIndex::deviceUUID(const std::string& path) { return VolumeId::of(path); }

IndexTree FileIndex::tree(const std::string& root, bool includeCloud, ScanCounter* counter) {
  IndexTree t = makeTree(root, includeCloud, counter);
  if (Hook hook = onTree()) {
    auto copy = std::make_shared<const IndexTree>(copyOf(t));
    Background::run([hook = std::move(hook), copy, includeCloud] { hook(*copy, includeCloud); });
  }
  return t;
}

IndexTree FileIndex::makeTree(const std::string& root, bool includeCloud, ScanCounter* counter) {
  std::lock_guard g(lock_);
  const std::string rootPath = realPath(root);
  const std::string k = rootPath + (includeCloud ? "|cloud" : "");

  auto it = kept_.find(k);
  if (it == kept_.end()) {
    std::unique_ptr<Kept> loaded = load(k, rootPath, includeCloud);
    if (!loaded) return build(k, rootPath, includeCloud, counter);
    it = kept_.emplace(k, std::move(loaded)).first;
  }
  // One index in memory: the others go, and their watchers stop.
  for (auto o = kept_.begin(); o != kept_.end();) o = o->first == k ? std::next(o) : kept_.erase(o);

  Kept& kk = *it->second;
  if (counter) counter->begin("Checking for changes", 0, 0);
  if (!refresh(k, kk, counter)) {
    kept_.erase(it);
    return build(k, rootPath, includeCloud, counter);
  }
  kk.used = std::chrono::system_clock::now();
  if (kk.answer) {
    IndexTree t = std::move(*kk.answer);
    kk.answer.reset();
    return t;
  }
  return copyOf(kk.tree);
}

bool FileIndex::refresh(const std::string& key, Kept& kk, ScanCounter* counter, bool write) {
  ChangeWatcher::Changes c = kk.watcher->take();
  if (c.rebuild) return false;
  IndexWalker walker(std::move(kk.tree), kk.includeCloud, counter);
  walker.apply(c.changes);
  kk.tree = std::move(walker.tree);
  if (!c.changes.empty()) kk.answer.reset();
  if (write || !c.changes.empty()) save(key, kk);
  return true;
}

IndexTree FileIndex::build(const std::string& key, const std::string& rootPath, bool includeCloud,
                           ScanCounter* counter) {
  const std::string walkBase = walkBaseOf(rootPath);
  // A real walk is under way: a check would only compete with it for the disk.
  for (auto& [other, kk] : kept_)
    if (kk->check) kk->check->stop = true;
  // Read before walking, so no change made during the walk is missed.
  const uint64_t since = ChangeWatcher::now();
  auto now = [this] { return options_.clock ? options_.clock() : std::chrono::steady_clock::now(); };
  const auto start = now();

  IndexTree t;
  t.root = rootPath;
  t.walkBase = walkBase;
  t.dirs.emplace_back();  // the root record: parent -1, no name, depth 0, not walked yet
  IndexWalker walker(std::move(t), includeCloud, counter);
  walker.run({0});
  const std::chrono::duration<double> took = now() - start;
  // A quick tree is cheaper to walk again than to follow.
  if (took.count() < options_.keepAfter) return std::move(walker.tree);

  auto watcher =
      ChangeWatcher::start(walkBase, since, stripFor(rootPath, walkBase), std::move(baselineOf(walker.tree).baseline));
  if (!watcher) return std::move(walker.tree);

  auto k = std::make_unique<Kept>();
  k->tree = std::move(walker.tree);
  k->watcher = std::move(watcher);
  k->includeCloud = includeCloud;
  k->used = std::chrono::system_clock::now();
  Kept& stored = *(kept_[key] = std::move(k));
  // Evict the least recently used other tree; never the one just stored, even
  // when the clock was set back since the others were used.
  auto oldest = kept_.end();
  for (auto o = kept_.begin(); o != kept_.end(); ++o)
    if (o->second.get() != &stored && (oldest == kept_.end() || o->second->used < oldest->second->used)) oldest = o;
  if (oldest != kept_.end()) kept_.erase(oldest);
  save(key, stored);
  return copyOf(stored.tree);
}

std::unique_ptr<FileIndex::Kept> FileIndex::load(const std::string& key, const std::string& rootPath,
                                                 bool includeCloud) {
  const std::string path = file(key);
  Files::ReadResult bytes = Files::readAll(path);
  if (bytes.error != 0) return nullptr;
  const std::string walkBase = walkBaseOf(rootPath);
  IndexFile::Decoded d = IndexFile::decode(bytes.data, rootPath, includeCloud, walkBase, deviceUUID);
  std::error_code ec;
  if (d.outcome == IndexFile::Outcome::foreign) return nullptr;
  if (d.outcome == IndexFile::Outcome::discard) {
    std::filesystem::remove(path, ec);
    return nullptr;
  }
  // The folders get their watches in the background: a reload must not wait
  // for tens of thousands of them. Only the look at their times is waited for.
  Followed followed = baselineOf(d.tree);
  // The answer's copy is made while the times are looked at (the kernel's
  // work); it serves the first request when that look found nothing.
  std::optional<IndexTree> answer;
  std::thread copier;
  try {
    copier = std::thread([&answer, &d] { answer = copyOf(d.tree); });
  } catch (const std::system_error&) {
  }
  auto watcher = ChangeWatcher::start(d.tree.walkBase, d.lastEvent, stripFor(rootPath, d.tree.walkBase),
                                      std::move(followed.baseline), ChangeWatcher::Watch::background);
  if (copier.joinable()) copier.join();
  if (!watcher) {
    std::filesystem::remove(path, ec);
    return nullptr;
  }
  auto k = std::make_unique<Kept>();
  k->tree = std::move(d.tree);
  k->answer = std::move(answer);
  k->watcher = std::move(watcher);
  k->includeCloud = includeCloud;
  k->used = std::chrono::system_clock::now();

  // A file changed in place while nothing ran leaves its folder's times as
  // they were: only a look at every file finds it.
  auto c = std::make_shared<Check>();
  c->index = this;
  c->watcher = k->watcher.get();
  c->kept = k.get();
  c->key = key;
  c->after = double(d.lastEvent) / 1e9 - kChangedBeforeSave;
  c->stored = std::move(followed.stored);
  c->unwalked = std::move(followed.unwalked);
  {
    std::lock_guard g(checksMutex_);
    ++checks_;
  }
  static const bool atQuit = (std::atexit([] { quitting = true; }), true);
  (void)atQuit;
  try {
    std::thread(runCheck, c).detach();
  } catch (const std::system_error&) {
    std::lock_guard g(c->m);
    c->cutOff();
    return k;
  }
  k->checking = true;
  k->loadedEvent = d.lastEvent;
  k->check = std::move(c);
  return k;
}

void FileIndex::save(const std::string& key, const Kept& kept) {
  auto tree = std::make_shared<const IndexTree>(copyOf(kept.tree));
  uint64_t lastEvent = kept.watcher->lastEvent();
  if (kept.checking) lastEvent = std::min(lastEvent, kept.loadedEvent);
  const bool includeCloud = kept.includeCloud;
  const std::string path = file(key);
  const std::string dir = path.substr(0, path.rfind('/'));
  Background::run([tree, lastEvent, includeCloud, path, dir] {
    std::optional<std::string> volume = deviceUUID(tree->walkBase);
    if (!volume) return;  // a cache file must name its volume
    std::string bytes = IndexFile::encode(*tree, lastEvent, *volume, includeCloud);
    Paths::makePrivateFolder(dir);
    // The tree names files of private folders: the cache is the owner's alone.
    AtomicFile::write(path, bytes, 0600);
  });
}

void FileIndex::forget(const std::string& root, bool includeCloud, bool onDisk) {
  std::lock_guard g(lock_);
  const std::string k = key(root, includeCloud);
  kept_.erase(k);
  if (onDisk) {
    std::error_code ec;
    std::filesystem::remove(file(k), ec);
  }
}

bool FileIndex::isKept(const std::string& root, bool includeCloud) {
  std::lock_guard g(lock_);
  return kept_.count(key(root, includeCloud)) > 0;
}
