// Growth snapshots for bench/growth.sh: the index tree of DIR (walked once),
// then the medians of making a snapshot of it, encoding it to its file and
// decoding that file, the file's size, and our LZFSE codec's speed and ratio
// on the snapshot's body, which it writes to BODY for the other compressors.
//
// usage: vantoro-growth DIR BODY
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Lzfse.h"
#include "VantoroKit/Core/Binary.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Growth/GrowthSnapshot.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median seconds of one run of `job`, over at least 15 runs and 0.5 s.
double median(const std::function<void()>& job) {
  std::vector<double> runs;
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  while (runs.size() < 15 || Clock::now() < until) {
    const auto start = Clock::now();
    job();
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR BODY\n", argv[0]);
    return 2;
  }
  FileIndex::Options walkOnce;
  walkOnce.keepAfter = 1e9;
  walkOnce.cacheDir = "/nonexistent";
  FileIndex index(walkOnce);
  const IndexTree tree = index.tree(argv[1], false, nullptr);
  std::optional<GrowthSnapshot> s = GrowthSnapshot::make(tree, false, 0, 0);
  if (!s) return 1;
  const double make = median([&] { s = GrowthSnapshot::make(tree, false, 0, 0); });
  std::optional<std::string> file;
  const double encode = median([&] { file = s->encoded(); });
  const double decode = median([&] { (void)GrowthSnapshot::decode(*file); });

  BinaryReader r(*file);
  GrowthSnapshot::readHeader(r);
  const uint32_t length = r.take<uint32_t>();
  const std::string packed = file->substr(r.offset, length);
  const std::string body = *Lzfse::decode(packed);
  std::ofstream(argv[2], std::ios::binary) << body;
  const double squeeze = median([&] { (void)Lzfse::encode(body); });
  const double expand = median([&] { (void)Lzfse::decode(packed); });
  const double mb = double(body.size()) / 1e6;

  std::printf("tree: %zu folder records; snapshot: %zu folders, %zu small entries\n", tree.dirs.size(),
              s->folders.size(), s->small.size());
  std::printf("make %.2f ms, encode %.2f ms, decode %.2f ms; file %zu bytes (body %zu bytes)\n", make * 1e3,
              encode * 1e3, decode * 1e3, file->size(), body.size());
  std::printf("LZFSE (ours): %zu bytes, ratio %.2f, compress %.0f MB/s, decompress %.0f MB/s\n", packed.size(),
              double(body.size()) / double(packed.size()), mb / squeeze, mb / expand);
  return 0;
}
