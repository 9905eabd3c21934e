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
  // Each folder carries its device, read when its parent listed it, so no
  // folder needs a status call of its own to tell mounts below it apart.
  struct Dir {
    std::string path;
    uint64_t device = 0;
  };
  std::mutex m;
  int64_t total = 0;  // guarded by m
  drain(std::vector<Dir>{{path, 0}}, [&](Dir dir) {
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
        Dir sub;
        sub.path.reserve(dir.path.size() + 1 + e.name.size());
        sub.path.append(dir.path).append(1, '/').append(e.name);
        sub.device = e.device;
        subdirs.push_back(std::move(sub));
      }
    };
    BulkDir::list(fd, BulkDir::kFileSizes | BulkDir::kMountFlag, dir.device, sink);
    BulkDir::close(fd);
    if (counter) counter->add(entries, bytes);
    std::lock_guard g(m);
    total += bytes;
    return subdirs;
  });
  return total;
}

}  // namespace Parallel
