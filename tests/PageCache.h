// Test helpers for the page cache: what of a file it holds, taking a file
// out of it, and holding pages in it while a test asks about them, since a
// busy machine takes pages back at any moment.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testenv::pages {

inline size_t pageSize() { return size_t(::sysconf(_SC_PAGESIZE)); }

// Pages of the file's first `length` bytes that the page cache holds, read.
inline size_t resident(const std::string& path, size_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return 0;
  std::vector<unsigned char> v((length + pageSize() - 1) / pageSize());
  const bool ok = ::mincore(map, length, v.data()) == 0;
  ::munmap(map, length);
  size_t n = 0;
  for (unsigned char c : v) n += c & 1;
  return ok ? n : 0;
}

// What the kernel counts of a whole file (cachestat, Linux 6.5): pages in
// the cache (also those still being read in) and pages that memory pressure
// took back, as it keeps a trace of those. std::nullopt on older kernels.
struct Counts {
  uint64_t cached = 0;
  uint64_t evicted = 0;
};
inline std::optional<Counts> counts(const std::string& path) {
#ifndef __NR_cachestat
  constexpr long nr = 451;
#else
  constexpr long nr = __NR_cachestat;
#endif
  struct {
    uint64_t off, len;
  } range{0, 0};
  struct {
    uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
  } cs{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const bool ok = ::syscall(nr, fd, &range, &cs, 0u) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return Counts{cs.cache, cs.evicted};
}

// Takes the files' pages out of the page cache, as if they had not been read
// since the machine started. Each is read whole first, so no read of it
// (read-ahead started by an earlier read) is still under way to bring pages
// back afterwards. False where a page stays (a file system that keeps files
// in memory, like tmpfs).
inline bool uncache(const std::vector<std::string>& files) {
  bool all = true;
  for (const std::string& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> buf(1 << 20);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    const off_t length = ::lseek(fd, 0, SEEK_END);
    const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    all = all && dropped && resident(path, size_t(length)) == 0;
  }
  return all;
}

// Holds the files' first `bytes` (all of each when 0) in the page cache while
// it lives: locked in memory, reading in what is not there. Nothing further
// is read ahead. ok() is false when the system refused the lock (the
// process's limit of locked memory, RLIMIT_MEMLOCK).
class Hold {
 public:
  static constexpr const char* refused = "the system refuses to lock this test's pages in memory (RLIMIT_MEMLOCK)";
  explicit Hold(const std::vector<std::string>& files, size_t bytes = 0) {
    // Up to the hard limit: a session's soft one may be as low as 64 KiB.
    rlimit lock{};
    if (::getrlimit(RLIMIT_MEMLOCK, &lock) == 0 && lock.rlim_cur < lock.rlim_max) {
      lock.rlim_cur = lock.rlim_max;
      ::setrlimit(RLIMIT_MEMLOCK, &lock);
    }
    for (const std::string& path : files) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ok_ = false;
        continue;
      }
      const off_t length = ::lseek(fd, 0, SEEK_END);
      const size_t n = bytes && bytes < size_t(length) ? bytes : size_t(length);
      void* map = n ? ::mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
      ::close(fd);
      if (!n) continue;
      if (map == MAP_FAILED) {
        ok_ = false;
        continue;
      }
      maps_.push_back({map, n});
      ::madvise(map, n, MADV_RANDOM);  // the faults read their own pages only
      ok_ = ok_ && ::mlock(map, n) == 0;
    }
  }
  ~Hold() {
    for (const auto& [map, n] : maps_) ::munmap(map, n);  // unlocks too
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<std::pair<void*, size_t>> maps_;
  bool ok_ = true;
};

}  // namespace testenv::pages
