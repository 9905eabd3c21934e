// Test helper: asks a file index (its cache folder given) for a tree in a
// process of its own and prints whether it came from the cache, then one line
// per live record: its path, a tab, its total.
//   index_dump CACHE_DIR ROOT
#include <cstdio>

#include "VantoroKit/Core/FileIndex.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Never kept after a walk: kept means read from the cache file.
  FileIndex index(FileIndex::Options{1e9, argv[1], {}});
  IndexTree t = index.tree(argv[2], false, nullptr);
  std::printf("%s\n", index.isKept(argv[2], false) ? "loaded" : "walked");
  auto totals = t.totals();
  for (size_t i = 0; i < t.dirs.size(); ++i)
    if (t.dirs[i].alive) std::printf("%s\t%lld\n", t.path(int(i)).c_str(), (long long)totals[i]);
  return 0;
}
