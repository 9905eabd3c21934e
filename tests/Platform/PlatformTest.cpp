#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/UncachedFile.h"
#include "Platform/Files/Volumes.h"
#include "Platform/Services/Subprocess.h"
#include "Platform/System/Memory.h"
#include "Platform/Text/Utf8.h"
#include "tests/PageCache.h"
#include "tests/TestEnv.h"

using testenv::TempDir;

TEST(Utf8, RepairsOnlyIllFormedSequences) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain.txt", "plain.txt"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                                            // é
      {"\xf0\x9f\x93\x81", "\xf0\x9f\x93\x81"},                                  // a four-byte emoji
      {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},                            // stray bytes
      {"cut\xc3", "cut\xef\xbf\xbd"},                                            // truncated at the end
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong "/"
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8::repaired(c.in), c.out) << c.in;
    EXPECT_EQ(Utf8::valid(c.in), c.in == c.out) << c.in;
  }
}

TEST(Volumes, MountPointsFromTheTable) {
  auto points = Volumes::mountPoints(VANTORO_FIXTURES "/Platform/mountinfo");
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/proc", "/Volumes/My Backup", "/Volumes/.hidden", "/Volumes/Photos",
                                              "/mnt/back\\slash"}));
  EXPECT_TRUE(Volumes::mountPoints("/no/such/table").empty());
}

// Lines the kernel wrote for mounts made in a private mount namespace
// (unshare -rm) at folders named with a space, a tab, a line feed, a
// backslash and a "#", and a bind mount of a subfolder made shared.
TEST(Volumes, MountTableReadAsGetmntentReadsIt) {
  const std::string table =
      "66 46 0:40 / /tmp/t/with\\040space rw,relatime - tmpfs my\\040src rw\n"
      "67 46 0:41 / /tmp/t/with\\011tab rw,relatime - tmpfs my\\040src rw\n"
      "68 46 0:42 / /tmp/t/with\\012newline rw,relatime - tmpfs my\\040src rw\n"
      "69 46 0:43 / /tmp/t/back\\134slash rw,relatime - tmpfs my\\040src rw\n"
      "70 46 0:44 / /tmp/t/hash#mark rw,relatime - tmpfs my\\040src rw\n"
      "71 46 0:40 /sub\\040dir /tmp/t/dst rw,relatime shared:1 master:2 - tmpfs src rw\n"
      "72 46 0:45 / /no/dash rw,relatime tmpfs src rw\n"  // no separator: no mount
      "73 46 0:46 / /no/source rw - tmpfs\n"              // no source: no mount
      "\n"
      "74 1 8:2 / / rw - ext4 /dev/sda2 rw";  // the last line without its line feed
  struct Want {
    std::string device, root, point, type, source;
  };
  const std::vector<Want> want = {
      {"0:40", "/", "/tmp/t/with space", "tmpfs", "my src"},
      {"0:41", "/", "/tmp/t/with\ttab", "tmpfs", "my src"},
      {"0:42", "/", "/tmp/t/with\nnewline", "tmpfs", "my src"},
      {"0:43", "/", "/tmp/t/back\\slash", "tmpfs", "my src"},
      {"0:44", "/", "/tmp/t/hash#mark", "tmpfs", "my src"},
      {"0:40", "/sub dir", "/tmp/t/dst", "tmpfs", "src"},
      {"8:2", "/", "/", "ext4", "/dev/sda2"},
  };
  TempDir dir;
  testenv::writeFile(dir / "mountinfo", table);
  for (const std::vector<Volumes::Mount>& got : {Volumes::parseMounts(table), Volumes::mounts(dir / "mountinfo")}) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].device, want[i].device) << i;
      EXPECT_EQ(got[i].root, want[i].root) << i;
      EXPECT_EQ(got[i].point, want[i].point) << i;
      EXPECT_EQ(got[i].type, want[i].type) << i;
      EXPECT_EQ(got[i].source, want[i].source) << i;
    }
  }
  // A folder or a FIFO in the table's place reads as no mounts, at once.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(Volumes::mounts(dir / "fifo").empty());
  EXPECT_TRUE(Volumes::mounts(dir.path()).empty());
}

// Only the escapes getmntent undoes; any other backslash stays as it is.
// Where drives are mounted when they are there: fstab's points and the
// mount and automount units', read from a fixture root; a FIFO in fstab's
// place is not waited on.
TEST(Volumes, KnownMountPointsOfFstabAndUnits) {
  EXPECT_EQ(Volumes::parseFstab("# comment\nUUID=1 / ext4 defaults 0 1\nUUID=2 none swap sw 0 0\n"
                                "/dev/sdb1\t/media/My\\040Stick/\tvfat noauto 0 0\nproc /proc proc\n"
                                "server:/share relative nfs\nonly-two-fields /x\n  #indented comment\n"),
            (std::vector<std::string>{"/", "/media/My Stick", "/proc"}));
  const std::pair<std::string, std::optional<std::string>> units[] = {
      {"[Unit]\nWhere=/not/here\n[Mount]\nWhat=/dev/sdb1\nWhere=/srv/usb/\n", "/srv/usb"},
      {"[Automount]\n  Where = /data/archive\r\n", "/data/archive"},
      {"[Mount]\nWhere=relative\n", std::nullopt},
      {"[Mount]\nWhat=/dev/sdb1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : units) EXPECT_EQ(Volumes::parseUnitWhere(text), want) << text;

  TempDir root;
  testenv::writeFile(root / "etc/fstab", "/dev/sdb1 /srv/usb vfat noauto 0 0\n");
  testenv::writeFile(root / "etc/systemd/system/data-archive.automount", "[Automount]\nWhere=/data/archive\n");
  testenv::writeFile(root / "lib/systemd/system/data-films.mount", "[Mount]\nWhere=/data/films\n");
  testenv::writeFile(root / "etc/systemd/system/other.service", "[Mount]\nWhere=/not/a/unit\n");
  EXPECT_EQ(Volumes::knownPoints(root.path()), (std::vector<std::string>{"/srv/usb", "/data/archive", "/data/films"}));
  std::filesystem::remove(root / "etc/fstab");
  ASSERT_EQ(::mkfifo((root / "etc/fstab").c_str(), 0600), 0);
  EXPECT_EQ(Volumes::knownPoints(root.path()), (std::vector<std::string>{"/data/archive", "/data/films"}));
}

TEST(Volumes, UnescapesAsGetmntent) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\040b", "a b"}, {"a\\011b", "a\tb"},    {"a\\012b", "a\nb"},    {"a\\134b", "a\\b"},
      {"a\\\\b", "a\\b"}, {"\\134\\134", "\\\\"}, {"a\\041b", "a\\041b"}, {"a\\04", "a\\04"},
      {"end\\", "end\\"}, {"\\1340", "\\0"},      {"plain", "plain"},     {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Volumes::unescape(in), out) << in;
}

TEST(Volumes, Figures) {
  TempDir dir;
  auto f = Volumes::figures(dir.path());
  ASSERT_TRUE(f);
  EXPECT_GT(f->total, 0);
  EXPECT_LE(f->available, f->total);
  EXPECT_FALSE(Volumes::figures(dir / "missing"));
}

namespace {

size_t residentPages(const std::string& path, size_t length) { return testenv::pages::resident(path, length); }

void readAll(UncachedFile& f, size_t length) {
  std::vector<char> buf(1 << 20);
  for (int64_t off = 0; off < int64_t(length);) {
    int64_t n = f.read(buf.data(), buf.size(), off);
    ASSERT_GT(n, 0);
    off += n;
  }
}

// That a reader dropped none of the file's `pages`: each one the cache no
// longer holds is one memory pressure took back, which the kernel keeps a
// trace of (a page dropped on request leaves none). Without those counts
// (before Linux 6.5), every page must still be there.
void expectNoneDropped(const std::string& path, size_t pages) {
  if (const auto c = testenv::pages::counts(path)) {
    EXPECT_EQ(c->cached + c->evicted, pages) << c->cached << " cached, " << c->evicted << " taken back";
  } else {
    EXPECT_EQ(residentPages(path, pages * testenv::pages::pageSize()), pages);
  }
}

}  // namespace

TEST(UncachedFile, LeavesAnUncachedFileOutAndACachedOneIn) {
  TempDir dir;
  const std::string path = dir / "data";
  const size_t length = 8 << 20;
  const size_t pages = length / testenv::pages::pageSize();
  testenv::writeFile(path, std::string(length, 'd'));
  auto dropCached = [&] {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(fdatasync(fd), 0);  // dirty pages cannot be dropped
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  };
  dropCached();
  if (residentPages(path, length) != 0) GTEST_SKIP() << "this file system keeps pages cached";
  {
    UncachedFile f(path);
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.size(), int64_t(length));
    readAll(f, length);
  }
  EXPECT_LT(residentPages(path, length), length / 4096 / 8);  // read ahead at most a little
  // The first block read alone first: the same.
  dropCached();
  {
    UncachedFile f(path);
    char block[4096];
    ASSERT_EQ(f.read(block, sizeof block, 0), int64_t(sizeof block));
    readAll(f, length);
  }
  EXPECT_LT(residentPages(path, length), length / 4096 / 8);

  // Now wholly cached, held so while the reader looks at it: reading must not drop it.
  std::optional<UncachedFile> reader;
  {
    testenv::pages::Hold hold({path});
    if (!hold.ok()) GTEST_SKIP() << testenv::pages::Hold::refused;
    ASSERT_EQ(residentPages(path, length), pages);
    reader.emplace(path);
    EXPECT_TRUE(reader->mostlyCached());
  }
  readAll(*reader, length);
  reader.reset();
  expectNoneDropped(path, pages);

  // Nearly all cached (memory pressure took back the last sixteenth): the
  // pages read in stay, and the next reader finds the file whole in the cache.
  dropCached();
  {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);  // no read-ahead: only what is read comes in
    std::vector<char> most(length - length / 16);
    EXPECT_EQ(pread(fd, most.data(), most.size(), 0), ssize_t(most.size()));
    close(fd);
  }
  EXPECT_LT(residentPages(path, length), pages);
  {
    testenv::pages::Hold hold({path}, length - length / 16);
    ASSERT_TRUE(hold.ok()) << testenv::pages::Hold::refused;
    reader.emplace(path);
    EXPECT_TRUE(reader->mostlyCached());
  }
  readAll(*reader, length);
  reader.reset();
  expectNoneDropped(path, pages);
  EXPECT_FALSE(UncachedFile(dir / "missing").valid());
}

// Reading from the cache alone reads nothing from the disk, nor starts the
// kernel reading: not for a range of which no page is cached, nor for one
// cached but for its last pages. A range wholly cached is read.
TEST(UncachedFile, ReadingFromTheCacheAloneStartsNoReadOfTheDisk) {
  TempDir dir;
  const std::string path = dir / "data";
  const size_t length = 1 << 20;
  testenv::writeFile(path, std::string(length, 'c'));
  if (!testenv::pages::uncache({path})) GTEST_SKIP() << "this file system keeps pages cached";
  // The kernel's counts show pages still being read in as well; mincore leaves those out.
  if (!testenv::pages::counts(path)) GTEST_SKIP() << "no cachestat here (Linux 6.5): a read under way is not seen";
  UncachedFile f(path);
  ASSERT_TRUE(f.valid());
  std::vector<char> buf(64 << 10);
  for (const int64_t at : {int64_t(0), int64_t(length / 2), int64_t(length) - 100}) {
    EXPECT_EQ(f.readCached(buf.data(), buf.size(), at), UncachedFile::kNotCached) << at;
    EXPECT_EQ(testenv::pages::counts(path)->cached, 0u) << at;
  }
  testenv::pages::Hold first({path}, buf.size());
  ASSERT_TRUE(first.ok()) << testenv::pages::Hold::refused;
  EXPECT_EQ(f.readCached(buf.data(), buf.size(), 0), int64_t(buf.size()));
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(f.readCached(buf.data(), buf.size(), 4096), UncachedFile::kNotCached);
  EXPECT_EQ(testenv::pages::counts(path)->cached, buf.size() / testenv::pages::pageSize());
  // At the end of the file nothing is read.
  EXPECT_EQ(f.readCached(buf.data(), buf.size(), int64_t(length)), 0);
}

TEST(Subprocess, EnvironmentOverridesReplaceInheritedValues) {
  setenv("VANTORO_KEEP", "kept", 1);
  setenv("VANTORO_SET", "inherited", 1);
  unsetenv("VANTORO_NEW");
  Subprocess::Result r =
      Subprocess::run(VANTORO_TEST_TOOL, {"env", "VANTORO_KEEP", "VANTORO_SET", "VANTORO_NEW"}, std::nullopt,
                      std::chrono::milliseconds(2000), {{"VANTORO_SET", "1"}, {"VANTORO_NEW", "1"}});
  EXPECT_EQ(r.output, "VANTORO_KEEP=kept\nVANTORO_SET=1\nVANTORO_NEW=1\n");
  unsetenv("VANTORO_KEEP");
  unsetenv("VANTORO_SET");
}

// Whatever sits in a user's folder under a file's name, a read ends at once:
// only a regular file is read, and a link only when links are followed.
TEST(Files, ReadsOnlyRegularFilesWithoutWaiting) {
  TempDir dir;
  testenv::writeFile(dir / "file", "bytes");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link-file").c_str()), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "link-fifo").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "link-folder").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  // A listening socket, as a program of the user could leave one.
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir / "socket";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(sock, 1), 0);
  ASSERT_EQ(symlink((dir / "socket").c_str(), (dir / "link-socket").c_str()), 0);
  // A device reached through a link (making a node takes root); the endless
  // /dev/zero would fill any reader that took it for a file.
  struct stat zero {};
  const bool hasZero = stat("/dev/zero", &zero) == 0 && S_ISCHR(zero.st_mode);
  if (hasZero) {
    ASSERT_EQ(symlink("/dev/zero", (dir / "link-zero").c_str()), 0);
  }

  using Files::Links;
  const struct {
    const char* name;
    Links links;
    int error;  // 0: read
  } cases[] = {
      {"file", Links::refuse, 0},
      {"file", Links::follow, 0},
      {"link-file", Links::follow, 0},
      {"link-file", Links::refuse, ELOOP},
      {"fifo", Links::refuse, EINVAL},
      {"fifo", Links::follow, EINVAL},
      {"link-fifo", Links::follow, EINVAL},
      {"link-fifo", Links::refuse, ELOOP},
      {"socket", Links::refuse, ENXIO},
      {"socket", Links::follow, EINVAL},
      {"link-socket", Links::follow, EINVAL},
      {"folder", Links::refuse, EISDIR},
      {"folder", Links::follow, EISDIR},
      {"link-folder", Links::follow, EISDIR},
      {"link-zero", Links::follow, EINVAL},
      {"link-zero", Links::refuse, ELOOP},
      {"missing", Links::follow, ENOENT},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.name) == "link-zero" && !hasZero) continue;
    const Files::ReadResult r = Files::readRegular(dir / c.name, 1 << 20, c.links);
    EXPECT_EQ(r.error, c.error) << c.name << (c.links == Links::follow ? " followed" : " refused");
    EXPECT_EQ(r.data, c.error == 0 ? "bytes" : "") << c.name;
    struct stat st {};
    const int fd = Files::openRegular(dir / c.name, st, c.links);
    EXPECT_EQ(fd >= 0, c.error == 0) << c.name;
    if (fd >= 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      close(fd);
    }
  }
  // The plain readers follow links and refuse the rest alike.
  EXPECT_EQ(Files::readAll(dir / "link-file").data, "bytes");
  EXPECT_EQ(Files::readAll(dir / "link-fifo").error, EINVAL);
  EXPECT_EQ(Files::readHead(dir / "fifo", 4).error, EINVAL);
  close(sock);
}

// Vantoro's own folders are made private, and an older one open to others
// is tightened when something is written in it; nothing else is changed.
TEST(Paths, OwnFoldersArePrivate) {
  testenv::TempHome home;
  namespace fs = std::filesystem;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec;
  for (const std::string& made :
       {home / ".cache", home / ".cache/Vantoro", home / ".local/share/Vantoro", home / "Documents", home / "shared"}) {
    fs::create_directories(made);
    fs::permissions(made, open);
  }
  fs::create_directories(home / ".config");
  fs::create_directory_symlink(home / "shared", home / ".config/Vantoro");  // never followed to be changed
  const struct {
    std::string folder;  // made
    std::string own;     // the own folder it lies in, or an outside folder above it
    fs::perms ownAfter;
  } cases[] = {
      {Paths::ownCaches() + "/Index", Paths::ownCaches(), fs::perms::owner_all},
      {Paths::applicationSupport() + "/history", Paths::applicationSupport(), fs::perms::owner_all},
      {Paths::groupContainer("group.org.vantoro.Vantoro"), Paths::groupContainer("group.org.vantoro.Vantoro"),
       fs::perms::owner_all},
      {Paths::settings() + "/x", home / "shared", open},  // reached through a link: left as it is
      {home / "Documents/Sorted", home / "Documents", open},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paths::makePrivateFolder(c.folder), 0) << c.folder;
    EXPECT_EQ(fs::status(c.folder).permissions(), fs::perms::owner_all) << c.folder;
    EXPECT_EQ(fs::status(c.own).permissions(), c.ownAfter) << c.own;
  }
  EXPECT_EQ(fs::status(home / ".cache").permissions(), open);  // the base folder is the user's to set
  testenv::writeFile(home / "file", "x");
  EXPECT_EQ(Paths::makePrivateFolder(home / "file/x"), ENOTDIR);
}

// Every entry below is seen once, links as themselves, names read a buffer at
// a time (a folder of more names than one buffer holds); past its bound of
// work (folders opened and entries read) the visit stops and says so, and a
// folder whose names alone pass it has none of its entries examined.
TEST(Files, VisitTreeSeesEveryEntryUpToItsBound) {
  TempDir dir;
  std::filesystem::create_directories(dir / "top/sub/deeper");
  testenv::writeFile(dir / "outside", "x");
  std::filesystem::create_symlink(dir / "outside", dir / "top/link");
  for (int i = 0; i < 1500; ++i) testenv::writeFile(dir / ("top/sub/with-a-name-long-enough-" + std::to_string(i)), "");
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstatat(fd, "top", &st, AT_SYMLINK_NOFOLLOW), 0);
  // sub, deeper, link and the files; the work adds top, sub and deeper opened.
  const size_t all = 3 + 1500;
  const size_t work = all + 3;
  size_t seen = 0, links = 0;
  auto count = [&](const struct stat& s) {
    ++seen;
    links += S_ISLNK(s.st_mode);
  };
  Files::TreeVisit visit;
  EXPECT_TRUE(Files::visitTree(fd, "top", st, st.st_dev, work, count, &visit));
  EXPECT_EQ(seen, all);
  EXPECT_EQ(links, 1u);
  EXPECT_EQ(visit.work, work);
  EXPECT_TRUE(visit.complete);
  seen = 0;
  EXPECT_FALSE(Files::visitTree(fd, "top", st, st.st_dev, work - 1, count));
  EXPECT_LE(seen, all - 1);
  seen = 0;
  EXPECT_FALSE(Files::visitTree(fd, "top", st, st.st_dev, 100, count));
  EXPECT_LE(seen, 2u);  // sub and link at most: sub's 1,501 names are only counted
  ::close(fd);
}

// A visit reads each folder once: a small folder costs the reading of its
// names and the one that finds its end, never a second pass from its start,
// whether every entry is examined or (with no callback) only the folders.
// Folders cost work as entries do, so a tree of empty folders passes the
// bound at half the entries a tree of files does.
TEST(Files, VisitTreeReadsEachFolderOnceAndCountsFoldersAsWork) {
  TempDir dir;
  constexpr size_t kPairs = 20;  // top holds 20 folders, each holding an empty one
  for (size_t i = 0; i < kPairs; ++i)
    std::filesystem::create_directories(dir / ("top/" + std::to_string(i) + "/empty"));
  testenv::writeFile(dir / "top/0/file", "x");
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstatat(fd, "top", &st, AT_SYMLINK_NOFOLLOW), 0);
  const size_t folders = 1 + 2 * kPairs;
  const size_t work = folders + (folders - 1) + 1;  // each folder opened, every entry read
  for (const bool everyEntry : {true, false}) {
    size_t seen = 0;
    std::function<void(const struct stat&)> count;
    if (everyEntry) count = [&](const struct stat&) { ++seen; };
    Files::TreeVisit visit;
    EXPECT_TRUE(Files::visitTree(fd, "top", st, st.st_dev, work, count, &visit));
    EXPECT_TRUE(visit.complete);
    EXPECT_EQ(seen, everyEntry ? work - folders : 0);
    EXPECT_EQ(visit.work, work);
    EXPECT_EQ(visit.readings, 2 * folders) << everyEntry;
  }
  EXPECT_FALSE(Files::visitTree(fd, "top", st, st.st_dev, work - 1, nullptr));
  ::close(fd);
}

// Removal reads names a buffer at a time while it deletes them. Within its
// bound a tree goes whole; past it the removal fails, and a folder whose
// names alone pass the bound keeps every entry.
TEST(Files, RemoveAtDeletesATreeWithinItsBound) {
  // sub, deeper, a file in deeper and sub's files, with top, sub and deeper opened.
  const size_t all = 3 + 1500 + 3;
  const struct {
    size_t most;
    bool removed;
    bool subWhole;  // sub keeps every entry
  } cases[] = {{all, true, false}, {all - 1, false, false}, {100, false, true}};
  for (const auto& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir / "top/sub/deeper");
    testenv::writeFile(dir / "top/sub/deeper/f", "x");
    for (int i = 0; i < 1500; ++i)
      testenv::writeFile(dir / ("top/sub/with-a-name-long-enough-" + std::to_string(i)), "");
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstatat(fd, "top", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(Files::removeAt(fd, "top", st.st_dev, c.most), c.removed) << c.most;
    ::close(fd);
    EXPECT_EQ(std::filesystem::exists(dir / "top"), !c.removed) << c.most;
    if (!c.subWhole) continue;
    size_t left = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "top/sub")) ++left;
    EXPECT_EQ(left, 1501u) << c.most;
  }
}

TEST(Files, ReadHeadStopsAtItsLimitOrTheEnd) {
  TempDir dir;
  testenv::writeFile(dir / "f", "0123456789");
  EXPECT_EQ(Files::readHead(dir / "f", 4).data, "0123");
  EXPECT_EQ(Files::readHead(dir / "f", 100).data, "0123456789");
  EXPECT_EQ(Files::readHead(dir / "f", 0).data, "");
  // Past the first buffer, and a limit that falls inside a later one.
  std::string big(200'000, 'x');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = char('a' + i % 26);
  testenv::writeFile(dir / "big", big);
  EXPECT_EQ(Files::readAll(dir / "big").data, big);
  EXPECT_EQ(Files::readHead(dir / "big", 100'001).data, big.substr(0, 100'001));
  const Files::ReadResult missing = Files::readHead(dir / "none", 4);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.data, "");
}

namespace {

// Pages faulted in while `n` bytes are taken, written and freed.
long faultsOfTaking(size_t n) {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  auto* p = static_cast<volatile char*>(std::malloc(n));
  for (size_t i = 0; i < n; i += 4096) p[i] = 1;
  std::free(const_cast<char*>(p));
  getrusage(RUSAGE_THREAD, &after);
  return after.ru_minflt - before.ru_minflt;
}

}  // namespace

TEST(Memory, HeldMemoryServesTheNextTakingAndGoesBackWhenTheLastHoldEnds) {
  constexpr size_t kBytes = size_t(16) << 20;  // eight huge pages, 4,096 ordinary ones
  long fresh = 0, again = 0, inner = 0, after = 0;
  Memory::relievePressure();  // no free memory an earlier test left serves the first taking
  {
    Memory::Hold outer;
    fresh = faultsOfTaking(kBytes);
    again = faultsOfTaking(kBytes);  // the same memory, kept: nothing faults in
    { Memory::Hold nested; }
    inner = faultsOfTaking(kBytes);  // a nested hold's end gives nothing back
  }
  after = faultsOfTaking(kBytes);  // handed back at the last hold's end: faulted in afresh
  EXPECT_GE(fresh, 8);
  EXPECT_LT(again, fresh / 4) << fresh;
  EXPECT_LT(inner, fresh / 4) << fresh;
  EXPECT_GE(after, 8);
}
