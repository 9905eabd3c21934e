// Test helpers for the duplicate finder: file contents that differ by seed,
// and the paths of a set.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "VantoroKit/Duplicates/DupScanner.h"
#include "tests/PageCache.h"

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

// Takes the files' pages out of the page cache (testenv::pages::uncache).
inline bool uncache(const std::vector<std::string>& files) { return testenv::pages::uncache(files); }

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
