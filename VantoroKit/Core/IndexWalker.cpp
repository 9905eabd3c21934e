/*
 * Fills and refreshes an index tree by walking folders with several workers. For each folder,
 * `open` copies what the worker needs from its record, `listed` merges the subfolder names and
 * returns the new ones to walk, `file` gathers totals, and `done` stores them. The tree is shared,
 * so the visitor touches it only under `lock_`, while directory opening and flag lookups happen
 * outside it. `apply` maps changed paths to records and hands them to `run`.
 */
#include "VantoroKit/Core/IndexWalker.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Files/Packages.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/FolderWalk.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/PhotoFiles.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace {

constexpr uint32_t kHiddenFlag = 0x8000;
constexpr int64_t kLargeFile = 100'000;

std::string child(const std::string& dir, const std::string& name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p = dir;
  if (p != "/") p += '/';
  p += name;
  return p;
}

// Callers without file flags pass 0, which leaves only the leading dot to decide.
bool hiddenName(std::string_view name, uint32_t flags) {
  return (!name.empty() && name[0] == '.') || (flags & kHiddenFlag);
}

}  // namespace

// `t` is moved from, so wholeDisk_ reads the member `tree`. That needs `tree` to be declared
// before wholeDisk_ in the class, as members are initialised in declaration order.
IndexWalker::IndexWalker(IndexTree t, bool includeCloud, ScanCounter* counter)
    : tree(std::move(t)),
      includeCloud_(includeCloud),
      counter_(counter),
      fda_(FS::hasFullDiskAccess()),
      wholeDisk_(tree.root == "/") {}

// Either size is enough: a sparse file can be large in length yet small on disk. Below 100,000 on
// both counts, only photo candidates are kept.
bool IndexWalker::records(std::string_view name, int64_t size, int64_t allocated) {
  if (size >= kLargeFile || allocated >= kLargeFile) return true;
  return PhotoFiles::isCandidate(name, size);
}

// One walker's visitor of the folder walk: a folder is a record's number;
// its names merge into the record's children as soon as they are read, its
// files once all their status calls are made.
struct IndexWalker::Visit {
  // Only the number is set when a folder is queued; `open` fills in the rest.
  struct Folder {
    int32_t index = 0;
    std::string listPath, displayPath;
    IndexedDir self;                        // the record without its files and children
    std::unordered_set<std::string> known;  // names of its current children
  };
  // `file` adds to one of these without a lock, and `done` joins the slices into one result.
  struct Acc {
    int32_t count = 0;
    int64_t bytes = 0;
    std::vector<IndexedFile> files;
  };
  const unsigned fileNeed = BulkDir::kAllAttributes;
  const unsigned dirNeed = BulkDir::kAllAttributes;
  IndexWalker& w;

  // Nothing is returned for a dead record, while a negative descriptor means the folder could not
  // be opened. The fields are copied because another worker may grow `dirs` and move the records
  // once the lock is released.
  std::optional<int> open(Folder& f, uint64_t& device) {
    {
      std::lock_guard g(w.lock_);
      const IndexedDir& d = w.tree.dirs[size_t(f.index)];
      if (!d.alive) return std::nullopt;  // killed by its parent's listing meanwhile
      f.listPath = w.tree.listPath(f.index);
      f.displayPath = w.tree.path(f.index);
      f.self.parent = d.parent;
      f.self.name = d.name;
      f.self.depth = d.depth;
      f.self.flags = d.flags;
      f.known.reserve(d.children.size());
      for (int32_t c : d.children) f.known.insert(w.tree.dirs[size_t(c)].name);
    }
    int fd = BulkDir::open(f.listPath.c_str());
    device = fd >= 0 ? BulkDir::device(fd) : 0;
    return fd;
  }

  // The flags are worked out before locking, from the copies made by `open`, since they may need
  // the disk. Only new, unskipped subfolders are returned, so relisting a known folder does not
  // walk its known children again.
  std::vector<Folder> listed(Folder& f, bool, std::vector<DirEntry>& subs, int64_t) {
    if (w.counter_) w.counter_->add(int64_t(subs.size()), 0);
    // Flags only for folders seen for the first time; the others keep theirs.
    std::unordered_map<std::string, DirFlags> freshFlags;
    for (const DirEntry& e : subs)
      if (!f.known.count(e.name)) freshFlags[e.name] = w.flagsOf(e, f.self, f.listPath, f.displayPath);

    std::vector<Folder> next;
    std::lock_guard g(w.lock_);
    IndexTree& tree = w.tree;
    // Checked again, as an ancestor's listing may have killed this record after `open` let go of
    // the lock.
    if (!tree.dirs[size_t(f.index)].alive) return next;
    // Room for every new record first: no record moves while its name is viewed below.
    const size_t need = tree.dirs.size() + subs.size();
    // At least doubles when it grows, so that many small folders do not each move the whole array.
    // With capacity 1000 and 1001 needed, it reserves 2000.
    if (tree.dirs.capacity() < need) tree.dirs.reserve(std::max(need, 2 * tree.dirs.capacity()));
    IndexedDir& d0 = tree.dirs[size_t(f.index)];
    std::unordered_map<std::string_view, int32_t> byName;
    byName.reserve(d0.children.size());
    for (int32_t c : d0.children) byName.emplace(tree.dirs[size_t(c)].name, c);
    std::vector<int32_t> kept;
    kept.reserve(subs.size());
    for (DirEntry& s : subs) {
      auto it = byName.find(s.name);
      if (it != byName.end()) {
        // A known folder keeps its number and its subtree. Erasing it from byName leaves there
        // only the names that the listing no longer has.
        kept.push_back(it->second);
        byName.erase(it);
        continue;
      }
      IndexedDir n;
      n.parent = f.index;
      n.depth = int16_t(d0.depth + 1);
      // Looked up before the name is moved out of `s` on the next line.
      n.flags = freshFlags[s.name];
      n.name = std::move(s.name);
      int32_t ni = int32_t(tree.dirs.size());
      bool skipped = n.flags.has(DirFlags::skipped);
      tree.dirs.push_back(std::move(n));
      kept.push_back(ni);
      // A skipped folder still gets a record but is never queued, so it stays without content.
      if (!skipped) next.push_back(Folder{ni, {}, {}, {}, {}});
    }
    for (auto& [name, c] : byName) tree.kill(c);  // folders that disappeared
    d0.children = std::move(kept);
    return next;
  }

  void file(Acc& a, const BulkDir::Entry& e) {
    if (e.type != BulkDir::kRegular) return;
    // Every regular file counts towards the totals, even when it is too small to be recorded.
    ++a.count;
    a.bytes += e.allocated;
    if (records(e.name, e.size, e.allocated)) {
      a.files.push_back(IndexedFile{std::string(e.name), e.size, e.allocated, e.inode, e.created, e.modified, e.changed,
                                    hiddenName(e.name, 0)});
    }
  }

  void done(Folder& f, bool ok, std::vector<Acc>& slices) {
    Acc all;
    // A single slice is moved whole; with no slices the totals stay zero.
    if (slices.size() == 1) all = std::move(slices[0]);
    for (size_t i = 0; slices.size() > 1 && i < slices.size(); ++i) {
      all.count += slices[i].count;
      all.bytes += slices[i].bytes;
      for (auto& file : slices[i].files) all.files.push_back(std::move(file));
    }
    if (w.counter_) w.counter_->add(all.count, all.bytes);
    // Growth leaves up to half a list unused, and a tree may be kept long.
    if (all.files.capacity() > all.files.size() + all.files.size() / 4) all.files.shrink_to_fit();
    std::lock_guard g(w.lock_);
    IndexedDir& d = w.tree.dirs[size_t(f.index)];
    if (!d.alive) return;
    // Replaces the old list and totals outright, also when `ok` is false; `walked` then tells that
    // the listing failed.
    d.files = std::move(all.files);
    d.bytes = all.bytes;
    d.count = all.count;
    d.walked = ok;
  }
};

void IndexWalker::run(const std::vector<int32_t>& indexes) {
  std::vector<Visit::Folder> roots;
  roots.reserve(indexes.size());
  for (int32_t i : indexes) roots.push_back(Visit::Folder{i, {}, {}, {}, {}});
  Visit v{.w = *this};
  FolderWalk::run(std::move(roots), v);
}

DirFlags IndexWalker::flagsOf(const DirEntry& e, const IndexedDir& parent, const std::string& listPath,
                              const std::string& displayPath) const {
  DirFlags f = parent.flags;
  // Hidden, package and cloud pass down from the parent, but being skipped belongs to one folder
  // alone.
  f.remove(DirFlags::skipped);
  if (hiddenName(e.name, e.flags)) f.add(DirFlags::hidden);
  if (e.mountPoint) f.add(DirFlags::skipped);
  const std::string display = child(displayPath, e.name);
  const std::string list = child(listPath, e.name);
  if (wholeDisk_ && FS::wholeDiskSkips().count(display)) f.add(DirFlags::skipped);
  // Cloud folders are looked for only near the root, down to depth 4; deeper ones get the flag by
  // inheritance. Under root "/", "Library" in "/Users/ann/Library" has depth 3, so its children
  // are still checked.
  if (parent.depth <= 3) {
    if (FS::isCloudSynced(display) || FS::isUbiquitous(list)) {
      f.add(DirFlags::cloud);
      if (!includeCloud_) f.add(DirFlags::skipped);
    }
    if (!fda_ && (e.name == "Containers" || e.name == "Group Containers") && parent.name == "Library")
      f.add(DirFlags::skipped);
  }
  // The cheap name test comes first: only a dot after the first character, as in "Foo.app" but not
  // ".git", leads to the package lookup.
  if (!f.has(DirFlags::package) && e.name.find('.', 1) != std::string::npos && Packages::isPackage(list))
    f.add(DirFlags::package);
  return f;
}

// Maps each path to whether everything below it must be read again. It changes the tree without
// taking the lock, so no walk may be running on it.
void IndexWalker::apply(const std::unordered_map<std::string, bool>& changes) {
  std::set<int32_t> relist, rescan;
  for (const auto& [path, deep] : changes) {
    auto found = tree.find(path);
    if (!found) continue;
    const IndexedDir& d = tree.dirs[size_t(found->index)];
    if (!d.alive || d.flags.has(DirFlags::skipped)) continue;
    // An unknown path falls back to its deepest known ancestor. If "/a/new" appears and only "/a"
    // is known, relisting "/a" finds "new" as a fresh folder and walks it.
    if (found->exact && deep)
      rescan.insert(found->index);
    else
      relist.insert(found->index);
  }
  for (int32_t i : rescan) {
    // Copy first: kill() does not touch this record's own list.
    std::vector<int32_t> children = tree.dirs[size_t(i)].children;
    for (int32_t c : children) tree.kill(c);
    // With no children left, the next listing treats every subfolder as new and therefore walks
    // the whole subtree.
    tree.dirs[size_t(i)].children.clear();
  }
  relist.insert(rescan.begin(), rescan.end());
  // A record killed above by a rescan of its ancestor is discarded by process().
  run(std::vector<int32_t>(relist.begin(), relist.end()));
}
