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
  std::mutex m;
  int64_t total = 0;  // guarded by m
  drain(std::vector<std::string>{path}, [&](std::string dir) {
    std::vector<std::string> subdirs;
    int fd = BulkDir::open(dir.c_str());
    if (fd < 0) return subdirs;  // unreadable folders add nothing
    int64_t entries = 0, bytes = 0;
    auto sink = [&](const BulkDir::Entry& e) {
      ++entries;
      if (e.type == BulkDir::kRegular) {
        bytes += e.allocated;
      } else if (e.type == BulkDir::kDirectory && !e.mountPoint) {
        std::string p;
        p.reserve(dir.size() + 1 + e.name.size());
        p.append(dir).append(1, '/').append(e.name);
        subdirs.push_back(std::move(p));
      }
    };
    BulkDir::list(fd, BulkDir::kFileSizes | BulkDir::kMountFlag, BulkDir::device(fd), sink);
    BulkDir::close(fd);
    if (counter) counter->add(entries, bytes);
    std::lock_guard g(m);
    total += bytes;
    return subdirs;
  });
  return total;
}

}  // namespace Parallel
