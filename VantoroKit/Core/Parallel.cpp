#include "VantoroKit/Core/Parallel.h"

#include "Platform/BulkDir.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace Parallel {

int64_t width() {
  static const int64_t w = [] {
    int64_t n = int64_t(std::thread::hardware_concurrency());  // processors online
    return std::clamp<int64_t>(n, 2, 8);
  }();
  return w;
}

int64_t allocatedSize(const std::string& path, ScanCounter* counter) {
  return allocatedSizes({path}, counter)[0];
}

std::vector<int64_t> allocatedSizes(const std::vector<std::string>& paths, ScanCounter* counter) {
  // Each folder carries its device, read when its parent listed it, so no
  // folder needs a status call of its own to tell mounts below it apart.
  struct Dir {
    std::string path;
    size_t owner = 0;     // index of the path whose tree this is
    uint64_t device = 0;  // 0 for a path itself: read when it is opened
  };
  std::vector<int64_t> sizes(paths.size(), 0);  // guarded by m
  std::vector<Dir> roots;
  roots.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) roots.push_back({paths[i], i, 0});
  std::mutex m;
  drain(std::move(roots), [&](Dir dir) {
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

}  // namespace Parallel
