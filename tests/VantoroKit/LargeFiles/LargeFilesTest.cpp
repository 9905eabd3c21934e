// The age filter, the finder over the file index and the last-used date.
#include "VantoroKit/LargeFiles/LargeFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "VantoroKit/LargeFiles/FileAge.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/LargeFiles/Tmpfs.h"

namespace {

using namespace std::chrono;
using Date = LargeFiles::Date;

// A set, because these checks are about which files are listed; order is compared separately where
// it matters.
std::set<std::string> paths(const std::vector<FileItem>& items) {
  std::set<std::string> out;
  for (const auto& i : items) out.insert(i.url);
  return out;
}

// A file of `bytes` real bytes: the index sizes files by their blocks.
void file(const std::string& path, size_t bytes) { testenv::writeFile(path, std::string(bytes, 'x')); }

void setModified(const std::string& path, Date when) {
  // The kernel wants whole seconds and the nanoseconds left over: 1,720,000,000 s becomes
  // {1720000000, 0}. Dates before 1970 would give a negative remainder, which utimensat refuses,
  // so keep to later ones.
  const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileAge, CasesDaysAndCutOffs) {
  EXPECT_EQ(FileAges::all, (std::array<FileAge, 4>{FileAge::any, FileAge::months6, FileAge::year1, FileAge::years2}));
  // Ages are plain days of 86,400 seconds, with no calendar months or leap days: 180 × 86,400 =
  // 15,552,000, and two years are 730 days. Day counts other than the four known ones give no age,
  // and -180 is not taken for 180.
  struct Case {
    int days;
    std::optional<FileAge> age;
    int64_t offset;  // seconds back from now; 0: no cut-off
  } cases[] = {
      {0, FileAge::any, 0},
      {180, FileAge::months6, 15552000},
      {365, FileAge::year1, 31536000},
      {730, FileAge::years2, 63072000},
      {90, std::nullopt, 0},
      {-180, std::nullopt, 0},
  };
  const Date now = system_clock::now();
  for (const auto& c : cases) {
    EXPECT_EQ(FileAges::fromRaw(c.days), c.age) << c.days;
    // An unknown day count has no age to turn back into days or into a cut-off.
    if (!c.age) continue;
    EXPECT_EQ(FileAges::raw(*c.age), c.days);
    const auto cutoff = FileAges::cutoff(*c.age, now);
    // FileAge::any has no cut-off at all, which differs from a cut-off equal to now.
    if (c.offset == 0)
      EXPECT_EQ(cutoff, std::nullopt);
    else
      EXPECT_EQ(cutoff, now - seconds(c.offset)) << c.days;
  }
}

TEST(FileAge, OldMeansStrictlyBeforeTheCutOff) {
  const Date cutoff = system_clock::now() - hours(24 * 365);
  // A file last used exactly at the cut-off is not old; one nanosecond earlier, it is.
  EXPECT_FALSE(FileAges::isOld(cutoff, cutoff));
  EXPECT_TRUE(FileAges::isOld(cutoff - nanoseconds(1), cutoff));
  EXPECT_FALSE(FileAges::isOld(cutoff + hours(1), cutoff));
  EXPECT_TRUE(FileAges::isOld(std::nullopt, cutoff));  // no date: the distant past
}

TEST(LargeFiles, FindListsBigFilesOutsidePackagesInIndexOrder) {
  testenv::TempHome home;
  const std::string root = home / "Stuff";
  file(root + "/big.iso", 400000);
  // 204,800 is 50 blocks of 4096 bytes, so sizing by blocks leaves it exactly at the threshold.
  // small.bin rounds up to 151,552 and stays below.
  file(root + "/edge.bin", 204800);  // exactly the threshold: listed
  file(root + "/small.bin", 150000);
  file(root + "/.hidden/big.dat", 300000);
  // Both package files are larger than the threshold, so only their place inside a .app or .bundle
  // folder can keep them out. The hidden folder below the root gets no such treatment.
  file(root + "/Viewer.app/Contents/MacOS/huge", 500000);
  file(root + "/Report.bundle/data", 500000);
  file(root + "/a/b/c/deep.mov", 250000);

  const auto items = LargeFiles::find(root, 204800);
  EXPECT_EQ(paths(items), (std::set<std::string>{root + "/big.iso", root + "/edge.bin", root + "/.hidden/big.dat",
                                                 root + "/a/b/c/deep.mov"}));
  for (const auto& i : items) {
    // Found files start unticked and unlabelled, so nothing is chosen for the user.
    EXPECT_FALSE(i.selected);
    EXPECT_EQ(i.label, std::nullopt);
    EXPECT_GE(i.size, 204800) << i.url;
  }
  // Every recorded file at 0; the same files, in the same order, with new identities.
  const auto all = LargeFiles::find(root, 0);
  // The four from above and small.bin. Even with no minimum size, the two files inside packages
  // stay out.
  EXPECT_EQ(all.size(), 5u);
  const auto again = LargeFiles::find(root, 0);
  ASSERT_EQ(again.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(again[i].url, all[i].url);
    EXPECT_NE(again[i].id, all[i].id);
  }
}

// Files directly in "/" take one slash; live, non-package folders only.
TEST(LargeFiles, ItemsJoinPathsUnderTheRoot) {
  // A tree built by hand needs no disk and can hold states that are awkward to produce there, such
  // as a folder no longer alive.
  IndexTree tree;
  tree.root = tree.walkBase = "/";
  tree.dirs.resize(4);
  tree.dirs[0].files = {{.name = "swapfile", .allocated = 300}, {.name = "tiny", .allocated = 10}};
  // Children are positions in dirs, and slot 0 is the root. The vector gets its full size first
  // because the entries below are assigned by index.
  tree.dirs[0].children = {1, 2, 3};
  tree.dirs[1] = {.parent = 0, .name = "srv", .depth = 1};
  tree.dirs[1].files = {{.name = "disk.img", .allocated = 200}};
  // The files of this dead folder and of the package below have 900 bytes each, well over the
  // minimum of 200, so size cannot be what excludes them.
  tree.dirs[2] = {.parent = 0, .name = "gone", .depth = 1, .alive = false};
  tree.dirs[2].files = {{.name = "stale", .allocated = 900}};
  tree.dirs[3] = {.parent = 0, .name = "Tool.app", .depth = 1};
  tree.dirs[3].flags.add(DirFlags::package);
  tree.dirs[3].files = {{.name = "inner", .allocated = 900}};
  const auto items = LargeFiles::items(tree, 200);
  // "tiny" has 10 bytes and falls short, while disk.img has exactly 200 and counts. The root's own
  // files come before those of its folders.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].url, "/swapfile");
  EXPECT_EQ(items[0].size, 300);
  EXPECT_EQ(items[1].url, "/srv/disk.img");
}

TEST(LargeFiles, LastUsedIsTheLaterOfModifiedAndTheRecentList) {
  testenv::TempHome home;
  const std::string opened = home / "Movies/opened.mkv", edited = home / "Movies/edited.mkv";
  const std::string unlisted = home / "Movies/plain.mkv";
  for (const auto& p : {opened, edited, unlisted}) file(p, 10);
  const Date old = Date(seconds(1500000000));
  setModified(opened, old);
  setModified(unlisted, old);
  setModified(edited, Date(seconds(1720000000)));
  // Opened in 2024 after a modification in 2017; the other one edited after its last opening.
  testenv::writeFile(home / ".local/share/recently-used.xbel",
                     "<?xml version=\"1.0\"?><xbel version=\"1.0\">"
                     "<bookmark href=\"file://" +
                         opened +
                         "\" modified=\"2024-01-01T00:00:00Z\"/>"
                         "<bookmark href=\"file://" +
                         edited + "\" visited=\"2024-01-01T00:00:00Z\"/></xbel>");
  // 1,704,067,200 is midnight UTC on 1 January 2024, the bookmark's date. This bookmark has only a
  // "modified" date, so that attribute counts as a use as well.
  EXPECT_EQ(LargeFiles::lastUsed(opened), Date(seconds(1704067200)));
  EXPECT_EQ(LargeFiles::lastUsed(edited), Date(seconds(1720000000)));
  // Without a bookmark the modification date stands alone; with no file and no bookmark, as in the
  // next check, there is no date.
  EXPECT_EQ(LargeFiles::lastUsed(unlisted), old);
  EXPECT_EQ(LargeFiles::lastUsed(home / "Movies/missing.mkv"), std::nullopt);
}

// "100 MB+" lists what find(1) lists above 104,857,599 bytes, on a tree of
// preallocated files: one block either side of the threshold, hidden ones,
// and deep ones.
TEST(LargeFiles, HundredMegabytesListsWhatFindLists) {
  testenv::TempHome home;
  // The files below take about 850 MB together, so the size limit must stay above that.
  testenv::Tmpfs disk("size=1200m");
  SKIP_WITHOUT(disk);
  // 104,857,600 bytes. The files at 4096 less and 4096 more are one block to either side.
  const int64_t mb100 = 100 << 20;
  const std::pair<const char*, int64_t> files[] = {
      {"under.bin", mb100 - 4096},          {"exact.bin", mb100},
      {"over.bin", mb100 + 4096},           {".hidden/big.vdi", 300 << 20},
      {"a/b/c/d/e/movie.mkv", 150 << 20},   {"a/small.txt", 200000},
      {"a/b/just under.dat", mb100 - 4096},
  };
  for (const auto& [name, size] : files) {
    const std::string path = disk / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // This reserves real blocks without writing any data. A file merely stretched to its length
    // would have none, and the index goes by blocks. The call returns the error number itself, so
    // 0 means success.
    ASSERT_EQ(::posix_fallocate(fd, 0, size), 0) << name;
    ::close(fd);
  }
  std::set<std::string> want;
  // The + means strictly more, so "+104857599c" takes in a file of exactly 104,857,600 bytes, just
  // as the minimum passed to LargeFiles::find does.
  const std::string listed = testenv::commandOutput("find '" + disk.path() + "' -xdev -type f -size +104857599c");
  for (size_t at = 0; at < listed.size();) {
    // Split at line ends only, so that a path with spaces stays whole. The next line covers a last
    // path with no line end after it.
    size_t end = listed.find('\n', at);
    if (end == std::string::npos) end = listed.size();
    want.insert(listed.substr(at, end - at));
    at = end + 1;
  }
  // exact.bin, over.bin, big.vdi and movie.mkv. Without this count, an empty answer from the
  // command would match an empty list and the comparison would prove nothing.
  EXPECT_EQ(want.size(), 4u);
  EXPECT_EQ(paths(LargeFiles::find(disk.path(), int64_t(100 * 1048576.0))), want);
}

}  // namespace
