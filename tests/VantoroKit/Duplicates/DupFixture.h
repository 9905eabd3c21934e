// Test helpers for the duplicate finder: file contents that differ by seed,
// and the paths of a set.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "VantoroKit/Duplicates/DupScanner.h"

namespace dupfixture {

// `size` bytes of a pattern that depends on `seed` and on the position, so
// no two stretches of a file, nor two files of different seeds, agree.
inline std::string content(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = char(x);
  }
  return out;
}

// Takes the files' pages out of the page cache, as if they had not been
// read since the machine started. False where a page stays (a file system
// that keeps files in memory, like tmpfs): digests are then not made.
inline bool uncache(const std::vector<std::string>& files) {
  bool all = true;
  for (const std::string& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t length = ::lseek(fd, 0, SEEK_END);
    bool gone = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (gone && length > 0) {
      void* map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, 0);
      const size_t page = size_t(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> resident((size_t(length) + page - 1) / page);
      gone = map != MAP_FAILED && ::mincore(map, size_t(length), resident.data()) == 0;
      for (unsigned char r : resident) gone = gone && !(r & 1);
      if (map != MAP_FAILED) ::munmap(map, size_t(length));
    }
    ::close(fd);
    all = all && gone;
  }
  return all;
}

// Leaves the file in the page cache but for its last `missing` bytes, as
// memory pressure might.
inline void cacheAllBut(const std::string& path, size_t missing) {
  uncache({path});
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);  // no read-ahead: only what is read comes in
  const off_t length = ::lseek(fd, 0, SEEK_END);
  std::vector<char> most(size_t(std::max<off_t>(0, length - off_t(missing))));
  if (::pread(fd, most.data(), most.size(), 0) < 0) most.clear();
  ::close(fd);
}

// The copies' paths in the set's order.
inline std::vector<std::string> paths(const DupGroup& g) {
  std::vector<std::string> out;
  for (const auto& f : g.files) out.push_back(f.url);
  return out;
}

}  // namespace dupfixture
