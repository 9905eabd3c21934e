#include "VantoroKit/Duplicates/DupScanner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/Files/BulkDir.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/HashCache.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestAccount.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Duplicates/DupFixture.h"

namespace fs = std::filesystem;
using dupfixture::content;
using dupfixture::paths;
using testenv::TempHome;
using testenv::writeFile;

namespace {

std::set<std::set<std::string>> setsOf(const std::vector<DupGroup>& groups) {
  std::set<std::set<std::string>> out;
  for (const auto& g : groups) {
    auto p = paths(g);
    out.insert({p.begin(), p.end()});
  }
  return out;
}

}  // namespace

// Length, sample blocks, then the files read side by side: each step must
// split what the one before could not tell apart, and only the longer sets
// get whole digests.
TEST(DupScanner, SetsAreByteIdenticalFiles) {
  TempHome home;
  const std::string r = home / "scan";
  std::string head = content(120'000, 1);
  std::string other = head;
  other[100'000] ^= 1;  // beyond the first 64 KiB, inside a file the first digest covers whole
  writeFile(r + "/a/120k", head);
  writeFile(r + "/b/120k", other);
  writeFile(r + "/a/131072", content(131'072, 2));
  writeFile(r + "/b/131072", content(131'072, 2));
  std::string middle = content(131'072, 3);
  writeFile(r + "/a/131072-middle", middle);
  middle[65'536] ^= 1;
  writeFile(r + "/b/131072-middle", middle);
  // 131,073 bytes: byte 65,536 is in neither the head nor the tail.
  std::string gap = content(131'073, 4);
  writeFile(r + "/a/131073-gap", gap);
  gap[65'536] ^= 1;
  writeFile(r + "/b/131073-gap", gap);
  writeFile(r + "/a/131073", content(131'073, 5));
  writeFile(r + "/c/131073", content(131'073, 5));
  const std::string big = content(300'000, 6);
  for (const char* p : {"/a/big", "/b/big", "/c/big"}) writeFile(r + p, big);
  // Never candidates: inside a hidden folder or a package, or hidden themselves.
  for (const char* p : {"/.hidden/big", "/a/.big", "/Tool.app/big", "/Tool.app/Contents/big"}) writeFile(r + p, big);
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(r))
    if (e.is_regular_file()) written.push_back(e.path().string());
  const bool cold = dupfixture::uncache(written);  // as if not read since the machine started

  ScanCounter counter;
  std::vector<DupGroup> groups;
  {
    ScanCounter::Binding bind(&counter);
    groups = DupScanner::scan(r, 100'000, DupKeep::oldest);
  }
  EXPECT_EQ(setsOf(groups), (std::set<std::set<std::string>>{{r + "/a/big", r + "/b/big", r + "/c/big"},
                                                             {r + "/a/131073", r + "/c/131073"},
                                                             {r + "/a/131072", r + "/b/131072"}}));
  // Largest `wasted` first; on a volume that shares no blocks each copy frees its length.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].size, 300'000);
  EXPECT_EQ(groups[0].wasted(), 600'000);
  EXPECT_EQ(groups[1].size, 131'073);
  EXPECT_EQ(groups[2].size, 131'072);
  for (const auto& g : groups) {
    EXPECT_FALSE(g.files[0].selected);
    for (size_t i = 1; i < g.files.size(); ++i) EXPECT_TRUE(g.files[i].selected);
    for (const auto& f : g.files) {
      EXPECT_EQ(f.size, g.size);
      EXPECT_EQ(g.created.count(f.url), 1u);
      struct stat st {};
      ASSERT_EQ(stat(f.url.c_str(), &st), 0);
      EXPECT_EQ(g.seen.at(f.url).fileID, st.st_ino);
      EXPECT_EQ(g.seen.at(f.url).length, g.size);
    }
  }
  // Whole digests are kept for the copies of the longer sets of three only
  // (a pair is compared again instead; the 131,073-byte gap pair differs in
  // its middle block and is never read whole), and they are the digests of
  // the whole files; none for files all in the page cache.
  HashCache cache;
  EXPECT_EQ(cache.size(), cold ? 3u : 0u);
  for (const auto& g : groups) {
    if (g.size <= DupScanner::kFullPassAbove) continue;
    for (const auto& f : g.files) {
      const auto now = BulkDir::attributes(f.url.c_str());
      ASSERT_TRUE(now);
      IndexedFile record;
      record.fileID = now->inode;
      record.size = now->size;
      record.changed = now->changed;
      EXPECT_EQ(cache.get(f.url, record), cold && g.files.size() >= 3 ? FS::hash(f.url) : std::nullopt) << f.url;
    }
  }
  // "Checking contents" counts the files read whole, over 131,072 bytes, whose
  // samples matched another's: the 131,073-byte pair and the big copies. The
  // three pairs up to 131,072 bytes are compared too, uncounted.
  const auto s = counter.snapshot();
  EXPECT_EQ(s.phase, "Checking contents");
  EXPECT_EQ(s.steps, 5);
  EXPECT_EQ(s.done, 5);

  // Again with the cache: the same sets, also when a new copy joins a length
  // whose other files the cache knows.
  EXPECT_EQ(setsOf(DupScanner::scan(r, 100'000, DupKeep::oldest)), setsOf(groups));
  writeFile(r + "/d/big", big);
  auto again = setsOf(DupScanner::scan(r, 100'000, DupKeep::oldest));
  EXPECT_EQ(again.size(), 3u);
  EXPECT_EQ(again.count({r + "/a/big", r + "/b/big", r + "/c/big", r + "/d/big"}), 1u);
}

// Long files alike in length and samples are told apart by their bytes:
// copies that differ only in the last byte, in the middle or between the
// sampled blocks are no set; a pair and a trio of copies are, also beside
// such a near copy. Read from the disk and from the page cache alike.
TEST(DupScanner, LongFilesAreComparedByteForByte) {
  const size_t length = (2u << 20) + 5;
  const std::string base = content(length, 21);
  auto changed = [&](size_t at) {
    std::string s = base;
    s[at] ^= 0x40;
    return s;
  };
  const std::string late = changed(length * 3 / 4);  // between the sampled middle and last blocks
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    std::set<std::set<size_t>> sets;
  } cases[] = {{"identical pair", {base, base}, {{0, 1}}},
               {"pair differing in its last byte", {base, changed(length - 1)}, {}},
               {"pair differing in the middle", {base, changed(length / 2)}, {}},
               {"pair differing between the samples", {base, late}, {}},
               {"trio", {base, base, base}, {{0, 1, 2}}},
               {"pair and a near copy", {base, late, base}, {{0, 2}}},
               {"trio and a near copy", {late, base, base, base}, {{1, 2, 3}}},
               {"two pairs apart late", {base, late, late, base}, {{0, 3}, {1, 2}}}};
  for (const bool fromDisk : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fromDisk ? ", from the disk" : ", from the page cache"));
      TempHome home;
      const std::string r = home / "scan";
      std::vector<std::string> files;
      for (size_t i = 0; i < c.bodies.size(); ++i) {
        files.push_back(r + "/d" + std::to_string(i) + "/f");
        writeFile(files.back(), c.bodies[i]);
      }
      if (fromDisk) dupfixture::uncache(files);
      std::set<std::set<std::string>> expected;
      for (const auto& set : c.sets) {
        std::set<std::string> named;
        for (size_t i : set) named.insert(files[i]);
        expected.insert(named);
      }
      EXPECT_EQ(setsOf(DupScanner::scan(r, 0, DupKeep::oldest)), expected);
    }
  }
}

namespace {

// The bytes this process has read so far: what reading a set costs.
int64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// The bytes one search of `root` reads, and its sets.
std::pair<int64_t, std::set<std::set<std::string>>> readBy(const std::string& root) {
  const int64_t before = bytesRead();
  auto sets = setsOf(DupScanner::scan(root, 0, DupKeep::oldest));
  return {bytesRead() - before, sets};
}

// The digest the hash cache holds for the file as it is now.
std::optional<std::string> cachedDigest(const std::string& path) {
  const auto now = BulkDir::attributes(path.c_str());
  if (!now) return std::nullopt;
  IndexedFile record;
  record.fileID = now->inode;
  record.size = now->size;
  record.changed = now->changed;
  return HashCache().get(path, record);
}

}  // namespace

// What the hash cache keeps across searches of long files read from the
// disk. A set of three gets whole digests, and a later search reads nothing
// of it; a pair gets none and is compared again, and so is a trio beside a
// near copy. A new copy of a set the cache knows gets the set's digest
// without one being made, as does a copy replaced by an identical file; the
// next search again reads nothing.
TEST(DupScanner, HashCacheKeepsWhatALaterSearchUses) {
  TempHome home;
  const std::string r = home / "scan";
  const int64_t length = (1 << 20) + 5;
  const std::string trioBody = content(size_t(length), 31), pairBody = content(size_t(length), 32);
  std::string nearBody = content(size_t(length), 33);
  const std::vector<std::string> trio = {r + "/trio/a", r + "/trio/b", r + "/trio/c"};
  const std::vector<std::string> pair = {r + "/pair/a", r + "/pair/b"};
  const std::vector<std::string> near = {r + "/near/a", r + "/near/b", r + "/near/c", r + "/near/odd"};
  for (const std::string& p : trio) writeFile(p, trioBody);
  for (const std::string& p : pair) writeFile(p, pairBody);
  for (size_t i = 0; i < 3; ++i) writeFile(near[i], nearBody);
  nearBody[size_t(length) * 3 / 4] ^= 1;  // between the sampled blocks
  writeFile(near[3], nearBody);
  std::vector<std::string> all = trio;
  all.insert(all.end(), pair.begin(), pair.end());
  all.insert(all.end(), near.begin(), near.end());
  if (!dupfixture::uncache(all)) GTEST_SKIP() << "this file system keeps files in memory: no digest is made";
  if (bytesRead() < 0) GTEST_SKIP() << "no read count in /proc/self/io";

  const auto first = setsOf(DupScanner::scan(r, 0, DupKeep::oldest));
  EXPECT_EQ(first, (std::set<std::set<std::string>>{
                       {trio.begin(), trio.end()}, {pair.begin(), pair.end()}, {near[0], near[1], near[2]}}));
  EXPECT_EQ(HashCache().size(), 3u);
  for (const std::string& p : trio) EXPECT_EQ(cachedDigest(p), FS::hash(p)) << p;

  // Known: nothing read. A pair, or a trio beside a near copy: read whole again.
  auto [read, sets] = readBy(r + "/trio");
  EXPECT_LT(read, length / 2);
  EXPECT_EQ(sets, (std::set<std::set<std::string>>{{trio.begin(), trio.end()}}));
  std::tie(read, sets) = readBy(r + "/pair");
  EXPECT_GE(read, 2 * length);
  EXPECT_EQ(sets.size(), 1u);
  std::tie(read, sets) = readBy(r + "/near");
  EXPECT_GE(read, 3 * length);
  EXPECT_EQ(sets.size(), 1u);
  EXPECT_EQ(HashCache().size(), 3u);

  // A fourth copy: the four are compared (no digest read on top), the new
  // copy gets the set's digest, and the next search reads nothing.
  const std::string fourth = r + "/trio/d";
  writeFile(fourth, trioBody);
  std::tie(read, sets) = readBy(r + "/trio");
  EXPECT_GE(read, 4 * length);
  EXPECT_LT(read, 4 * length + length / 2);
  EXPECT_EQ(sets, (std::set<std::set<std::string>>{{trio[0], trio[1], trio[2], fourth}}));
  EXPECT_EQ(cachedDigest(fourth), FS::hash(fourth));
  EXPECT_LT(readBy(r + "/trio").first, length / 2);

  // Down to a pair the cache knows: nothing read. One copy replaced by an
  // identical file (a new inode): the two are compared, and the new file
  // gets the digest of the other.
  fs::remove(trio[2]);
  fs::remove(fourth);
  EXPECT_LT(readBy(r + "/trio").first, length / 2);
  fs::remove(trio[1]);
  writeFile(trio[1], trioBody);
  std::tie(read, sets) = readBy(r + "/trio");
  EXPECT_GE(read, 2 * length);
  EXPECT_EQ(sets, (std::set<std::set<std::string>>{{trio[0], trio[1]}}));
  EXPECT_EQ(cachedDigest(trio[1]), FS::hash(trio[1]));
  EXPECT_LT(readBy(r + "/trio").first, length / 2);
}

// Two names of one file are one candidate: the first path in index order
// stands for it, and a separate copy pairs with that path.
TEST(DupScanner, HardLinksCountOnce) {
  TempHome home;
  const std::string r = home / "scan";
  writeFile(r + "/a/orig", content(200'000, 1));
  fs::create_hard_link(r + "/a/orig", r + "/a/link");
  EXPECT_TRUE(DupScanner::scan(r, 0, DupKeep::oldest).empty());

  writeFile(r + "/b/copy", content(200'000, 1));
  auto groups = DupScanner::scan(r, 0, DupKeep::oldest);
  ASSERT_EQ(groups.size(), 1u);
  auto p = paths(groups[0]);
  std::sort(p.begin(), p.end());
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(p[0] == r + "/a/link" || p[0] == r + "/a/orig") << p[0];
  EXPECT_EQ(p[1], r + "/b/copy");
}

TEST(DupScanner, MinimumSizeIsInclusive) {
  TempHome home;
  const std::string r = home / "scan";
  for (const char* d : {"/a", "/b"}) {
    writeFile(r + d + "/exact", content(200'000, 1));
    writeFile(r + d + "/shorter", content(199'999, 2));
  }
  EXPECT_EQ(DupScanner::scan(r, 200'000, DupKeep::oldest).size(), 1u);
  EXPECT_EQ(DupScanner::scan(r, 199'999, DupKeep::oldest).size(), 2u);
  EXPECT_EQ(DupScanner::scan(r, 200'001, DupKeep::oldest).size(), 0u);
}

TEST(DupScanner, NothingToFind) {
  TempHome home;
  EXPECT_TRUE(DupScanner::scan(home / "missing", 0, DupKeep::oldest).empty());
  fs::create_directories(home / "empty");
  EXPECT_TRUE(DupScanner::scan(home / "empty", 0, DupKeep::oldest).empty());
  writeFile(home / "unique/a", content(150'000, 1));
  writeFile(home / "unique/b", content(150'000, 2));
  writeFile(home / "unique/c", content(150'001, 1));
  EXPECT_TRUE(DupScanner::scan(home / "unique", 0, DupKeep::oldest).empty());
}

// A copy the scanning user cannot read drops out; the others stay a set.
// Root reads everything, so then the scan runs in a process as "nobody".
TEST(DupScanner, UnreadableCopyLeavesTheReadableOnes) {
  TempHome home;
  const std::string r = home / "scan";
  for (const char* p : {"/a/f", "/b/f", "/c/f"}) writeFile(r + p, content(300'000, 7));
  const std::string cache = home / "cache";
  fs::create_directories(cache);
  fs::permissions(cache, fs::perms::all);
  for (const std::string& p : {home.path(), r, r + "/a", r + "/b", r + "/c"})
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec | fs::perms::group_read |
                           fs::perms::others_read);
  for (const char* p : {"/a/f", "/b/f", "/c/f"}) fs::permissions(r + p, fs::perms::all);
  fs::permissions(r + "/b/f", fs::perms::none);

  testenv::ProgramCopy dups(VANTORO_DUPS);  // "nobody" may not reach the build folder
  ASSERT_TRUE(dups.ok());
  std::string command = "HOME=" + cache + " XDG_CACHE_HOME=" + cache + " " + dups.path() + " " + r;
  if (geteuid() == 0) {
    if (system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups env " + command;
  }
  EXPECT_EQ(testenv::commandOutput(command), r + "/a/f\n" + r + "/c/f");
}

// A complete clone shares every block with its original: removing it frees
// nothing, so a set whose only extra copy is a clone is not offered.
// The same rule wherever the volume never shares blocks (ext4, tmpfs): the
// two clones' private sizes are faked as 0, the plain copy's is read.
TEST(DupScanner, ClonesFreeNothingWithFakedPrivateSizes) {
  TempHome home;
  const std::string r = home / "scan";
  writeFile(r + "/a/orig", content(300'000, 1));
  writeFile(r + "/b/clone", content(300'000, 1));
  const std::set<std::string> clones = {r + "/a/orig", r + "/b/clone"};
  const DupScanner::PrivateSize faked = [&](const std::string& path) -> std::optional<int64_t> {
    if (clones.count(path)) return 0;
    return std::nullopt;
  };
  for (DupKeep keep : DupKeepText::all) EXPECT_TRUE(DupScanner::scan(r, 0, keep, faked).empty());

  writeFile(r + "/c/copy", content(300'000, 1));
  auto groups = DupScanner::scan(r, 0, DupKeep::oldest, faked);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].files.size(), 3u);
  for (const auto& f : groups[0].files) EXPECT_EQ(f.size, clones.count(f.url) ? 0 : 300'000) << f.url;
  EXPECT_GT(groups[0].wasted(), 0);
}

TEST(DupScanner, ClonesFreeNothing) {
  TempHome home;
  const std::string r = home / "scan";
  writeFile(r + "/a/orig", content(300'000, 1));
  fs::create_directories(r + "/b");
  if (system(("cp --reflink=always " + r + "/a/orig " + r + "/b/clone 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "this file system does not share blocks between files";
  EXPECT_TRUE(DupScanner::scan(r, 0, DupKeep::oldest).empty());
  writeFile(r + "/c/copy", content(300'000, 1));
  auto groups = DupScanner::scan(r, 0, DupKeep::oldest);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].files.size(), 3u);
  int64_t clone = -1;
  for (const auto& f : groups[0].files)
    if (f.url == r + "/b/clone") clone = f.size;
  EXPECT_EQ(clone, 0);
}
