#include "VantoroKit/Junk/JunkPlaces.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Platform/BulkDir.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace JunkScanner::places {

std::vector<Child> children(const std::string& dir) {
  std::vector<Child> out;
  FastDir::list(dir, [&](const DirEntry& e) {
    out.push_back({e.name, join(dir, e.name), e.type, e.allocated});
  });
  return out;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

int64_t measure(const Child& child) {
  switch (child.type) {
    case FastDir::kFile:
      // The listing already read the allocation: the same figure FS::size
      // would give, without a second status call per file.
      if (ScanCounter* c = ScanCounter::current()) c->add(0, child.allocated);
      return child.allocated;
    case FastDir::kSymlink:
      return FS::fileSize(child.path);
    default:
      return FS::size(child.path);
  }
}

std::vector<int64_t> measureAll(const std::vector<Child>& children) {
  std::vector<int64_t> sizes(children.size(), 0);
  // The folders' trees, summed as Parallel::allocatedSize sums one tree:
  // regular files' allocations, no links followed, no mounts entered.
  struct Dir {
    std::string path;
    size_t owner = 0;     // index of the child whose tree this is
    uint64_t device = 0;  // read when the parent listed it; 0 for a child itself
  };
  std::vector<Dir> roots;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].type == FastDir::kDirectory) {
      roots.push_back({children[i].path, i, 0});
    } else {
      sizes[i] = measure(children[i]);
    }
  }
  if (roots.empty()) return sizes;
  ScanCounter* counter = ScanCounter::current();
  std::mutex m;
  Parallel::drain(std::move(roots), [&](Dir dir) {
    std::vector<Dir> subdirs;
    int fd = BulkDir::open(dir.path.c_str());
    if (fd < 0) return subdirs;  // unreadable folders add nothing
    if (dir.device == 0) dir.device = BulkDir::device(fd);
    int64_t entries = 0, bytes = 0;
    auto sink = [&](const BulkDir::Entry& e) {
      ++entries;
      if (e.type == BulkDir::kRegular) {
        bytes += e.allocated;
      } else if (e.type == BulkDir::kDirectory && !e.mountPoint) {
        Dir sub{std::string(), dir.owner, e.device};
        sub.path.reserve(dir.path.size() + 1 + e.name.size());
        sub.path.append(dir.path).append(1, '/').append(e.name);
        subdirs.push_back(std::move(sub));
      }
    };
    BulkDir::list(fd, BulkDir::kFileSizes | BulkDir::kMountFlag, dir.device, sink);
    BulkDir::close(fd);
    if (counter) counter->add(entries, bytes);
    std::lock_guard g(m);
    sizes[dir.owner] += bytes;
    return subdirs;
  });
  return sizes;
}

int64_t measure(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    return FS::fileSize(path);
  }
  return FS::size(path);
}

std::string join(const std::string& dir, const std::string& rel) {
  if (!dir.empty() && dir.back() == '/') return dir + rel;
  return dir + "/" + rel;
}

void sortBySize(std::vector<FileItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
}

FileItem item(const std::string& path, int64_t size, bool selected) {
  FileItem it;
  it.url = path;
  it.size = size;
  it.selected = selected;
  return it;
}

}  // namespace JunkScanner::places
