// The disk map for bench/diskmap.sh.
//
//   vantoro-diskmap held DIR CACHE   walks DIR once into an index held in
//       memory (kept after any walk), then prints the median time of
//       DiskNode::build from that index and the tree's node count
//   vantoro-diskmap scan DIR CACHE   one whole Disk Map scan as the model
//       runs it (the app's index options with CACHE as its folder: the tree,
//       the volume's figures, then the index dropped from memory), and prints
//       the node count and when the tree was ready; CACHE empty for a first
//       scan. A walk of 2 s or more also leaves its cache file, written in
//       the background, which the process waits for before it ends.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/System/Memory.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/DiskMap/DiskNode.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxDepth = 5;  // as the Disk Map builds it

size_t nodes(const DiskNode& root) {
  size_t n = 0;
  std::vector<const DiskNode*> work{&root};
  while (!work.empty()) {
    const DiskNode* node = work.back();
    work.pop_back();
    ++n;
    for (const auto& c : node->sorted) work.push_back(c.get());
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "held") != 0 && std::strcmp(argv[1], "scan") != 0)) {
    std::fprintf(stderr, "usage: %s held|scan DIR CACHE\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[2];
  FileIndex::Options options;
  options.cacheDir = argv[3];

  if (std::strcmp(argv[1], "scan") == 0) {
    const auto start = Clock::now();
    FileIndex index(options);
    auto root = DiskNode::build(
        dir, kMaxDepth, [](int64_t) {}, index);
    (void)FS::volumeStats(dir);
    const double shown = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%zu nodes, %lld bytes, shown after %.3f s\n", nodes(*root), static_cast<long long>(root->size), shown);
    index.forget(dir, true, false);
    Memory::relievePressure();
    return 0;
  }

  options.keepAfter = 0;
  FileIndex index(options);
  index.tree(dir, true, nullptr);
  index.waitForChecks();
  std::vector<double> runs;
  size_t count = 0;
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (runs.size() < 10 || Clock::now() < until) {
    const auto start = Clock::now();
    auto root = DiskNode::build(
        dir, kMaxDepth, [](int64_t) {}, index);
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    count = nodes(*root);
    if (runs.size() >= 100) break;
  }
  std::sort(runs.begin(), runs.end());
  std::printf(
      "DiskNode::build from the held index: median %.1f ms, fastest %.1f ms, slowest %.1f ms over %zu runs; %zu "
      "nodes\n",
      runs[runs.size() / 2] * 1e3, runs.front() * 1e3, runs.back() * 1e3, runs.size(), count);
  return 0;
}
