/*
 * Feeds bulk-read directory entries to a callback through one reused record, and finds the newest
 * modification time in a tree by running that listing on parallel workers. Each worker lists one
 * folder, hands back its subfolders as further work and merges its own totals under a shared
 * mutex. Once the entry cap is passed, no more subfolders are queued and the search gives no
 * result.
 */
#include "VantoroKit/Core/FastDir.h"

#include <mutex>
#include <vector>

#include "Platform/Files/BulkDir.h"
#include "VantoroKit/Core/FolderWalk.h"
#include "VantoroKit/Core/Parallel.h"

namespace FolderWalk::detail {

void toDirEntry(const BulkDir::Entry& from, DirEntry& to) {
  to.name.assign(from.name.data(), from.name.size());
  to.type = from.type;
  to.flags = 0;
  to.mountPoint = from.mountPoint;
  to.size = from.size;
  to.allocated = from.allocated;
  to.fileID = from.inode;
  to.device = from.device;
  to.created = from.created;
  to.modified = from.modified;
  to.changed = from.changed;
}

}  // namespace FolderWalk::detail

namespace FastDir {
namespace {

std::string child(const std::string& dir, const std::string& name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p += dir;
  p += '/';
  p += name;
  return p;
}

}  // namespace

bool list(const std::string& path, const std::function<void(const DirEntry&)>& body) {
  int fd = BulkDir::open(path.c_str());
  if (fd < 0) return false;
  DirEntry entry;  // one record reused for every entry: the name keeps its capacity
  auto sink = [&](const BulkDir::Entry& e) {
    FolderWalk::detail::toDirEntry(e, entry);
    body(entry);
  };
  BulkDir::list(fd, BulkDir::kAllAttributes, BulkDir::device(fd), sink);
  BulkDir::close(fd);
  return true;
}

std::optional<double> newestModified(const std::string& path, int64_t cap,
                                     const std::function<bool(const std::string&, const DirEntry&)>& skip) {
  auto self = BulkDir::attributes(path.c_str());
  if (!self) return std::nullopt;
  // Anything but a directory answers with its own time; neither cap nor skip applies.
  if (self->type != BulkDir::kDirectory) return self->modified;

  std::mutex m;
  double newest = self->modified;  // guarded by m
  int64_t count = 0;               // guarded by m
  bool over = false;               // guarded by m
  Parallel::drain(std::vector<std::string>{path}, [&](std::string dir) {
    std::vector<std::string> subdirs;
    {
      // Folders still queued after the cap was passed end here without being listed.
      std::lock_guard g(m);
      if (over) return subdirs;
    }
    double localNewest = 0;
    int64_t localCount = 0;
    list(dir, [&](const DirEntry& e) {
      // Called without the lock held, so skip must tolerate several threads at once.
      if (skip && skip(dir, e)) return;
      ++localCount;
      if (e.modified > localNewest) localNewest = e.modified;
      if (e.type == kDirectory && !e.mountPoint) subdirs.push_back(child(dir, e.name));
    });
    std::lock_guard g(m);
    if (localNewest > newest) newest = localNewest;
    count += localCount;
    // The starting folder is not counted and the cap is inclusive: with cap 100, folders of 60 and
    // 40 entries pass, and one more entry fails.
    if (count > cap) over = true;
    if (over) subdirs.clear();
    return subdirs;
  });
  if (over) return std::nullopt;
  return newest;
}

}  // namespace FastDir
