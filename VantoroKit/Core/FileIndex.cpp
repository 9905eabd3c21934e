#include "VantoroKit/Core/FileIndex.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Platform/Background.h"
#include "Platform/FileLock.h"
#include "Platform/Files.h"
#include "Platform/Paths.h"
#include "Platform/VolumeId.h"
#include "VantoroKit/Core/IndexFile.h"
#include "VantoroKit/Core/IndexWalker.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace {

constexpr const char* kDataVolume = "/System/Volumes/Data";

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

// The folders a watcher follows (listed ones, under the walk base), the files
// recorded in them, and the folders never listed.
ChangeWatcher::Baseline baselineOf(const IndexTree& tree) {
  ChangeWatcher::Baseline b;
  // Each path is made once, moved to where it belongs, and read from there
  // by the children; no vector it sits in may grow past what is reserved.
  size_t skipped = 0, other = 0, files = 0;
  for (const IndexedDir& d : tree.dirs) {
    if (!d.alive) continue;
    if (d.flags.has(DirFlags::skipped)) ++skipped;
    else if (!d.walked) ++other;
    else files += d.files.size();
  }
  b.dirs.reserve(tree.dirs.size() + 1);
  b.skip.reserve(skipped);
  b.files.reserve(files);
  std::vector<std::string> unwalked;
  unwalked.reserve(other);
  std::vector<const std::string*> path(tree.dirs.size(), nullptr);
  for (size_t i = 0; i < tree.dirs.size(); ++i) {
    const IndexedDir& d = tree.dirs[i];
    if (!d.alive) continue;
    std::string p;
    if (i == 0) {
      p = tree.walkBase;
    } else {
      static const std::string none;  // a live record under a dead one: not expected
      const std::string& up = path[size_t(d.parent)] ? *path[size_t(d.parent)] : none;
      p.reserve(up.size() + 1 + d.name.size());
      p = up;
      if (up != "/") p += '/';
      p += d.name;
    }
    if (d.flags.has(DirFlags::skipped)) {
      path[i] = &b.skip.emplace_back(std::move(p));
      continue;
    }
    if (!d.walked) {
      path[i] = &unwalked.emplace_back(std::move(p));
      continue;
    }
    const uint32_t number = uint32_t(b.dirs.size());
    path[i] = &b.dirs.emplace_back(std::move(p));
    for (const IndexedFile& f : d.files) b.files.push_back({number, f.name, f.size, f.changed});
  }
  if (b.dirs.empty() || b.dirs[0] != tree.walkBase) b.dirs.insert(b.dirs.begin(), tree.walkBase);
  return b;
}

}  // namespace

FileIndex::FileIndex(Options options) : options_(std::move(options)) {}

FileIndex::~FileIndex() = default;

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

std::string FileIndex::cacheDir() { return Paths::caches() + "/Vantoro/Index"; }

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

std::string FileIndex::fileName(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h));
  return std::string(hex) + ".index";
}

std::string FileIndex::file(const std::string& key) const {
  return (options_.cacheDir.empty() ? cacheDir() : options_.cacheDir) + "/" + fileName(key);
}

std::optional<std::string> FileIndex::deviceUUID(const std::string& path) { return VolumeId::of(path); }

IndexTree FileIndex::tree(const std::string& root, bool includeCloud, ScanCounter* counter) {
  IndexTree t = makeTree(root, includeCloud, counter);
  if (Hook hook = onTree()) {
    auto copy = std::make_shared<const IndexTree>(t);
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
  ChangeWatcher::Changes c = kk.watcher->take();
  if (c.rebuild) {
    kept_.erase(it);
    return build(k, rootPath, includeCloud, counter);
  }
  IndexWalker walker(std::move(kk.tree), includeCloud, counter);
  walker.apply(c.changes);
  kk.tree = std::move(walker.tree);
  kk.used = std::chrono::system_clock::now();
  if (!c.changes.empty()) save(k, kk);
  return kk.tree;
}

IndexTree FileIndex::build(const std::string& key, const std::string& rootPath, bool includeCloud,
                           ScanCounter* counter) {
  const std::string walkBase = walkBaseOf(rootPath);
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

  auto watcher = ChangeWatcher::start(walkBase, since, stripFor(rootPath, walkBase), baselineOf(walker.tree));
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
    if (o->second.get() != &stored && (oldest == kept_.end() || o->second->used < oldest->second->used))
      oldest = o;
  if (oldest != kept_.end()) kept_.erase(oldest);
  save(key, stored);
  return stored.tree;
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
  auto watcher = ChangeWatcher::start(d.tree.walkBase, d.lastEvent, stripFor(rootPath, d.tree.walkBase),
                                      baselineOf(d.tree), ChangeWatcher::Watch::background);
  if (!watcher) {
    std::filesystem::remove(path, ec);
    return nullptr;
  }
  auto k = std::make_unique<Kept>();
  k->tree = std::move(d.tree);
  k->watcher = std::move(watcher);
  k->includeCloud = includeCloud;
  k->used = std::chrono::system_clock::now();
  return k;
}

void FileIndex::save(const std::string& key, const Kept& kept) {
  auto tree = std::make_shared<const IndexTree>(kept.tree);
  const uint64_t lastEvent = kept.watcher->lastEvent();
  const bool includeCloud = kept.includeCloud;
  const std::string path = file(key);
  const std::string dir = path.substr(0, path.rfind('/'));
  Background::run([tree, lastEvent, includeCloud, path, dir] {
    std::optional<std::string> volume = deviceUUID(tree->walkBase);
    if (!volume) return;  // a cache file must name its volume
    std::string bytes = IndexFile::encode(*tree, lastEvent, *volume, includeCloud);
    Files::makeFolders(dir);
    AtomicFile::write(path, bytes);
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
