// The verified mover on real files: renames on one volume, verified copies
// onto a tmpfs of the test's own, the names it picks, the refusals in their
// order, and what is left when a copy cannot be finished.
#include "VantoroKit/LargeFiles/LargeMover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Files/Trash.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/LargeFiles/Tmpfs.h"

namespace {

namespace fs = std::filesystem;

std::string bytes(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return s;
}

FileItem item(const std::string& path) {
  FileItem f;
  f.url = path;
  std::error_code ec;
  f.size = static_cast<int64_t>(fs::file_size(path, ec));
  f.selected = true;
  return f;
}

// Hidden temporary files left anywhere below `dir`.
std::vector<std::string> partFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(".vantoro-part") != std::string::npos) out.push_back(e.path());
  return out;
}

std::vector<std::string> inTrash() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Trash::homeTrash() + "/files", ec)) out.push_back(e.path().filename());
  return out;
}

TEST(LargeMover, ACopyToAnotherVolumeKeepsBytesModeTimesAndAttributes) {
  testenv::TempHome home;
  testenv::Tmpfs drive;
  SKIP_WITHOUT(drive);
  const std::string src = home / "Movies/holiday.mkv";
  const std::string data = bytes((9 << 20) + 777);
  testenv::writeFile(src, data);
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  const timespec times[2] = {{1600000000, 0}, {1500000000, 250}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  ASSERT_EQ(::setxattr(src.c_str(), "user.tag", "blue", 4, 0), 0);
  fs::create_directory(drive / "Backup");

  History history(std::nullopt);
  ScanCounter counter;
  const auto r = LargeMover::move({item(src)}, drive / "Backup", &counter, history);
  EXPECT_EQ(r.moved, std::vector<std::string>{src});
  EXPECT_EQ(r.bytes, int64_t(data.size()));
  EXPECT_TRUE(r.failed.empty());
  EXPECT_TRUE(r.kept.empty());

  const std::string copy = drive / "Backup/holiday.mkv";
  EXPECT_EQ(testenv::readFile(copy), data);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 250);
  char tag[8] = {};
  EXPECT_EQ(::getxattr(copy.c_str(), "user.tag", tag, sizeof tag), 4);
  EXPECT_STREQ(tag, "blue");
  EXPECT_TRUE(partFiles(drive.path()).empty());

  // The source went to the Trash, recorded without a source label.
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(inTrash(), std::vector<std::string>{"holiday.mkv"});
  ASSERT_EQ(history.entries().size(), 1u);
  EXPECT_EQ(history.entries()[0].original, src);
  EXPECT_EQ(history.entries()[0].source, std::nullopt);
  const auto s = counter.snapshot();
  EXPECT_EQ(s.files, 1);
  EXPECT_EQ(s.bytes, int64_t(data.size()));
}

TEST(LargeMover, OneVolumeRenamesAndNeedsNoSpace) {
  testenv::TempHome home;
  testenv::Tmpfs drive;
  const std::string a = home / "a.iso", b = home / "b.iso";
  testenv::writeFile(a, bytes(5000));
  testenv::writeFile(b, bytes(3000));
  fs::create_directory(home / "Archive");
  EXPECT_EQ(LargeMover::spaceNeeded({a, b}, home / "Archive"), 0);
  if (drive.mounted()) {
    EXPECT_EQ(LargeMover::spaceNeeded({a, b, home / "missing"}, drive.path()), 8000);
  }

  History history(std::nullopt);
  ScanCounter counter;
  const auto r = LargeMover::move({item(a), item(b)}, home / "Archive", &counter, history);
  EXPECT_EQ(r.moved, (std::vector<std::string>{a, b}));
  EXPECT_EQ(r.bytes, 8000);
  EXPECT_EQ(testenv::readFile(home / "Archive/a.iso"), bytes(5000));
  EXPECT_TRUE(history.entries().empty());  // nothing went to the Trash
  EXPECT_TRUE(inTrash().empty());
  EXPECT_EQ(counter.snapshot().files, 2);
  EXPECT_EQ(counter.snapshot().bytes, 8000);

  // Nothing to move: three empty lists, and no visit to the Trash.
  EXPECT_EQ(LargeMover::move({}, home / "Archive", nullptr, history), LargeMover::Result{});
  EXPECT_TRUE(history.entries().empty());
}

TEST(LargeMover, TakenNamesGetANumber) {
  testenv::TempDir dir;
  for (const char* taken : {"report.pdf", "report 2.pdf", "notes", ".bashrc", "archive.tar.gz", "dangling"})
    testenv::writeFile(dir / taken, "x");
  fs::remove(dir / "dangling");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "report 3.pdf"},         {"notes", "notes 2"},       {".bashrc", ".bashrc 2"},
      {"archive.tar.gz", "archive.tar 2.gz"}, {"dangling", "dangling 2"}, {"free.txt", "free.txt"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(LargeMover::freeName(dir.path(), name), want) << name;

  // A move into that folder uses the free name and keeps both files.
  testenv::TempDir other;
  testenv::writeFile(other / "report.pdf", "new");
  History history(std::nullopt);
  const auto r = LargeMover::move({item(other / "report.pdf")}, dir.path(), nullptr, history);
  EXPECT_EQ(r.moved.size(), 1u);
  EXPECT_EQ(testenv::readFile(dir / "report 3.pdf"), "new");
  EXPECT_EQ(testenv::readFile(dir / "report.pdf"), "x");
}

// The name was taken after it was chosen: the copy is dropped, the file
// that took the name stays as it is.
TEST(LargeMover, ATargetTakenMeanwhileIsNeverOverwritten) {
  testenv::TempHome home;
  testenv::Tmpfs drive;
  SKIP_WITHOUT(drive);
  const std::string src = home / "big.bin";
  testenv::writeFile(src, bytes(6 << 20));
  testenv::writeFile(drive / "big.bin", "someone else's");
  EXPECT_FALSE(LargeMover::copyVerified(src, drive / "big.bin", 6 << 20, nullptr));
  EXPECT_EQ(testenv::readFile(drive / "big.bin"), "someone else's");
  EXPECT_TRUE(partFiles(drive.path()).empty());
  EXPECT_EQ(testenv::readFile(src), bytes(6 << 20));

  // A length that no longer matches, and a temporary file left from before.
  EXPECT_FALSE(LargeMover::copyVerified(src, drive / "b2.bin", 5, nullptr));
  testenv::writeFile(drive / ".b3.bin.vantoro-part", "stale");
  EXPECT_FALSE(LargeMover::copyVerified(src, drive / "b3.bin", 6 << 20, nullptr));
  EXPECT_TRUE(partFiles(drive.path()).empty());
  EXPECT_FALSE(fs::exists(drive / "b2.bin"));
  EXPECT_FALSE(fs::exists(drive / "b3.bin"));
}

// A write that fails half-way (the file-size limit) leaves the source where
// it was and nothing behind on the drive.
TEST(LargeMover, AFailedCopyLeavesTheSource) {
  testenv::TempHome home;
  testenv::Tmpfs drive;
  SKIP_WITHOUT(drive);
  const std::string src = home / "disk.img";
  testenv::writeFile(src, bytes(12 << 20));
  History history(std::nullopt);
  LargeMover::Result r;
  {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    struct rlimit small = old;
    small.rlim_cur = 5 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    r = LargeMover::move({item(src)}, drive.path(), nullptr, history);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_EQ(r.failed, std::vector<std::string>{src});
  EXPECT_TRUE(r.moved.empty());
  EXPECT_EQ(r.bytes, 0);
  EXPECT_EQ(testenv::readFile(src), bytes(12 << 20));
  EXPECT_TRUE(fs::is_empty(drive.path()));
  EXPECT_TRUE(history.entries().empty());
}

// A copy whose folder cannot be flushed is not known to survive a crash:
// it is taken back and the source stays; a later file, whose folder flushes,
// moves as usual.
TEST(LargeMover, AFolderThatCannotBeFlushedKeepsTheSource) {
  testenv::TempHome home;
  testenv::Tmpfs drive;
  SKIP_WITHOUT(drive);
  const std::string first = home / "first.bin", second = home / "second.bin";
  testenv::writeFile(first, bytes(2 << 20, 1));
  testenv::writeFile(second, bytes(1 << 20, 2));
  History history(std::nullopt);
  int syncs = 0;
  const LargeMover::FolderSync failsOnce = [&](const std::string& folder) {
    EXPECT_EQ(folder, drive.path());
    return ++syncs > 1;
  };
  const auto r = LargeMover::move({item(first), item(second)}, drive.path(), nullptr, history, failsOnce);
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(r.failed, std::vector<std::string>{first});
  EXPECT_EQ(r.moved, std::vector<std::string>{second});
  EXPECT_EQ(r.bytes, 1 << 20);
  EXPECT_EQ(testenv::readFile(first), bytes(2 << 20, 1));
  EXPECT_FALSE(fs::exists(drive / "first.bin"));
  EXPECT_TRUE(partFiles(drive.path()).empty());
  EXPECT_EQ(testenv::readFile(drive / "second.bin"), bytes(1 << 20, 2));
  EXPECT_EQ(inTrash(), std::vector<std::string>{"second.bin"});
}

// A file the Trash refuses once its copy is in place (one in a cloud-synced
// folder): the data is now in both places.
TEST(LargeMover, ACloudSourceIsCopiedAndKept) {
  testenv::TempHome home;
  testenv::Tmpfs drive;
  SKIP_WITHOUT(drive);
  const std::string cloud = home / "Dropbox/Videos/talk.mp4", plain = home / "plain.bin";
  testenv::writeFile(cloud, bytes(3 << 20));
  testenv::writeFile(plain, bytes(1 << 20));
  History history(std::nullopt);
  const auto r = LargeMover::move({item(cloud), item(home / "gone.bin"), item(plain)}, drive.path(), nullptr, history);
  EXPECT_EQ(r.moved, std::vector<std::string>{plain});
  EXPECT_EQ(r.kept, std::vector<std::string>{cloud});
  EXPECT_EQ(r.failed, std::vector<std::string>{home / "gone.bin"});
  EXPECT_EQ(r.bytes, (3 << 20) + (1 << 20));
  EXPECT_TRUE(fs::exists(cloud));
  EXPECT_EQ(testenv::readFile(drive / "talk.mp4"), bytes(3 << 20));
}

TEST(LargeMover, RefusalsComeInTheirOrder) {
  testenv::TempHome home;
  testenv::Tmpfs readOnly("size=1m", MS_RDONLY);
  const std::string pics = home / "Pictures", dest = home / "Dest";
  for (const std::string& d : {pics + "/Trip", dest, home / "Dropbox/Share"}) fs::create_directories(d);
  testenv::writeFile(pics + "/a.jpg", "a");
  testenv::writeFile(home / "file.txt", "f");
  fs::create_directory_symlink(pics, home / "PicsLink");
  fs::create_directory_symlink(home / "Dropbox/Share", home / "CloudLink");
  struct Case {
    std::string dest;
    std::vector<std::string> sources;
    std::optional<std::string> want;
  } cases[] = {
      {dest, {pics + "/a.jpg"}, std::nullopt},
      {home / "Dropbox/Share", {pics + "/a.jpg"}, "That folder syncs to the cloud: choose another"},
      {home / "CloudLink", {pics + "/a.jpg"}, "That folder syncs to the cloud: choose another"},
      // The cloud check comes before every other one.
      {home / "Dropbox/Share", {home / "Dropbox/Share/x"}, "That folder syncs to the cloud: choose another"},
      {pics, {pics + "/a.jpg"}, "Some files are already in that folder"},
      {home / "PicsLink", {pics + "/a.jpg"}, "Some files are already in that folder"},
      {pics + "/Trip", {pics}, "Can't move a folder into itself"},
      {pics, {pics}, "Can't move a folder into itself"},
      // Sources in turn: the first one's reason wins.
      {pics + "/Trip", {pics + "/Trip/b.jpg", pics}, "Some files are already in that folder"},
      {pics + "/Trip", {pics, pics + "/Trip/b.jpg"}, "Can't move a folder into itself"},
      {home / "Deleted", {pics + "/a.jpg"}, "That folder no longer exists"},
      {home / "file.txt", {pics + "/a.jpg"}, "That folder no longer exists"},
  };
  for (const auto& c : cases) EXPECT_EQ(LargeMover::refusal(c.dest, c.sources), c.want) << c.dest;
  if (readOnly.mounted()) {
    EXPECT_EQ(LargeMover::refusal(readOnly.path(), {pics + "/a.jpg"}), "Can't write to that folder");
  }
}

TEST(LargeMover, PlaceNames) {
  testenv::TempHome home;
  EXPECT_EQ(LargeMover::placeName("/"), "Whole Disk");
  EXPECT_EQ(LargeMover::placeName(home.path()), "Home");
  EXPECT_EQ(LargeMover::placeName(home / "Backups/2024"), "~/Backups/2024");
  EXPECT_EQ(LargeMover::length(home / "missing"), std::nullopt);
}

}  // namespace
