// Test helpers for the duplicate finder: file contents that differ by seed,
// and the paths of a set.
#pragma once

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

// The copies' paths in the set's order.
inline std::vector<std::string> paths(const DupGroup& g) {
  std::vector<std::string> out;
  for (const auto& f : g.files) out.push_back(f.url);
  return out;
}

}  // namespace dupfixture
