#include "VantoroKit/Duplicates/DupCompare.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

// The sets as member lists, and whether each was in the page cache, by first member.
struct Found {
  std::set<std::vector<size_t>> sets;
  std::map<size_t, bool> cached;
  int finished = 0;
};

Found compareAll(const std::vector<std::string>& paths, int64_t length, size_t threads = DupCompare::kReaders,
                 const std::function<void()>& onFinished = {}) {
  Found f;
  std::atomic<int> finished = 0;  // counted on the workers too
  for (auto& s : DupCompare::compare(
           paths, length,
           [&] {
             ++finished;
             if (onFinished) onFinished();
           },
           0, threads)) {
    f.sets.insert(s.members);
    f.cached[s.members.front()] = s.cached;
  }
  f.finished = finished;
  return f;
}

std::string flipped(std::string s, size_t at, char bits = 1) {
  s[at] ^= bits;
  return s;
}

}  // namespace

// Whole files over several chunks: copies that part at the first byte, at a
// chunk's edge or at the last byte leave the set, and a pair that parts from
// the rest later forms its own set; sets read from the disk say so, also the
// pair split off late.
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
  EXPECT_EQ(c.cached, (std::map<size_t, bool>{{0, !cold}, {2, !cold}}));
}

// Whether a set's files were in the page cache is looked at before they are
// read: files read whole just before are, also when a few pages of one were
// taken back (under memory pressure); files not read since the machine
// started are not, whatever drops out beside them (other bytes, unreadable,
// another length). Files up to kShortFile bytes are never said to be.
TEST(DupCompare, SetsTellWhetherTheyCameFromThePageCache) {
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
  } cases[] = {{"copies only", "", none},
               {"copies only, all in the page cache", "", all},
               {"copies only, in the page cache but a few pages of one", "", allButAFew},
               {"one differs in its last byte", odd, none},
               {"one cannot be read", dir / "missing", none},
               {"one has another length", shorter, none}};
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
    // What was read in stays until it is compared, however busy the machine.
    std::optional<testenv::pages::Hold> whole, most;
    if (c.cached == all) whole.emplace(copies);
    if (c.cached == allButAFew) {
      whole.emplace(std::vector<std::string>{copies[0], copies[2]});
      most.emplace(std::vector<std::string>{copies[1]}, length - 16'384);
    }
    if ((whole && !whole->ok()) || (most && !most->ok())) GTEST_SKIP() << testenv::pages::Hold::refused;
    const Found f = compareAll(paths, int64_t(length));
    EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 1, 2}}));
    EXPECT_EQ(f.cached.at(0), !cold);
    EXPECT_EQ(f.finished, int(paths.size()));
  }
  const auto shorts = writeAll(dir, {base.substr(0, 131'072), base.substr(0, 131'072)});
  for (const std::string& p : shorts) testenv::readFile(p);
  EXPECT_FALSE(compareAll(shorts, 131'072).cached.at(0));
}

// A file's digest is its SHA-256, as FS::hash gives it, over chunks and
// holes (leading, between data, trailing, the whole file); nothing for a
// file of another length, one that cannot be read, or a folder.
TEST(DupCompare, DigestIsTheContentsSha256) {
  TempDir dir;
  const int64_t mib = 1 << 20;
  auto sparse = [&](const std::string& name, int64_t length, const std::vector<std::pair<int64_t, size_t>>& data) {
    const std::string path = dir / name;
    writeFile(path, "");
    std::filesystem::resize_file(path, uint64_t(length));
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    EXPECT_TRUE(f);
    if (!f) return path;
    for (const auto& [at, n] : data) {
      const std::string bytes = content(n, uint32_t(at));
      std::fseek(f, long(at), SEEK_SET);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
    return path;
  };
  struct Case {
    const char* name;
    int64_t length;
    std::vector<std::pair<int64_t, size_t>> data;  // written stretches; the rest a hole
  } cases[] = {{"empty", 0, {}},
               {"one byte", 1, {{0, 1}}},
               {"over several chunks", 3 * mib + 5, {{0, size_t(3 * mib + 5)}}},
               {"holes between data", 6 * mib, {{0, 4096}, {3 * mib + 7, 100'000}, {6 * mib - 10, 10}}},
               {"a hole first and last", 5 * mib + 1, {{2 * mib, size_t(mib)}}},
               {"all a hole", 4 * mib, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = sparse(c.name, c.length, c.data);
    ASSERT_TRUE(FS::hash(path));
    EXPECT_EQ(DupCompare::digest(path, c.length), FS::hash(path));
    EXPECT_EQ(DupCompare::digest(path, c.length + 1), std::nullopt);
  }
  EXPECT_EQ(DupCompare::digest(dir / "missing", 0), std::nullopt);
  EXPECT_EQ(DupCompare::digest(dir.path(), 4096), std::nullopt);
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
  std::set<std::vector<size_t>> expected = {{0, 91}};
  for (size_t r = 0; r < 30; ++r) expected.insert({r == 0 ? 30 : r, r == 0 ? 60 : r + 30, r == 0 ? 90 : r + 60});
  for (const size_t threads : {size_t(1), DupCompare::kReaders}) {  // a spinning disk's one reader, or several
    const Found f = compareAll(paths, int64_t(length), threads);
    EXPECT_EQ(f.sets, expected) << threads;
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
               paths, int64_t(length), [&] { ++finished; }, head))
        sets.insert(s.members);
      EXPECT_EQ(sets, expected) << head;
      EXPECT_EQ(finished, int(paths.size())) << head;
    }
  }
}

// The bytes alone decide: a copy that differs only in its last byte or in
// its middle leaves the set, down to an empty file.
TEST(DupCompare, BytesDecide) {
  for (const size_t length : {size_t(120'000), size_t(131'072), size_t(1'000'001), size_t(1)}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string base = content(length, 2);
    const auto paths = writeAll(dir, {base, base, flipped(base, length - 1), base, flipped(base, length / 2, 2)});
    const Found f = compareAll(paths, int64_t(length));
    EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 1, 3}}));
    EXPECT_EQ(f.finished, int(paths.size()));
    EXPECT_EQ(compareAll({paths[0], paths[2]}, int64_t(length)).sets, (std::set<std::vector<size_t>>{}));
    EXPECT_EQ(compareAll({paths[4], paths[3]}, int64_t(length)).sets, (std::set<std::vector<size_t>>{}));
    EXPECT_EQ(compareAll({paths[3], paths[1]}, int64_t(length)).sets, (std::set<std::vector<size_t>>{{0, 1}}));
  }
  TempDir dir;
  const auto empty = writeAll(dir, {"", ""});
  EXPECT_EQ(compareAll(empty, 0).sets, (std::set<std::vector<size_t>>{{0, 1}}));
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

// A copy truncated while it is compared drops out, to half its length, by
// its last byte or to nothing; the others still make a set.
TEST(DupCompare, CopyTruncatedWhileComparedDropsOut) {
  const size_t length = (1u << 20) + 3;  // many chunks
  const std::string base = content(length, 12);
  for (const size_t to : {length / 2, length - 1, size_t(0)}) {
    SCOPED_TRACE(to);
    TempDir dir;
    // The odd file differs in its first byte: it is told finished once the
    // first chunks are read, while the copies are still being read.
    const auto paths = writeAll(dir, {base, base, base, flipped(base, 0)});
    std::atomic<bool> cut{false};
    const Found f = compareAll(paths, int64_t(length), 1, [&] {
      if (!cut.exchange(true)) {
        EXPECT_EQ(::truncate(paths[2].c_str(), off_t(to)), 0);
      }
    });
    EXPECT_TRUE(cut);
    EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 1}}));
    EXPECT_EQ(f.finished, 4);
  }
}

// A copy its reader may not read (mode 000) drops out; the others still make
// a set. Root reads it all the same: this thread then opens files as the
// ordinary user "nobody" would (its file-system user, which drops root's
// right to read anything).
TEST(DupCompare, CopyTheUserMayNotReadDropsOut) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const size_t length = 300'000;
  const auto paths = writeAll(dir, {content(length, 13), content(length, 13), content(length, 13)});
  for (const std::string& p : paths) ::chmod(p.c_str(), 0644);
  ::chmod(paths[1].c_str(), 0);
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  const int probe = ::open(paths[0].c_str(), O_RDONLY | O_CLOEXEC);
  const bool reachable = probe >= 0;
  if (reachable) ::close(probe);
  const Found f = reachable ? compareAll(paths, int64_t(length), 1) : Found{};
  if (root) ::setfsuid(0);
  if (!reachable) GTEST_SKIP() << "an ordinary user cannot reach the temporary folder " << dir.path();
  EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 2}}));
  EXPECT_EQ(f.finished, 3);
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
    // Read in, then asked of the cache alone, its pages held in between.
    const std::optional<uint64_t> key = sampleKey(path, length, blocks);
    ASSERT_TRUE(key);
    testenv::pages::Hold hold({path});
    if (!hold.ok()) GTEST_SKIP() << testenv::pages::Hold::refused;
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
             files, int64_t(length), [&] { ++finished; }, 0, DupCompare::kReaders, &notCached)) {
      f.sets.insert(s.members);
      f.cached[s.members.front()] = s.cached;
    }
    f.finished = finished;
    return f;
  };
  // Read in first and held until compared, however busy the machine.
  auto cachedAfterReading = [&](const std::vector<std::string>& files, bool& notCached) {
    std::vector<std::string> there;
    for (const std::string& p : files)
      if (std::filesystem::exists(p)) there.push_back(p);
    testenv::pages::Hold hold(there);
    if (!hold.ok()) ADD_FAILURE() << testenv::pages::Hold::refused;
    return cachedOnly(files, notCached);
  };
  if (!testenv::pages::Hold(paths).ok()) GTEST_SKIP() << testenv::pages::Hold::refused;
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
      // Still out of the cache (no read-ahead started): read from the disk, and say so.
      const Found d = compareAll({paths[0], paths[2]}, int64_t(length));
      EXPECT_FALSE(d.cached.at(0));
    } else if (cached == all) {
      EXPECT_EQ(f.sets, (std::set<std::vector<size_t>>{{0, 2}}));
      EXPECT_TRUE(f.cached.at(0));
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
