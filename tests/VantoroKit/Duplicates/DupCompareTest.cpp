#include "VantoroKit/Duplicates/DupCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Core/FS.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Duplicates/DupFixture.h"

using dupfixture::content;
using testenv::TempDir;
using testenv::writeFile;

namespace {

// Each file of `bodies` written under `dir`; their paths in order.
std::vector<std::string> writeAll(const TempDir& dir, const std::vector<std::string>& bodies) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < bodies.size(); ++i) {
    paths.push_back(dir / ("f" + std::to_string(i)));
    writeFile(paths.back(), bodies[i]);
  }
  return paths;
}

// The sets as member lists, and their digests by first member.
struct Found {
  std::set<std::vector<size_t>> sets;
  std::map<size_t, std::string> digests;
  int finished = 0;
};

Found compareAll(const std::vector<std::string>& paths, int64_t length, bool digest = true,
                 size_t threads = DupCompare::kReaders) {
  Found f;
  std::atomic<int> finished = 0;  // counted on the workers too
  for (auto& s : DupCompare::compare(
           paths, length, digest, [&] { ++finished; }, 0, threads)) {
    f.sets.insert(s.members);
    f.digests[s.members.front()] = s.digest;
  }
  f.finished = finished;
  return f;
}

// What a set's digest should be: the file's, or none when its files were
// all in the page cache.
std::string digestOf(const std::string& path, bool cold) { return cold ? FS::hash(path).value_or("?") : ""; }

std::string flipped(std::string s, size_t at) {
  s[at] ^= 1;
  return s;
}

}  // namespace

// Whole files over several chunks: copies that part at the first byte, at a
// chunk's edge or at the last byte leave the set, and a pair that parts from
// the rest later forms its own set. Without those odd files, each set's
// digest is each copy's digest, also for the pair split off late.
TEST(DupCompare, WholeFilesSplitWhereTheyDiffer) {
  TempDir dir;
  const size_t length = (3u << 20) + 5;
  const std::string base = content(length, 1);
  const std::string late = flipped(base, 2u << 20);
  const auto paths = writeAll(
      dir, {base, base, flipped(base, 0), flipped(base, 1u << 20), late, flipped(base, length - 1), late, base});
  const Found f = compareAll(paths, int64_t(length));
  EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 1, 7}, {4, 6}}));
  EXPECT_EQ(f.finished, int(paths.size()));

  const std::vector<std::string> copies = {paths[0], paths[1], paths[4], paths[6], paths[7]};
  const bool cold = dupfixture::uncache(copies);
  const Found c = compareAll(copies, int64_t(length));
  EXPECT_EQ(c.sets, (std::set<std::vector<size_t>>{{0, 1, 4}, {2, 3}}));
  EXPECT_EQ(c.digests.at(0), digestOf(paths[0], cold));
  EXPECT_EQ(c.digests.at(2), digestOf(paths[4], cold));
}

// A set's digest serves a later search only when every file of the length
// is in a set; once a file drops out (other bytes, unreadable, another
// length), no digest is made, and the sets are the same. Nor is one made for
// files all in the page cache, or all but a few pages of one (taken back
// under memory pressure): reading them again costs less.
TEST(DupCompare, DigestsOnlyWhenEveryFileEndsInASet) {
  TempDir dir;
  const size_t length = 400'000;
  const std::string base = content(length, 3);
  const auto copies = writeAll(dir, {base, base, base});
  const std::string odd = dir / "odd", shorter = dir / "shorter";
  writeFile(odd, flipped(base, length - 1));
  writeFile(shorter, base.substr(1));
  enum Cached { none, all, allButAFew };  // the files read whole just before, a few pages dropped again
  struct Case {
    const char* name;
    std::string extra;  // "" for none
    Cached cached;
    bool digests;
  } cases[] = {{"copies only", "", none, true},
               {"copies only, all in the page cache", "", all, false},
               {"copies only, in the page cache but a few pages of one", "", allButAFew, false},
               {"one differs in its last byte", odd, none, false},
               {"one cannot be read", dir / "missing", none, false},
               {"one has another length", shorter, none, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths = copies;
    if (!c.extra.empty()) paths.push_back(c.extra);
    bool cold = dupfixture::uncache(copies);
    if (c.cached != none) {
      for (const std::string& p : copies) testenv::readFile(p);
      cold = false;
    }
    if (c.cached == allButAFew) dupfixture::cacheAllBut(copies[1], 16'384);
    const Found f = compareAll(paths, int64_t(length));
    EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 1, 2}}));
    EXPECT_EQ(f.digests.at(0), digestOf(copies[0], c.digests && cold));
    EXPECT_EQ(f.finished, int(paths.size()));
  }
}

// Sparse files: a hole equals written zeros, a byte in a hole parts a file
// from the rest; many files at once are read on the workers.
TEST(DupCompare, HolesReadAsZeros) {
  TempDir dir;
  const int64_t length = 8 << 20;
  const std::string ends = content(1 << 16, 6);
  auto sparse = [&](const std::string& name, int64_t at, const std::string& bytes) {
    const std::string path = dir / name;
    writeFile(path, ends);
    std::filesystem::resize_file(path, uint64_t(length));
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    EXPECT_TRUE(f);
    if (!f) return path;
    std::fseek(f, long(length) - long(ends.size()), SEEK_SET);
    std::fwrite(ends.data(), 1, ends.size(), f);
    if (!bytes.empty()) {
      std::fseek(f, long(at), SEEK_SET);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
    return path;
  };
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) paths.push_back(sparse("hole" + std::to_string(i), 0, ""));
  paths.push_back(sparse("zeros", 3 << 20, std::string(1 << 20, '\0')));  // written, not a hole
  paths.push_back(sparse("byte", (5 << 20) + 7, "x"));
  const Found f = compareAll(paths, length);
  EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));
  EXPECT_EQ(f.finished, int(paths.size()));
  paths.pop_back();  // every file in the set: the digest of holes is that of zeros
  EXPECT_EQ(compareAll(paths, length).digests.at(0), FS::hash(paths[0]));
}

// Many files that differ from the first in one chunk: more than can be kept
// at once are read again to be compared, and still pair with their copies,
// also when the first file cannot be read.
TEST(DupCompare, ManyThatDifferAtOnce) {
  TempDir dir;
  const size_t length = 300'000;
  const std::string base = content(length, 8);
  std::vector<std::string> bodies = {base};
  for (int i = 1; i <= 90; ++i) {
    std::string body = base;
    body[1000] = char(i % 30 + 1);  // 30 sets of three
    bodies.push_back(body);
  }
  bodies.push_back(base);  // and the first file's copy
  auto paths = writeAll(dir, bodies);
  const bool cold = dupfixture::uncache(paths);
  std::set<std::vector<size_t>> expected = {{0, 91}};
  for (size_t r = 0; r < 30; ++r) expected.insert({r == 0 ? 30 : r, r == 0 ? 60 : r + 30, r == 0 ? 90 : r + 60});
  for (const size_t threads : {size_t(1), DupCompare::kReaders}) {  // a spinning disk's one reader, or several
    const Found f = compareAll(paths, int64_t(length), true, threads);
    EXPECT_EQ(f.sets, expected) << threads;
    for (const auto& [first, digest] : f.digests) EXPECT_EQ(digest, digestOf(paths[first], cold)) << first;
    EXPECT_EQ(f.finished, int(paths.size())) << threads;
  }

  paths[0] = dir / "gone";
  expected.erase({0, 91});
  EXPECT_EQ(compareAll(paths, int64_t(length)).sets, expected);
}

// The first block read alone first (for files not sampled) changes no set:
// files that differ in it, just after it or not at all, short and long.
TEST(DupCompare, AHeadReadFirstChangesNothing) {
  for (const size_t length : {size_t(4096), size_t(4097), size_t(100'000), size_t(700'000)}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string base = content(length, 5);
    const size_t past = length > 4097 ? 4096 : 1;  // just past the first block, else early
    const auto paths =
        writeAll(dir, {flipped(base, 0), base, flipped(base, length - 1), base, flipped(base, past), base});
    const std::set<std::vector<size_t>> expected = {{1, 3, 5}};
    for (const int64_t head : {int64_t(0), DupCompare::kSampleBlock}) {
      std::atomic<int> finished = 0;
      std::set<std::vector<size_t>> sets;
      for (auto& s : DupCompare::compare(
               paths, int64_t(length), false, [&] { ++finished; }, head))
        sets.insert(s.members);
      EXPECT_EQ(sets, expected) << head;
      EXPECT_EQ(finished, int(paths.size())) << head;
    }
  }
}

// Without a digest the bytes alone decide: a copy that differs only late
// leaves the set, down to an empty file.
TEST(DupCompare, WithoutDigestBytesDecide) {
  for (const size_t length : {size_t(120'000), size_t(131'072), size_t(1)}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string base = content(length, 2);
    const auto paths = writeAll(dir, {base, base, flipped(base, length - 1)});
    const Found f = compareAll(paths, int64_t(length), false);
    EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 1}}));
    EXPECT_EQ(f.digests.at(0), "");
    EXPECT_EQ(f.finished, int(paths.size()));
  }
  TempDir dir;
  const auto empty = writeAll(dir, {"", ""});
  EXPECT_EQ(compareAll(empty, 0, false).sets, (std::set<std::vector<size_t>>{{0, 1}}));
  EXPECT_EQ(compareAll(empty, 0, true).digests.at(0), FS::hash(empty[0]));
}

// A file that is gone, is a folder, or has another length drops out; the rest
// still pair, and a lone readable file pairs with nothing.
TEST(DupCompare, UnfitFilesDropOut) {
  TempDir dir;
  const std::string base = content(200'000, 3);
  auto paths = writeAll(dir, {base, base + "x", base});
  paths.push_back(dir / "gone");
  paths.push_back(dir.path());
  Found f = compareAll(paths, 200'000);
  EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 2}}));
  EXPECT_EQ(f.finished, int(paths.size()));
  f = compareAll({paths[0], paths[3]}, 200'000);
  EXPECT_TRUE(f.sets.empty());
  EXPECT_EQ(f.finished, 2);
}

// The first block's key tells apart files that differ there, the middle and
// last blocks' key those that differ there, and neither anything else; a
// short file has only its first block. A file of another length or that
// cannot be read has no key.
TEST(DupCompare, SampleKeysReadTheirBlocks) {
  using DupCompare::Blocks;
  using DupCompare::sampleKey;
  TempDir dir;
  const size_t length = 300'001;
  const std::string base = content(length, 4);
  struct Case {
    const char* name;
    size_t at;         // the byte flipped
    bool first, rest;  // whether each key differs from the base's
  } cases[] = {{"first block", 10, true, false},
               {"middle block", length / 2, false, true},
               {"last byte", length - 1, false, true},
               {"between the blocks", 100'000, false, false}};
  const std::string basePath = dir / "base";
  writeFile(basePath, base);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    writeFile(path, flipped(base, c.at));
    for (const auto& [blocks, differs] :
         {std::pair(Blocks::first, c.first), std::pair(Blocks::middleAndLast, c.rest)}) {
      const auto key = sampleKey(path, int64_t(length), blocks);
      ASSERT_TRUE(key);
      EXPECT_EQ(key != sampleKey(basePath, int64_t(length), blocks), differs);
    }
  }
  for (const Blocks blocks : {Blocks::first, Blocks::middleAndLast}) {
    EXPECT_FALSE(sampleKey(basePath, int64_t(length) + 1, blocks));
    EXPECT_FALSE(sampleKey(dir / "gone", 200'000, blocks));
  }
  // A short file: its first block only.
  const std::string small = content(100'000, 7);
  const auto shorts = writeAll(dir, {small, flipped(small, 10), flipped(small, 99'999), content(100, 5)});
  const auto smallKey = sampleKey(shorts[0], 100'000, Blocks::first);
  EXPECT_NE(sampleKey(shorts[1], 100'000, Blocks::first), smallKey);
  EXPECT_EQ(sampleKey(shorts[2], 100'000, Blocks::first), smallKey);
  EXPECT_TRUE(sampleKey(shorts[3], 100, Blocks::first));
  EXPECT_EQ(sampleKey(shorts[2], 100'000, Blocks::middleAndLast), 0u);
}

// Read from the page cache alone, a file's blocks that would come from the
// disk give no key and say so; the same blocks once cached give the key an
// ordinary read gives.
TEST(DupCompare, SampleKeysFromTheCacheAlone) {
  using DupCompare::Blocks;
  using DupCompare::sampleKey;
  TempDir dir;
  const int64_t length = 300'001;
  const std::string path = dir / "cold";
  writeFile(path, content(size_t(length), 9));
  for (const Blocks blocks : {Blocks::first, Blocks::middleAndLast}) {
    SCOPED_TRACE(blocks == Blocks::first ? "first" : "middle and last");
    if (!dupfixture::uncache({path})) GTEST_SKIP() << "this file system keeps pages cached";
    bool notCached = false;
    EXPECT_FALSE(sampleKey(path, length, blocks, &notCached));
    EXPECT_TRUE(notCached);
    const auto key = sampleKey(path, length, blocks);  // reads them in
    ASSERT_TRUE(key);
    notCached = false;
    EXPECT_EQ(sampleKey(path, length, blocks, &notCached), key);
    EXPECT_FALSE(notCached);
  }
  bool notCached = false;
  EXPECT_FALSE(sampleKey(dir / "gone", length, Blocks::first, &notCached));
  EXPECT_FALSE(notCached);
}

// Compared from the page cache alone: files with a page that would come from
// the disk give no sets, no file told finished, and say so; once cached, the
// sets and the count of files finished are those of an ordinary comparison.
TEST(DupCompare, ComparesFromTheCacheAlone) {
  TempDir dir;
  const size_t length = 700'001;  // several chunks
  const std::string base = content(length, 11);
  const auto paths = writeAll(dir, {base, flipped(base, 650'000), base, flipped(base, 3)});
  auto cachedOnly = [&](const std::vector<std::string>& files, bool& notCached) {
    Found f;
    std::atomic<int> finished = 0;
    notCached = false;
    for (auto& s : DupCompare::compare(
             files, int64_t(length), true, [&] { ++finished; }, 0, DupCompare::kReaders, &notCached)) {
      f.sets.insert(s.members);
      f.digests[s.members.front()] = s.digest;
    }
    f.finished = finished;
    return f;
  };
  // Read in first; a busy machine may take pages back before they are compared: read in again.
  auto cachedAfterReading = [&](const std::vector<std::string>& files, bool& notCached) {
    Found f;
    for (int attempt = 0; attempt < 4 && (attempt == 0 || notCached); ++attempt) {
      for (const std::string& p : files) testenv::readFile(p);
      f = cachedOnly(files, notCached);
    }
    return f;
  };
  enum Cached { none, allButTheLastPages, all };
  for (const Cached cached : {none, allButTheLastPages, all}) {
    SCOPED_TRACE(cached == none ? "none cached" : cached == all ? "all cached" : "one file but its last pages");
    if (!dupfixture::uncache(paths)) GTEST_SKIP() << "this file system keeps pages cached";
    if (cached != none)
      for (const std::string& p : paths) testenv::readFile(p);
    if (cached == allButTheLastPages) dupfixture::cacheAllBut(paths[2], 8192);
    bool notCached = false;
    const Found f = cached == all ? cachedAfterReading(paths, notCached) : cachedOnly(paths, notCached);
    EXPECT_EQ(notCached, cached != all);
    if (cached != all) {
      EXPECT_TRUE(f.sets.empty());
      EXPECT_EQ(f.finished, 0);
    }
    if (cached == none) {
      // Still out of the cache (no read-ahead started): read from the disk, they get their digest.
      const Found d = compareAll({paths[0], paths[2]}, int64_t(length));
      EXPECT_EQ(d.digests.at(0), digestOf(paths[0], true));
    } else if (cached == all) {
      EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 2}}));
      EXPECT_EQ(f.digests.at(0), "");
      EXPECT_EQ(f.finished, int(paths.size()));
    }
  }
  // A file that cannot be read drops out as in an ordinary comparison.
  bool notCached = false;
  const Found f = cachedAfterReading({paths[0], dir / "gone", paths[2]}, notCached);
  EXPECT_FALSE(notCached);
  EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 2}}));
  EXPECT_EQ(f.finished, 3);
}
