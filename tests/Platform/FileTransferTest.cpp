// The mover's low-level calls: the block copy with the source's metadata,
// what it refuses to copy, a source that changes while it is read, and the
// rename that never replaces.
#include "Platform/Files/FileTransfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/TestEnv.h"

namespace {

namespace fs = std::filesystem;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  return s;
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

TEST(FileTransfer, CopyTakesBytesModeTimesAndAttributes) {
  testenv::TempDir dir;
  const std::string src = dir / "movie.mkv", dst = dir / ".movie.mkv.vantoro-part";
  const std::string bytes = pattern(FileTransfer::kBlock * 2 + 12345);
  testenv::writeFile(src, bytes);
  ASSERT_EQ(::chmod(src.c_str(), 04750), 0);
  const timespec times[2] = {{1600000000, 123}, {1500000000, 456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  ASSERT_EQ(::setxattr(src.c_str(), "user.origin", "camera", 6, 0), 0);

  std::vector<int64_t> blocks;
  ASSERT_TRUE(FileTransfer::copy(src, dst, [&](int64_t n) { blocks.push_back(n); }));
  EXPECT_EQ(testenv::readFile(dst), bytes);
  EXPECT_EQ(blocks, (std::vector<int64_t>{int64_t(FileTransfer::kBlock), int64_t(FileTransfer::kBlock), 12345}));
  const struct stat st = statOf(dst), from = statOf(src);
  // The copy keeps the owner and group (the test's own, whoever runs it), so
  // the set-user-ID bit stays too; a copy that could not keep them loses it.
  EXPECT_EQ(st.st_uid, from.st_uid);
  const bool kept = st.st_uid == from.st_uid && st.st_gid == from.st_gid;
  EXPECT_EQ(st.st_mode & 07777, kept ? 04750u : 0750u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 456789);
  char value[16] = {};
  EXPECT_EQ(::getxattr(dst.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_STREQ(value, "camera");
  EXPECT_EQ(testenv::readFile(src), bytes);
}

TEST(FileTransfer, CopyRefusesWhatIsNoPlainNewFile) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "file", "data");
  testenv::writeFile(dir / "taken", "mine");
  fs::create_symlink(dir / "file", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "elsewhere", dir / "dangling");
  struct Case {
    std::string source, target;
  } cases[] = {
      {dir / "link", dir / "t1"},                                       // a link is not followed
      {dir / "fifo", dir / "t2"},                                       // nor a FIFO opened (it would block)
      {dir / "missing", dir / "t3"},    {dir / "file", dir / "taken"},  // never written over
      {dir / "file", dir / "dangling"},                                 // nor through a link
  };
  for (const auto& c : cases) EXPECT_FALSE(FileTransfer::copy(c.source, c.target, nullptr)) << c.source;
  EXPECT_EQ(testenv::readFile(dir / "taken"), "mine");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  for (const char* t : {"t1", "t2", "t3"}) EXPECT_FALSE(fs::exists(dir / t)) << t;
}

// A file written to while it is copied: the copy is not good, the source
// keeps what was written.
TEST(FileTransfer, ASourceChangedMidCopyFailsTheCopy) {
  testenv::TempDir dir;
  const std::string src = dir / "log.bin";
  testenv::writeFile(src, pattern(FileTransfer::kBlock * 3));
  bool appended = false;
  EXPECT_FALSE(FileTransfer::copy(src, dir / "copy", [&](int64_t) {
    if (appended) return;
    appended = true;
    std::ofstream(src, std::ios::app) << "more";
  }));
  EXPECT_TRUE(appended);
  EXPECT_EQ(fs::file_size(src), FileTransfer::kBlock * 3 + 4);
}

TEST(FileTransfer, PublishNeverReplaces) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "a", "new");
  testenv::writeFile(dir / "b", "old");
  EXPECT_EQ(FileTransfer::publish(dir / "a", dir / "b"), EEXIST);
  EXPECT_EQ(testenv::readFile(dir / "b"), "old");
  EXPECT_EQ(testenv::readFile(dir / "a"), "new");
  EXPECT_EQ(FileTransfer::publish(dir / "a", dir / "c"), 0);
  EXPECT_EQ(testenv::readFile(dir / "c"), "new");
  EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
