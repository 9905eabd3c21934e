#include "VantoroKit/Core/IndexWalker.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Packages.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/SimilarPhotos/SimilarScanner.h"

namespace {

constexpr uint32_t kHiddenFlag = 0x8000;
constexpr int64_t kLargeFile = 100'000;
constexpr int64_t kSmallestPhoto = 20'001;

std::string child(const std::string& dir, const std::string& name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p = dir;
  if (p != "/") p += '/';
  p += name;
  return p;
}

bool hiddenName(const std::string& name, uint32_t flags) {
  return (!name.empty() && name[0] == '.') || (flags & kHiddenFlag);
}

}  // namespace

IndexWalker::IndexWalker(IndexTree t, bool includeCloud, ScanCounter* counter)
    : tree(std::move(t)),
      includeCloud_(includeCloud),
      counter_(counter),
      fda_(FS::hasFullDiskAccess()),
      wholeDisk_(tree.root == "/") {}

bool IndexWalker::records(const std::string& name, int64_t size, int64_t allocated) {
  if (size >= kLargeFile || allocated >= kLargeFile) return true;
  if (size < kSmallestPhoto) return false;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  if (ext.size() > 4) return false;  // longer than every image extension
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return SimilarScanner::extensions.count(ext) > 0;
}

void IndexWalker::run(const std::vector<int32_t>& indexes) {
  Parallel::drain(indexes, [this](int32_t i) { return process(i); });
}

std::vector<int32_t> IndexWalker::process(int32_t index) {
  std::string listPath, displayPath;
  IndexedDir self;  // the record without its files and children
  std::unordered_set<std::string> known;
  {
    std::lock_guard g(lock_);
    const IndexedDir& d = tree.dirs[size_t(index)];
    if (!d.alive) return {};  // killed by its parent's listing meanwhile
    listPath = tree.listPath(index);
    displayPath = tree.path(index);
    self.parent = d.parent;
    self.name = d.name;
    self.depth = d.depth;
    self.flags = d.flags;
    known.reserve(d.children.size());
    for (int32_t c : d.children) known.insert(tree.dirs[size_t(c)].name);
  }

  struct Sub {
    std::string name;
    DirFlags flags;
  };
  std::vector<Sub> subs;
  std::vector<IndexedFile> files;
  int64_t bytes = 0;
  int32_t count = 0;
  std::vector<DirEntry> fresh;  // subdirectories not known yet, for their flags
  bool walked = FastDir::list(listPath, [&](const DirEntry& e) {
    if (e.type == FastDir::kDirectory) {
      subs.push_back({e.name, {}});
      if (!known.count(e.name)) fresh.push_back(e);
    } else if (e.type == FastDir::kFile) {
      ++count;
      bytes += e.allocated;
      if (records(e.name, e.size, e.allocated)) {
        files.push_back(IndexedFile{e.name, e.size, e.allocated, e.fileID, e.created, e.modified,
                                    e.changed, hiddenName(e.name, e.flags)});
      }
    }
  });
  if (counter_) counter_->add(int64_t(subs.size()) + count, bytes);

  // Flags only for folders seen for the first time; the others keep theirs.
  std::unordered_map<std::string, DirFlags> freshFlags;
  for (const DirEntry& e : fresh) freshFlags[e.name] = flagsOf(e, self, listPath, displayPath);

  std::vector<int32_t> next;
  std::lock_guard g(lock_);
  if (!tree.dirs[size_t(index)].alive) return {};
  // Room for every new record first: no record moves while its name is viewed below.
  const size_t need = tree.dirs.size() + subs.size();
  if (tree.dirs.capacity() < need) tree.dirs.reserve(std::max(need, 2 * tree.dirs.capacity()));
  IndexedDir& d0 = tree.dirs[size_t(index)];
  d0.files = std::move(files);
  d0.bytes = bytes;
  d0.count = count;
  d0.walked = walked;

  std::unordered_map<std::string_view, int32_t> byName;
  byName.reserve(d0.children.size());
  for (int32_t c : d0.children) byName.emplace(tree.dirs[size_t(c)].name, c);
  std::vector<int32_t> kept;
  kept.reserve(subs.size());
  for (Sub& s : subs) {
    auto it = byName.find(s.name);
    if (it != byName.end()) {
      kept.push_back(it->second);
      byName.erase(it);
      continue;
    }
    IndexedDir n;
    n.parent = index;
    n.depth = int16_t(d0.depth + 1);
    n.flags = freshFlags[s.name];
    n.name = std::move(s.name);
    int32_t ni = int32_t(tree.dirs.size());
    bool skipped = n.flags.has(DirFlags::skipped);
    tree.dirs.push_back(std::move(n));
    kept.push_back(ni);
    if (!skipped) next.push_back(ni);
  }
  for (auto& [name, c] : byName) tree.kill(c);  // folders that disappeared
  d0.children = std::move(kept);
  return next;
}

DirFlags IndexWalker::flagsOf(const DirEntry& e, const IndexedDir& parent, const std::string& listPath,
                              const std::string& displayPath) const {
  DirFlags f = parent.flags;
  f.remove(DirFlags::skipped);
  if (hiddenName(e.name, e.flags)) f.add(DirFlags::hidden);
  if (e.mountPoint) f.add(DirFlags::skipped);
  const std::string display = child(displayPath, e.name);
  const std::string list = child(listPath, e.name);
  if (wholeDisk_ && FS::wholeDiskSkips().count(display)) f.add(DirFlags::skipped);
  if (parent.depth <= 3) {
    if (FS::isCloudSynced(display) || FS::isUbiquitous(list)) {
      f.add(DirFlags::cloud);
      if (!includeCloud_) f.add(DirFlags::skipped);
    }
    if (!fda_ && (e.name == "Containers" || e.name == "Group Containers") && parent.name == "Library")
      f.add(DirFlags::skipped);
  }
  if (!f.has(DirFlags::package) && e.name.find('.', 1) != std::string::npos && Packages::isPackage(list))
    f.add(DirFlags::package);
  return f;
}

void IndexWalker::apply(const std::unordered_map<std::string, bool>& changes) {
  std::set<int32_t> relist, rescan;
  for (const auto& [path, deep] : changes) {
    auto found = tree.find(path);
    if (!found) continue;
    const IndexedDir& d = tree.dirs[size_t(found->index)];
    if (!d.alive || d.flags.has(DirFlags::skipped)) continue;
    if (found->exact && deep) rescan.insert(found->index);
    else relist.insert(found->index);
  }
  for (int32_t i : rescan) {
    // Copy first: kill() does not touch this record's own list.
    std::vector<int32_t> children = tree.dirs[size_t(i)].children;
    for (int32_t c : children) tree.kill(c);
    tree.dirs[size_t(i)].children.clear();
  }
  relist.insert(rescan.begin(), rescan.end());
  // A record killed above by a rescan of its ancestor is discarded by process().
  run(std::vector<int32_t>(relist.begin(), relist.end()));
}
