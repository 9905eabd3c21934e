#include "VantoroKit/Core/HashCache.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "Platform/Files/BulkDir.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"
#include "tests/VantoroKit/PlistBytes.h"

namespace fs = std::filesystem;

namespace {

using plistbytes::bplist;
using plistbytes::container;

// The file as a listing would describe it now.
IndexedFile described(const std::string& path) {
  auto a = BulkDir::attributes(path.c_str());
  EXPECT_TRUE(a) << path;
  IndexedFile f;
  f.name = fs::path(path).filename();
  if (a) {
    f.size = a->size;
    f.allocated = a->allocated;
    f.fileID = a->inode;
    f.changed = a->changed;
  }
  return f;
}

}  // namespace

TEST(HashCache, HitOnlyForTheSameFileInTheSameState) {
  testenv::TempHome home;
  const std::string p = home / "a.bin";
  testenv::writeFile(p, "content");
  IndexedFile f = described(p);
  {
    HashCache c;
    EXPECT_EQ(c.get(p, f), std::nullopt);
    EXPECT_TRUE(c.put(p, f, "h1"));
    EXPECT_EQ(c.get(p, f), "h1");
    c.save();
  }
  HashCache c;  // read back from hashes.plist
  EXPECT_EQ(c.get(p, f), "h1");

  IndexedFile noTime = f;
  noTime.changed = 0;
  c.put(p, noTime, "h0");
  EXPECT_EQ(c.get(p, noTime), std::nullopt);  // no change time: never a hit, even right after put

  // Edited in place: same identifier and size, new change time.
  ASSERT_TRUE(testenv::waitPastChangeTimeOf(p));  // so the edit gets a new change time
  testenv::writeFile(p, "CONTENT");
  EXPECT_EQ(c.get(p, f), std::nullopt);  // the index's record is behind the disk: no digest
  IndexedFile edited = described(p);
  EXPECT_EQ(edited.fileID, f.fileID);
  EXPECT_EQ(c.get(p, edited), std::nullopt);

  // Deleted and replaced by another file of the same path and size.
  EXPECT_TRUE(c.put(p, edited, "h2"));
  ASSERT_EQ(c.get(p, edited), "h2");
  const std::string other = home / "other.bin";
  testenv::writeFile(other, "CONTENT");
  fs::rename(other, p);
  IndexedFile replaced = described(p);
  EXPECT_NE(replaced.fileID, edited.fileID);
  EXPECT_EQ(c.get(p, replaced), std::nullopt);
  EXPECT_EQ(c.get(p, edited), std::nullopt);

  // A record that no longer describes the file is not stored, and put says so.
  EXPECT_FALSE(c.put(p, edited, "stale"));
  EXPECT_EQ(c.get(p, replaced), std::nullopt);
}

TEST(HashCache, RoundTripsNamesOutsideAscii) {
  testenv::TempHome home;
  std::vector<std::string> paths = {home / "Caf\xc3\xa9.jpg", home / "\xf0\x9f\x93\xb7 photo.heic",
                                    home / std::string(40, 'n')};
  {
    HashCache c;
    for (const auto& p : paths) {
      testenv::writeFile(p, p);
      c.put(p, described(p), "digest of " + p);
    }
    c.save();
  }
  HashCache c;
  EXPECT_EQ(c.size(), paths.size());
  for (const auto& p : paths) EXPECT_EQ(c.get(p, described(p)), "digest of " + p);
}

TEST(HashCache, SaveWritesOnlyAfterPutAndDamagedFilesStartEmpty) {
  testenv::TempHome home;
  const std::string file = HashCache::file();
  EXPECT_EQ(file, home.path() + "/.cache/Vantoro/hashes.plist");
  {
    HashCache c;
    c.save();
  }
  EXPECT_FALSE(fs::exists(file));  // nothing stored, nothing written

  testenv::writeFile(file, "bplist00 damaged");
  {
    HashCache c;
    EXPECT_EQ(c.size(), 0u);
    c.save();
    EXPECT_EQ(testenv::readFile(file), "bplist00 damaged");  // left as it was
    const std::string p = home / "f";
    testenv::writeFile(p, "x");
    c.put(p, described(p), "abc");
    c.save();
  }
  EXPECT_EQ(testenv::readFile(file).substr(0, 8), "bplist00");
  EXPECT_EQ(HashCache().size(), 1u);
}

// The cache names the user's files: only the user may read it, also in a
// cache folder an older version made open to others.
TEST(HashCache, FileIsTheUsersAloneAndItsFolderIsTightened) {
  testenv::TempHome home;
  const std::string folder = home / ".cache/Vantoro";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  HashCache c;
  const std::string p = home / "f";
  testenv::writeFile(p, "x");
  c.put(p, described(p), "abc");
  c.save();
  EXPECT_EQ(fs::status(HashCache::file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
}

TEST(HashCache, PrunesDeletedFilesOnlyAboveTwoHundredThousand) {
  testenv::TempHome home;
  const std::string live = home / "live";
  testenv::writeFile(live, "x");
  IndexedFile f = described(live);
  // Entries of files that do not exist, written straight into the file.
  {
    HashCache c;
    c.put(live, f, "live");
    c.save();
  }
  for (size_t extra : {size_t(199'999), size_t(200'000)}) {
    // Build a cache with `extra` missing paths plus the live one by reading a
    // stored file with them (put refuses paths that do not exist).
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (size_t i = 0; i < extra; ++i)
      xml += "<key>/gone/" + std::to_string(i) +
             "</key><dict><key>id</key><integer>1</integer><key>size</key><integer>1</integer>"
             "<key>changed</key><real>1</real><key>hash</key><string>h</string></dict>";
    xml += "</dict></plist>";
    testenv::writeFile(HashCache::file(), xml);
    HashCache c;
    ASSERT_EQ(c.size(), extra);
    c.put(live, f, "live");
    c.save();
    EXPECT_EQ(HashCache().size(), extra + 1 > 200'000 ? 1u : extra + 1) << extra;
  }
}

// libplist nests recursively and parses a shared object once per reference:
// such files must give an empty cache, not a crash or gigabytes of memory.
TEST(HashCache, HostilePlistsGiveAnEmptyCacheNotACrashOrHugeMemory) {
  testenv::TempHome home;
  const uint32_t deep = 500'000;
  std::vector<std::string> nested;
  for (uint32_t i = 0; i < deep; ++i)
    nested.push_back(i + 1 < deep ? container(0xA0, {i + 1}) : std::string(1, char(0xA0)));
  // A top dictionary of 3,000 entries that all name one dictionary of 3,000 entries.
  const uint32_t wide = 3000;
  std::vector<uint32_t> topRefs, sharedRefs;
  for (uint32_t i = 0; i < wide; ++i) topRefs.push_back(2 + i), sharedRefs.push_back(2 + i);
  for (uint32_t i = 0; i < wide; ++i) topRefs.push_back(1), sharedRefs.push_back(2 + i);
  std::vector<std::string> shared = {container(0xD0, topRefs), container(0xD0, sharedRefs)};
  for (uint32_t i = 0; i < wide; ++i) {
    std::string k = "/k" + std::to_string(10000 + i);
    shared.push_back(char(0x50 | k.size()) + k);
  }
  // Well-formed entries whose hashes all name one string of 256 KiB: libplist copies it per entry.
  std::vector<uint32_t> entryRefs;
  for (uint32_t i = 0; i < wide; ++i) entryRefs.push_back(8 + 2 * i);
  for (uint32_t i = 0; i < wide; ++i) entryRefs.push_back(9 + 2 * i);
  std::string real(1, char(0x23)), big = "\x5F\x12";
  plistbytes::be(real, 0, 8);
  plistbytes::be(big, 256 << 10, 4);
  big.append(256 << 10, 'f');
  std::vector<std::string> sharedHash = {container(0xD0, entryRefs),
                                         "\x52id",
                                         "\x54size",
                                         "\x57"
                                         "changed",
                                         "\x54hash",
                                         "\x10\x01",
                                         real,
                                         big};
  for (uint32_t i = 0; i < wide; ++i) {
    std::string k = "/k" + std::to_string(10000 + i);
    sharedHash.push_back(char(0x50 | k.size()) + k);
    sharedHash.push_back(container(0xD0, {1, 2, 3, 4, 5, 5, 6, 7}));
  }
  // One well-formed entry whose path holds a NUL character: libplist asserts on reading such a key.
  auto withKey = [&](const std::string& key) {
    return bplist({container(0xD0, {1, 2}), key, container(0xD0, {3, 4, 5, 6, 7, 8, 9, 10}), "\x52id", "\x54size",
                   "\x57"
                   "changed",
                   "\x54hash", "\x10\x01", "\x10\x01", real, "\x51x"});
  };
  const std::string nulKey = withKey(std::string("\x54/a\0b", 5));
  const std::string nulWideKey = withKey(std::string("\x62\0/\0\0", 5));
  ASSERT_EQ(HashCache(withKey("\x54/a-b")).size(), 1u);  // the same file without the NUL is read
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (uint32_t i = 0; i < deep; ++i) xml += "<array>";
  for (uint32_t i = 0; i < deep; ++i) xml += "</array>";
  xml += "</plist>";

  const std::pair<const char*, std::string> cases[] = {
      {"binary nested deep", bplist(nested)},
      {"binary with one entry dictionary shared", bplist(shared)},
      {"binary with one hash string shared", bplist(sharedHash)},
      {"XML nested deep", xml},
      {"binary with a NUL in a path", nulKey},
      {"binary with a NUL in a UTF-16 path", nulWideKey},
  };
  auto peakKiB = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  for (const auto& [what, bytes] : cases) {
    testenv::writeFile(HashCache::file(), bytes);
    const long before = peakKiB();
    EXPECT_EQ(HashCache().size(), 0u) << what;
    EXPECT_LT(peakKiB() - before, 256 * 1024) << what;  // libplist alone took 2 GiB for the shared one
  }
}
