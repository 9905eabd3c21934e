#include "VantoroKit/Core/FS.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Platform/Files/Places.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestAccount.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;
using testenv::commandOutput;
using testenv::TempDir;
using testenv::TempHome;
using testenv::writeFile;

namespace {

int64_t blocksOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

}  // namespace

TEST(FS, SizeOfNothingOrDanglingLinkIsZeroAndCountsNothing) {
  TempDir dir;
  fs::create_symlink(dir / "gone", dir / "dangling");
  ScanCounter counter;
  ScanCounter::Binding bind(&counter);
  for (const std::string& p : {dir / "missing", dir / "dangling", dir / "missing/deeper"})
    EXPECT_EQ(FS::size(p), 0) << p;
  EXPECT_EQ(counter.snapshot(), ScanCounter::Snapshot{});
}

TEST(FS, SizeOfFileAddsItsBytesButNoFile) {
  TempDir dir;
  writeFile(dir / "a.bin", std::string(10000, 'x'));
  ScanCounter counter;
  counter.add(2, 5);
  ScanCounter::Binding bind(&counter);
  const int64_t size = FS::size(dir / "a.bin");
  EXPECT_EQ(size, blocksOf(dir / "a.bin"));
  EXPECT_GE(size, 10000);
  EXPECT_EQ(counter.snapshot().files, 2);
  EXPECT_EQ(counter.snapshot().bytes, 5 + size);
}

TEST(FS, SizeOfFolderWalksItAndThroughALink) {
  TempDir dir;
  writeFile(dir / "tree/a", std::string(5000, 'a'));
  writeFile(dir / "tree/sub/b", std::string(70000, 'b'));
  fs::create_symlink(dir / "tree", dir / "link");
  const int64_t want = blocksOf(dir / "tree/a") + blocksOf(dir / "tree/sub/b");
  ScanCounter counter;
  ScanCounter::Binding bind(&counter);
  EXPECT_EQ(FS::size(dir / "tree"), want);
  EXPECT_EQ(counter.snapshot().files, 3);  // a, sub, sub/b
  EXPECT_EQ(counter.snapshot().bytes, want);
  EXPECT_EQ(FS::size(dir / "link"), want);  // the link is resolved first
  EXPECT_EQ(FS::size(dir / "tree/sub/../sub"), blocksOf(dir / "tree/sub/b"));
}

TEST(FS, SizesOfManyAreEachOnesSize) {
  TempDir dir;
  writeFile(dir / "tree/a", std::string(5000, 'a'));
  writeFile(dir / "tree/sub/b", std::string(70000, 'b'));
  writeFile(dir / "other/c", std::string(9000, 'c'));
  writeFile(dir / "file", std::string(3000, 'f'));
  fs::create_symlink(dir / "tree", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const std::vector<std::string> paths = {dir / "tree",    dir / "file",  dir / "dangling", dir / "link",
                                          dir / "missing", dir / "other", dir / "tree/sub"};
  std::vector<int64_t> one;
  for (const auto& p : paths) one.push_back(FS::size(p));
  EXPECT_EQ(FS::sizes(paths), one);
  EXPECT_EQ(one[0], one[3]);
  EXPECT_GT(one[5], 0);
  EXPECT_TRUE(FS::sizes({}).empty());
}

TEST(FS, FileSizeIsAllocatedNotLogical) {
  TempDir dir;
  const std::string sparse = dir / "sparse";
  int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 50 << 20), 0);
  ASSERT_EQ(pwrite(fd, "x", 1, 1 << 20), 1);
  close(fd);
  EXPECT_EQ(FS::fileSize(sparse), blocksOf(sparse));
  EXPECT_LT(FS::fileSize(sparse), 1 << 20);
  EXPECT_EQ(FS::fileSize(dir / "missing"), 0);
}

TEST(FS, VolumeStats) {
  TempDir dir;
  auto v = FS::volumeStats(dir.path());
  EXPECT_GT(v.total, 0);
  EXPECT_GT(v.free, 0);
  EXPECT_LE(v.free, v.total);
  EXPECT_EQ(v.available, v.free);
  EXPECT_EQ(FS::volumeStats(dir / "no/such/folder"), FS::VolumeStats{});
}

TEST(FS, DisplayName) {
  TempHome home;
  const std::string h = home.path();
  const struct {
    std::string path, want;
  } cases[] = {
      {"/", "Whole Disk"},
      {h, "Home"},
      {h + "/", "Home"},
      {h + "/.", "Home"},
      {h + "/Documents/..", "Home"},
      {"/Volumes/Backup", "Backup"},
      {"/Volumes/Backup/", "Backup"},
      {h + "/Documents/Report", "~/Documents/Report"},
      // Only a leading home folder is shortened.
      {"/Volumes/Backup" + h + "/x", "/Volumes/Backup" + h + "/x"},
      {h + "ish/x", h + "ish/x"},
      {"/Volumes/Backup/Users", "/Volumes/Backup/Users"},
      {"/etc/hosts", "/etc/hosts"},
      {"/mnt/data", "data"},  // drives mounted where Linux mounts them
      {"/mnt/data/inner", "/mnt/data/inner"},
      {"/mnt", "/mnt"},
  };
  for (const auto& c : cases) EXPECT_EQ(FS::displayName(c.path), c.want) << c.path;
  const std::string me = Places::current().userName;
  if (!me.empty()) {
    EXPECT_EQ(FS::displayName("/media/" + me + "/USB Stick"), "USB Stick");
    EXPECT_EQ(FS::displayName("/run/media/" + me + "/Backup"), "Backup");
    EXPECT_EQ(FS::displayName("/media/not-" + me + "/USB"), "/media/not-" + me + "/USB");
  }
}

TEST(FS, IsCloudSynced) {
  TempHome home;
  TempDir elsewhere;
  const std::string h = home.path();
  fs::create_directories(home / "Dropbox (Personal)");
  fs::create_directories(home / "OneDrive - Corp");
  fs::create_directories(home / "Documents");
  fs::create_directories(home / "Boxes");
  fs::create_directories(elsewhere / "drive");
  fs::create_symlink(elsewhere / "drive", home / "Google Drive");
  const struct {
    std::string path;
    bool want;
  } cases[] = {
      {"/Users/bob/Library/CloudStorage/Drive/a.txt", true},
      {"/Users/bob/Library/Mobile Documents", true},
      {"/Users/bob/Library", false},
      {"/Users/bob/Library/Caches", false},
      {"/Users/bob/library/CloudStorage/x", false},    // case matters
      {"/Volumes/bob/Library/CloudStorage/x", false},  // only under "/Users"
      {h + "/Dropbox (Personal)/notes.txt", true},
      {h + "/Dropbox (Personal)", true},
      {h + "/OneDrive - Corp/a/b", true},
      {h + "/Library/CloudStorage/x", true},
      {h + "/Library/Mobile Documents", true},
      {h + "/Documents/a.txt", false},
      {h + "/Boxes/a.txt", false},
      {h + "/Dropbox (Personal)x", false},
      {elsewhere / "drive/file", true},  // the link's target is a root too
      {h + "/Documents/../Dropbox (Personal)/a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FS::isCloudSynced(c.path), c.want) << c.path;
  EXPECT_FALSE(FS::isUbiquitous(h + "/Dropbox (Personal)"));

  // Other accounts' cloud folders: under "/Users", and in a home of the user
  // database wherever it lies (not every folder in /home is one).
  const std::string other = "/home/vantoro-" + std::to_string(::getpid());
  const int answer = testenv::withAccounts({{"vantoro-ann", 4242, other}}, [&] {
    const struct {
      std::string path;
      bool want;
    } accounts[] = {
        {"/Users/bob/Dropbox (Personal)/a", true},
        {"/Users/bob/Google Drive", true},
        {"/Users/bob/Documents/a", false},
        {other + "/Dropbox/notes.txt", true},
        {other + "/OneDrive - Corp", true},
        {other + "/Library/CloudStorage/x", true},
        {other + "/Library/Mobile Documents", true},
        {other + "/Documents/Dropbox", false},
        {other + "/Library", false},
        {other, false},
        {"/home/vantoro-nobody/Dropbox/x", false},
    };
    for (const auto& c : accounts) EXPECT_EQ(FS::isCloudSynced(c.path), c.want) << c.path;
    return testenv::childVerdict();
  });
  if (answer == testenv::kNoMount) GTEST_SKIP() << "no mount namespace for a user database of the test's own";
  EXPECT_EQ(answer, 0);
}

TEST(FS, FixedSetsAndAccess) {
  EXPECT_EQ(FS::unsyncedCacheNames(), (std::set<std::string>{".dropbox.cache", ".debris"}));
  EXPECT_EQ(FS::wholeDiskSkips().size(), 13u);
  EXPECT_EQ(FS::wholeDiskSkips().count("/home"), 0u);  // Linux keeps the users' homes there
  EXPECT_EQ(FS::wholeDiskSkips().count("/private/var/vm"), 1u);
  EXPECT_TRUE(FS::hasFullDiskAccess());
  const std::vector<std::string> linux = Places::externalVolumes();
  for (const auto& v : FS::externalVolumes())
    EXPECT_TRUE(v.starts_with("/Volumes/") || std::find(linux.begin(), linux.end(), v) != linux.end()) << v;
}

TEST(FS, HashMatchesSha256sumWithHeadAndTailLimits) {
  TempDir dir;
  const std::string file = dir / "data.bin";
  std::string bytes(3 * (1 << 20) + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
  writeFile(file, bytes);
  const int64_t size = int64_t(bytes.size());
  const struct {
    std::optional<int64_t> limit;
    int64_t tail;
  } cases[] = {
      {std::nullopt, 0},  // the whole file
      {0, 0},             // no bytes at all
      {1000, 0},
      {(1 << 20) + 5, 0},  // across the buffer boundary
      {size + 100, 0},     // a limit past the end is the whole file
      {0, 4096},           // the tail alone
      {65536, 65536},      // head and tail apart
      {2 << 20, 2 << 20},  // overlapping: the shared bytes count twice
      {std::nullopt, 10},  // whole file then its tail again
      {100, size + 50},    // a tail longer than the file is the whole file
  };
  for (const auto& c : cases) {
    const std::string head = c.limit ? "head -c " + std::to_string(*c.limit) + " " + file : "cat " + file;
    const std::string tail = c.tail ? "tail -c " + std::to_string(c.tail) + " " + file : "true";
    const std::string want = commandOutput("(" + head + "; " + tail + ") | sha256sum | cut -d' ' -f1");
    ASSERT_EQ(want.size(), 64u);
    EXPECT_EQ(FS::hash(file, c.limit, c.tail), want)
        << "limit " << (c.limit ? std::to_string(*c.limit) : "none") << " tail " << c.tail;
  }
  EXPECT_EQ(FS::hash(file, 0, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(FS, HashOfWhatCannotBeReadIsNothing) {
  TempDir dir;
  writeFile(dir / "empty", "");
  EXPECT_EQ(FS::hash(dir / "missing"), std::nullopt);
  EXPECT_EQ(FS::hash(dir.path()), std::nullopt);  // a folder opens but cannot be read
  EXPECT_EQ(FS::hash(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A path the index recorded as a file may meanwhile be a FIFO (whose open
// would wait for a writer), a link elsewhere, or a file of another length.
TEST(FS, HashReadsOnlyTheRegularFileOfTheRecordedLength) {
  TempDir dir;
  const std::string file = dir / "file";
  writeFile(file, std::string(200'000, 'x'));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(file.c_str(), (dir / "link").c_str()), 0);
  const auto whole = FS::hash(file);
  ASSERT_TRUE(whole);
  EXPECT_EQ(FS::hash(file, std::nullopt, 0, 200'000), whole);
  EXPECT_EQ(FS::hash(file, 65536, 65536, 200'000), FS::hash(file, 65536, 65536));
  EXPECT_EQ(FS::hash(file, std::nullopt, 0, 199'999), std::nullopt);
  EXPECT_EQ(FS::hash(file, 65536, 65536, 200'001), std::nullopt);
  EXPECT_EQ(FS::hash(dir / "fifo"), std::nullopt);  // returns at once: no writer is waited for
  EXPECT_EQ(FS::hash(dir / "link"), std::nullopt);

  // Reading leaves the access time as it was.
  struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_TRUE(FS::hash(file));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, 1'000'000'000);
}
