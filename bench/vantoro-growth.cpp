// Growth snapshots for bench/growth.sh: the index tree of DIR (walked once),
// then the medians of making a snapshot of it, encoding it to its file and
// decoding that file, the file's size, and our LZFSE codec's speed and ratio
// on the snapshot's body, which it writes to BODY for the other compressors.
// Then the median of comparing two made-up snapshots of 100,000 kept folders
// and 100,000 small entries each, as the What Grew page does.
//
// usage: vantoro-growth DIR BODY
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Platform/Formats/Lzfse.h"
#include "VantoroKit/Core/Binary.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Growth/Growth.h"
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

// Two snapshots of one root, a day apart: 100 top folders, 9 below each and
// 110 below those (100,000 kept folders), each folder holding one small
// entry (100,000). In the newer one, 1 in 20 of the deepest folders grew or
// shrank by up to 50 MB; 1 in 200 is gone, a new one in its place.
std::pair<GrowthSnapshot, GrowthSnapshot> madeUpPair() {
  std::mt19937_64 random(7);
  GrowthSnapshot older, newer;
  for (GrowthSnapshot* s : {&older, &newer}) {
    s->root = "/data";
    s->cloud = true;
    s->folders.push_back({-1, "", "", {}});
  }
  older.date = 1'700'000'000;
  newer.date = older.date + 86'400;
  // Sizes are set on the deepest folders and added up to their parents.
  auto add = [](GrowthSnapshot& s, int32_t parent, const std::string& name, int64_t bytes) {
    const std::string path = parent == 0 ? name : s.folders[size_t(parent)].path + "/" + name;
    s.folders.push_back({parent, name, path, {bytes, 0, false}});
    for (int32_t p = parent; p >= 0; p = s.folders[size_t(p)].parent) s.folders[size_t(p)].sizes.bytes += bytes;
    return int32_t(s.folders.size() - 1);
  };
  auto smallPair = [&](const std::string& path) {
    const int64_t small = int64_t(random() % 9'000'000);
    older.small[GrowthSnapshot::hash(path)] = {small, 0, false};
    newer.small[GrowthSnapshot::hash(path)] = {small + int64_t(random() % 1'000'000), 0, false};
  };
  for (int a = 0; a < 100; ++a) {
    const std::string an = "top" + std::to_string(a);
    const int32_t oa = add(older, 0, an, 0), na = add(newer, 0, an, 0);
    for (int b = 0; b < 9; ++b) {
      const std::string bn = "mid" + std::to_string(b);
      const int32_t ob = add(older, oa, bn, 0), nb = add(newer, na, bn, 0);
      for (int c = 0; c < 110; ++c) {
        const std::string cn = "leaf" + std::to_string(c);
        const int64_t bytes = 10'000'000 + int64_t(random() % 90'000'000);
        const uint64_t fate = random() % 200;
        const int64_t change = fate < 10 ? int64_t(random() % 100'000'000) - 50'000'000 : 0;
        add(older, ob, cn, bytes);
        // 10: gone, and a new one of another name in its place.
        add(newer, nb, fate == 10 ? cn + "-new" : cn, std::max<int64_t>(10'000'000, bytes + change));
        smallPair(older.folders[size_t(ob)].path + "/" + cn + "/cache");
      }
      smallPair(older.folders[size_t(ob)].path + "/cache");
    }
    smallPair(an + "/cache");
  }
  for (GrowthSnapshot* s : {&older, &newer})
    for (size_t i = 0; i < s->folders.size(); ++i) s->index[s->folders[i].path] = int32_t(i);
  return {std::move(older), std::move(newer)};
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

  const auto [older, newer] = madeUpPair();
  size_t rows = 0;
  const double diff = median([&] { rows = Growth::diff(older, newer, 10'000'000, 50).size(); });
  std::printf(
      "Growth::diff of two snapshots of %zu and %zu kept folders, %zu and %zu small entries: %.1f ms (%zu rows)\n",
      older.folders.size() - 1, newer.folders.size() - 1, older.small.size(), newer.small.size(), diff * 1e3, rows);
  return 0;
}
