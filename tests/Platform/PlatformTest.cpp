#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Files/Files.h"
#include "Platform/Files/UncachedFile.h"
#include "Platform/Files/Volumes.h"
#include "Platform/Services/Subprocess.h"
#include "Platform/Text/Utf8.h"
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

TEST(Volumes, Figures) {
  TempDir dir;
  auto f = Volumes::figures(dir.path());
  ASSERT_TRUE(f);
  EXPECT_GT(f->total, 0);
  EXPECT_LE(f->available, f->total);
  EXPECT_FALSE(Volumes::figures(dir / "missing"));
}

namespace {

// Pages of `path` in the page cache.
size_t residentPages(const std::string& path, size_t length) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return 0;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> v((length + page - 1) / page);
  mincore(map, length, v.data());
  munmap(map, length);
  size_t n = 0;
  for (unsigned char c : v) n += c & 1;
  return n;
}

void readAll(UncachedFile& f, size_t length) {
  std::vector<char> buf(1 << 20);
  for (int64_t off = 0; off < int64_t(length);) {
    int64_t n = f.read(buf.data(), buf.size(), off);
    ASSERT_GT(n, 0);
    off += n;
  }
}

}  // namespace

TEST(UncachedFile, LeavesAnUncachedFileOutAndACachedOneIn) {
  TempDir dir;
  const std::string path = dir / "data";
  const size_t length = 8 << 20;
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

  testenv::readFile(path);  // now wholly cached: reading must not drop it
  const size_t cached = residentPages(path, length);
  ASSERT_EQ(cached, length / size_t(sysconf(_SC_PAGESIZE)));
  {
    UncachedFile f(path);
    readAll(f, length);
  }
  EXPECT_EQ(residentPages(path, length), cached);
  EXPECT_FALSE(UncachedFile(dir / "missing").valid());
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

TEST(Files, ReadHeadStopsAtItsLimitOrTheEnd) {
  TempDir dir;
  testenv::writeFile(dir / "f", "0123456789");
  EXPECT_EQ(Files::readHead(dir / "f", 4).data, "0123");
  EXPECT_EQ(Files::readHead(dir / "f", 100).data, "0123456789");
  EXPECT_EQ(Files::readHead(dir / "f", 0).data, "");
  const Files::ReadResult missing = Files::readHead(dir / "none", 4);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.data, "");
}
