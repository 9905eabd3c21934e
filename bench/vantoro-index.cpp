// The file index for bench/index.sh: a first build of a tree, the write of
// its cache file, and its reload in a new process.
//
// usage: vantoro-index build DIR          walk once, keep nothing; prints records, entries, total
//        vantoro-index save DIR CACHEDIR  walk, keep, write the cache file, wait for the write
//        vantoro-index load DIR CACHEDIR  read the cache file back (fails when it had to walk)
//        vantoro-index time DIR CACHEDIR  median time of 15 builds and of 15 reloads, each in a
//                                         fresh index of this process (the cache file must exist)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <string>

#include "Platform/Background.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace {

double seconds(const std::string& dir, const std::string& cache, double keepAfter, bool mustLoad) {
  FileIndex index(FileIndex::Options{keepAfter, cache});
  auto start = std::chrono::steady_clock::now();
  IndexTree t = index.tree(dir, false, nullptr);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (mustLoad && !index.isKept(dir, false)) {
    std::fprintf(stderr, "the cache file was not used\n");
    std::exit(1);
  }
  return took.count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s build|save|load DIR [CACHEDIR]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2], cache = argc > 3 ? argv[3] : "";
  if (mode == "time") {
    std::vector<double> builds, loads;
    for (int i = 0; i < 15; ++i) {
      builds.push_back(seconds(dir, "", 1e9, false));
      loads.push_back(seconds(dir, cache, 1e9, true));
    }
    std::printf("%.6f %.6f\n", median(builds), median(loads));
    return 0;
  }
  FileIndex index(FileIndex::Options{mode == "save" ? 0.0 : 1e9, cache});
  ScanCounter counter;
  IndexTree t = index.tree(dir, false, &counter);
  size_t files = 0;
  for (const auto& d : t.dirs) files += d.files.size();
  std::printf("%zu folders, %zu recorded files, %lld entries listed, %lld bytes\n", t.dirs.size(), files,
              (long long)counter.snapshot().files, (long long)t.totals()[0]);
  if (mode == "save") Background::waitIdle();
  if (mode == "load" && !index.isKept(dir, false)) {
    std::fprintf(stderr, "the cache file was not used\n");
    return 1;
  }
  return 0;
}
