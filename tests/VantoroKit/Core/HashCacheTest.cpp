#include "VantoroKit/Core/HashCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "Platform/BulkDir.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;

namespace {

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

// Waits until the file system's clock has moved on, so a change gets a new change time.
void nextTick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace

TEST(HashCache, HitOnlyForTheSameFileInTheSameState) {
  testenv::TempHome home;
  const std::string p = home / "a.bin";
  testenv::writeFile(p, "content");
  IndexedFile f = described(p);
  {
    HashCache c;
    EXPECT_EQ(c.get(p, f), std::nullopt);
    c.put(p, f, "h1");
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
  nextTick();
  testenv::writeFile(p, "CONTENT");
  EXPECT_EQ(c.get(p, f), std::nullopt);  // the index's record is behind the disk: no digest
  IndexedFile edited = described(p);
  EXPECT_EQ(edited.fileID, f.fileID);
  EXPECT_EQ(c.get(p, edited), std::nullopt);

  // Deleted and replaced by another file of the same path and size.
  c.put(p, edited, "h2");
  ASSERT_EQ(c.get(p, edited), "h2");
  const std::string other = home / "other.bin";
  testenv::writeFile(other, "CONTENT");
  fs::rename(other, p);
  IndexedFile replaced = described(p);
  EXPECT_NE(replaced.fileID, edited.fileID);
  EXPECT_EQ(c.get(p, replaced), std::nullopt);
  EXPECT_EQ(c.get(p, edited), std::nullopt);

  // A record that no longer describes the file is not stored.
  c.put(p, edited, "stale");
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
