// The root-side file jobs, run in this process against a temporary folder
// that stands for "/". Tests run as root, as the daemon does: an ordinary
// user's test program is root of a user namespace of its own.
#include "VantoroShared/HelperFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/TestEnv.h"
#include "tests/TestRoot.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const bool kTestsRunAsRoot = testenv::testsRunAsRoot({});

constexpr uid_t kAnn = 4242;
const std::string kLog = "/var/lib/vantoro/helper-moved.log";
const std::string kHome = "/home/me";  // the caller's home
const std::string kTrash = "/home/me/.local/share/Trash/files";

class HelperFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(root_.path().c_str(), 0755);
    folder(kHome);
  }

  std::string at(const std::string& p) const { return root_.path() + p; }
  void file(const std::string& p, uid_t owner = 0) {
    testenv::writeFile(at(p), "data");
    ::chown(at(p).c_str(), owner, owner);
  }
  void folder(const std::string& p, uid_t owner = 0) {
    fs::create_directories(at(p));
    ::chown(at(p).c_str(), owner, owner);
  }
  bool exists(const std::string& p) const {
    struct stat st {};
    return ::lstat(at(p).c_str(), &st) == 0;
  }
  std::string trash(const std::vector<std::string>& paths) {
    return HelperFiles::trash(paths, kHome, kLog, root_.path());
  }
  std::string restore(const std::vector<std::string>& lines) {
    return HelperFiles::restore(lines, kHome, kLog, root_.path());
  }
  std::string log() const { return testenv::readFile(at(kLog)); }
  void expectNothingMovesWithTheLog(const std::function<void()>& spoil);

  testenv::TempDir root_;
};

TEST(HelperFiles, IsProtected) {
  struct Case {
    const char* path;
    bool isProtected;
  } cases[] = {
      {"/usr/local/bin/tool", false},
      {"/usr/bin/tool", true},
      {"/USR/BIN/TOOL", true},
      {"/private/etc/hosts", true},
      {"/etc/ssh/sshd_config", true},
      {"/var/lib/vantoro/helper-moved.log", true},
      {"relative/path/x", true},
      {"/Library/Caches//x", true},
      {"/Library/Caches/../x/y", true},
      {"/Library/Caches/./x", true},
      {"/Library/Caches/x/..", true},
      {"/Applications/Foo.app", false},
      {"/Applications/Foo", true},
      {"/Applications/.app", true},
      {"/Library/Caches", true},
      {"/Library/Caches/com.example", false},
      {"/Library/Caches/com.apple.Safari", true},
      {"/System/Library/x", true},
      {"/Volumes/Disk/x", true},
      {"/Users/ann/Dropbox/file", true},
      {"/Users/ann/Library/Mobile Documents/x", true},
      {"/Users/ann/Dropbox/.dropbox.cache", false},
      {"/Users/ann/Box/x", true},
      {"/Users/ann/Boxes/x", false},
      {"/Users/ann/Library/Caches/com.x", false},
      {"/Users/ann", true},
      // Linux's own system folders.
      {"/boot/grub/grub.cfg", true},
      {"/proc/1/environ", true},
      {"/sys/kernel/x", true},
      {"/dev/shm/x", true},
      {"/run/user/1000/x", true},
      {"/lib/x86_64-linux-gnu/libc.so.6", true},
      {"/opt/app/cache/x", false},
      {"/root/.cache/x", true},
      // Of /var only installed package files and rotated logs.
      {"/var/cache/apt/archives/tool_1.0_amd64.deb", false},
      {"/var/cache/apt/archives/partial/tool.deb", true},
      {"/var/cache/apt/archives/lock", true},
      {"/var/cache/debconf/config.dat", true},
      {"/var/log/syslog.1", false},
      {"/var/log/apt/history.log.2.gz", false},
      {"/var/log/syslog", true},
      {"/var/log/journal/x/system.1", true},
      {"/var/log/../lib/x.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HelperFiles::isProtected(c.path), c.isProtected) << c.path;
}

TEST_F(HelperFilesTest, TrashGivesANumberedNameWhenTheNameIsTaken) {
  file("/Library/Caches/x");
  file(kTrash + "/x");
  EXPECT_EQ(trash({"/Library/Caches/x"}), "OK\t/Library/Caches/x\t" + kTrash + "/x 2\n");
  EXPECT_EQ(testenv::readFile(at(kTrash + "/x")), "data");
  EXPECT_TRUE(exists("/home/me/.local/share/Trash/info/x 2.trashinfo"));
}

TEST_F(HelperFilesTest, TrashFailsAndMovesNothingWhenEveryNameIsTaken) {
  file("/Library/Caches/x");
  file(kTrash + "/x");
  for (int n = 2; n <= 10000; ++n) testenv::writeFile(at(kTrash + "/x " + std::to_string(n)), "");
  EXPECT_EQ(trash({"/Library/Caches/x"}), "FAIL\t/Library/Caches/x\n");
  EXPECT_TRUE(exists("/Library/Caches/x"));
  // No record is left behind for a move that did not happen.
  EXPECT_TRUE(fs::is_empty(at("/home/me/.local/share/Trash/info")));
}

TEST_F(HelperFilesTest, TrashRefusesLinksCaseTabsAndForeignTrashFolders) {
  file("/Library/Caches/x");
  file("/Library/Caches/a\tb");
  fs::create_directory_symlink(at("/Library/Caches"), at("/Library/Link"));
  for (const char* p : {"/Library/Link/x", "/library/caches/x", "/Library/Caches/a\tb", "/Library/Caches/missing"})
    EXPECT_EQ(trash({p}), std::string("FAIL\t") + p + "\n") << p;
  EXPECT_TRUE(exists("/Library/Caches/x"));
  EXPECT_TRUE(exists("/Library/Caches/a\tb"));
  EXPECT_FALSE(exists(kLog));
}

TEST_F(HelperFilesTest, TrashRefusesATrashFolderOfAnotherOwner) {
  SKIP_UNLESS_MACHINE_ROOT("the home and its folders belong to other uids");
  // ann's ".local" belongs to someone else: her Trash cannot be trusted.
  folder("/Users/ann", kAnn);
  file("/Users/ann/Library/Caches/c", kAnn);
  folder("/Users/ann/.local", kAnn + 1);
  EXPECT_EQ(trash({"/Users/ann/Library/Caches/c"}), "FAIL\t/Users/ann/Library/Caches/c\n");
  EXPECT_TRUE(exists("/Users/ann/Library/Caches/c"));
  EXPECT_FALSE(exists(kLog));
}

TEST_F(HelperFilesTest, TrashOutsideAnAccountGoesToTheCallersTrash) {
  file("/Users/Shared/Library/Caches/s");
  file("/opt/app/cache/o");
  EXPECT_EQ(trash({"/Users/Shared/Library/Caches/s", "/opt/app/cache/o"}),
            "OK\t/Users/Shared/Library/Caches/s\t" + kTrash + "/s\nOK\t/opt/app/cache/o\t" + kTrash + "/o\n");
}

TEST_F(HelperFilesTest, TrashInfoRecordsTheOriginalAsAnEncodedPath) {
  file("/Library/Caches/a b%\xc3\xbc");
  ASSERT_THAT(trash({"/Library/Caches/a b%\xc3\xbc"}), HasSubstr("OK\t"));
  EXPECT_THAT(testenv::readFile(at("/home/me/.local/share/Trash/info/a b%\xc3\xbc.trashinfo")),
              HasSubstr("\nPath=/Library/Caches/a%20b%25%C3%BC\n"));
}

TEST_F(HelperFilesTest, RestoreRefusesWhatItCannotPutBackSafely) {
  file("/Library/A/a");
  file("/Library/Caches/b/x");
  file("/Library/Caches/c");
  file("/Library/Caches/d");
  ASSERT_THAT(trash({"/Library/A/a", "/Library/Caches/b", "/Library/Caches/c", "/Library/Caches/d"}),
              ::testing::Not(HasSubstr("FAIL")));
  fs::remove(at("/Library/A"));  // a's folder is gone
  file("/Library/Caches/c");     // something took c's place
  // d in the Trash is now another item of the same name; Linux hands the
  // freed inode number straight to it, so only its creation time tells.
  fs::remove(at(kTrash + "/d"));
  file(kTrash + "/d");
  file("/Users/ann/.local/share/Trash/files/z", kAnn);

  struct Case {
    std::string line, reply;
  } cases[] = {
      {kTrash + "/a\t/Library/A/a", "FAIL\t" + kTrash + "/a\n"},       // target folder missing
      {kTrash + "/a\t/Library/Caches/a", "FAIL\t" + kTrash + "/a\n"},  // not where it came from
      {kTrash + "/c\t/Library/Caches/c", "FAIL\t" + kTrash + "/c\n"},  // target occupied
      {kTrash + "/d\t/Library/Caches/d", "FAIL\t" + kTrash + "/d\n"},  // not the logged item
      {"/Users/ann/.local/share/Trash/files/z\t/Library/Caches/z", "FAIL\t/Users/ann/.local/share/Trash/files/z\n"},
      {kTrash + "/b/x\t/Library/Caches/b/x", "FAIL\t" + kTrash + "/b/x\n"},  // inside an item of the Trash
      {kTrash + "/a", "FAIL\t" + kTrash + "/a\n"},
      {kTrash + "/a\t/Library/A/a\textra", "FAIL\t" + kTrash + "/a\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(restore({c.line}), c.reply) << c.line;
  // Whatever failed stays in the Trash under its name, and the stash is empty again.
  for (const char* n : {"/a", "/b", "/c", "/d"}) EXPECT_TRUE(exists(kTrash + n)) << n;
  EXPECT_TRUE(fs::is_empty(at("/var/lib/vantoro/restore")));
  EXPECT_EQ(testenv::readFile(at("/Library/Caches/c")), "data");
  // With its folder back, a is restored.
  folder("/Library/A");
  EXPECT_EQ(restore({kTrash + "/a\t/Library/A/a"}), "OK\t" + kTrash + "/a\t/Library/A/a\n");
}

// Putting an item back appends removal records to the log instead of
// rewriting it; the log is rewritten with only the lines in force once the
// dead lines outnumber them.
TEST_F(HelperFilesTest, RestoreTakesItsLinesBackByAppending) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back("/Library/Caches/item" + std::to_string(i));
    file(paths.back());
  }
  const std::string moved = trash(paths);
  ASSERT_EQ(std::count(moved.begin(), moved.end(), '\n'), 6) << moved;
  const std::string earlier = log();
  auto lineOf = [&](const std::string& name) {
    std::istringstream in(earlier);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(kTrash + "/" + name + "\t", 0) == 0) return l + "\n";
    return std::string();
  };
  auto restoreOne = [&](const std::string& name) {
    return restore({kTrash + "/" + name + "\t/Library/Caches/" + name});
  };
  auto inode = [&] {
    struct stat st {};
    ::stat(at(kLog).c_str(), &st);
    return st.st_ino;
  };
  const ino_t before = inode();

  EXPECT_EQ(restoreOne("item0"), "OK\t" + kTrash + "/item0\t/Library/Caches/item0\n");
  // The same file with its lines as they were; then the stash line, and a
  // removal record for the item's line and one for the stash line.
  const std::string now = log();
  EXPECT_EQ(inode(), before);
  ASSERT_EQ(now.compare(0, earlier.size(), earlier), 0) << now;
  std::istringstream added(now.substr(earlier.size()));
  std::vector<std::string> lines;
  for (std::string l; std::getline(added, l);) lines.push_back(l + "\n");
  ASSERT_EQ(lines.size(), 3u) << now;
  EXPECT_EQ(lines[0].rfind("/var/lib/vantoro/restore/", 0), 0u);
  EXPECT_EQ(lines[1], "-\t" + lineOf("item0"));
  EXPECT_EQ(lines[2], "-\t" + lines[0]);
  // What a removal record took back is put back no more.
  fs::rename(at("/Library/Caches/item0"), at(kTrash + "/item0"));
  EXPECT_EQ(restoreOne("item0"), "FAIL\t" + kTrash + "/item0\n");

  // Eight dead lines beside four in force: this removal rewrites the log.
  EXPECT_EQ(restoreOne("item1"), "OK\t" + kTrash + "/item1\t/Library/Caches/item1\n");
  EXPECT_EQ(log(), lineOf("item2") + lineOf("item3") + lineOf("item4") + lineOf("item5"));
  for (const char* name : {"item2", "item3", "item4", "item5"})
    EXPECT_EQ(restoreOne(name), "OK\t" + kTrash + "/" + name + "\t/Library/Caches/" + name + "\n");
  EXPECT_EQ(log(), "");
}

// A daemon cut short between a move's log line and the move leaves the
// record of the name it claimed, with no item: when it next starts it clears
// each such record that is still root's, empty, or names that line's item,
// and takes the line back; the name is free again. What the owner wrote,
// and records of items that moved, stay.
TEST_F(HelperFilesTest, StartClearsTheClaimsOfMovesCutShort) {
  const std::string caches = "/Users/ann/Library/Caches/";
  const std::string trashed = "/Users/ann/.local/share/Trash/files/";
  const std::string info = "/Users/ann/.local/share/Trash/info/";
  folder("/Users/ann", kAnn);
  folder("/Users/ann/Library/Caches", kAnn);
  std::vector<std::string> paths;
  for (const char* name : {"root", "empty", "written", "owners", "moved"}) {
    paths.push_back(caches + name);
    file(paths.back(), kAnn);
  }
  ASSERT_EQ(trash(paths).find("FAIL"), std::string::npos);
  // Each claim as the daemon left it; the item never moved (put back where it was).
  for (const char* name : {"root", "empty", "written", "owners"}) fs::rename(at(trashed + name), at(caches + name));
  ::chown(at(info + "root.trashinfo").c_str(), 0, 0);
  fs::resize_file(at(info + "empty.trashinfo"), 0);
  testenv::writeFile(at(info + "owners.trashinfo"), "[Trash Info]\nPath=/Users/ann/elsewhere\nDeletionDate=x\n");
  ::chown(at(info + "owners.trashinfo").c_str(), kAnn, kAnn);
  const std::string before = log();

  EXPECT_EQ(HelperFiles::clearClaims(kLog, root_.path()), 3);
  for (const char* name : {"root", "empty", "written"}) EXPECT_FALSE(exists(info + name + ".trashinfo")) << name;
  EXPECT_TRUE(exists(info + "owners.trashinfo"));
  EXPECT_TRUE(exists(info + "moved.trashinfo"));
  EXPECT_TRUE(exists(trashed + "moved"));
  // Their lines are taken back (here by rewriting the log: the dead lines outnumber the rest).
  std::string kept;
  std::istringstream lines(before);
  for (std::string l; std::getline(lines, l);)
    if (l.starts_with(trashed + "owners\t") || l.starts_with(trashed + "moved\t")) kept += l + "\n";
  EXPECT_EQ(log(), kept);
  // Cleared once: a second start finds nothing, and the names are free.
  EXPECT_EQ(HelperFiles::clearClaims(kLog, root_.path()), 0);
  EXPECT_EQ(trash({caches + "root"}), "OK\t" + caches + "root\t" + trashed.substr(0, trashed.size() - 1) + "/root\n");
}

TEST_F(HelperFilesTest, RestoreRefusesAStashOthersCouldReach) {
  file("/Library/Caches/a");
  ASSERT_THAT(trash({"/Library/Caches/a"}), HasSubstr("OK\t"));
  fs::create_directories(at("/var/lib/vantoro/restore"));
  ::chmod(at("/var/lib/vantoro/restore").c_str(), 0755);
  EXPECT_EQ(restore({kTrash + "/a\t/Library/Caches/a"}), "FAIL\t" + kTrash + "/a\n");
  EXPECT_TRUE(exists(kTrash + "/a"));
}

TEST_F(HelperFilesTest, ALogThatIsALinkIsNeverBelieved) {
  file("/Library/Caches/a");
  ASSERT_THAT(trash({"/Library/Caches/a"}), HasSubstr("OK\t"));
  // Someone puts a link in place of the log, to a file that names the item.
  const std::string forged = log();
  testenv::writeFile(at("/forged"), forged);
  fs::remove(at(kLog));
  fs::create_symlink(at("/forged"), at(kLog));
  EXPECT_EQ(restore({kTrash + "/a\t/Library/Caches/a"}), "FAIL\t" + kTrash + "/a\n");
  // The next note replaces the link with a real log and leaves its target alone.
  file("/Library/Caches/b");
  ASSERT_THAT(trash({"/Library/Caches/b"}), HasSubstr("OK\t"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(kLog))));
  EXPECT_EQ(testenv::readFile(at("/forged")), forged);
}

TEST_F(HelperFilesTest, LogKeepsTheNewest20000Lines) {
  fs::create_directories(at("/var/lib/vantoro"));
  ::chmod(at("/var/lib/vantoro").c_str(), 0700);
  std::string seeded;
  for (int i = 0; i < 20000; ++i) seeded += "/t/" + std::to_string(i) + "\t/o\t1:" + std::to_string(i) + "\n";
  testenv::writeFile(at(kLog), seeded);
  ::chmod(at(kLog).c_str(), 0600);
  file("/Library/Caches/new");
  ASSERT_THAT(trash({"/Library/Caches/new"}), HasSubstr("OK\t"));
  std::string text = log();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20000);
  EXPECT_EQ(text.rfind("/t/1\t", 0), 0u);  // the oldest line went
  EXPECT_THAT(text, HasSubstr("\t/Library/Caches/new\t"));
}

TEST_F(HelperFilesTest, ConcurrentMovesLoseNoLogLine) {
  constexpr int kThreads = 8, kEach = 25;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) file("/Library/Caches/t" + std::to_string(t) + "-" + std::to_string(i));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) trash({"/Library/Caches/t" + std::to_string(t) + "-" + std::to_string(i)});
    });
  for (auto& th : threads) th.join();
  std::string text = log();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads * kEach);
  auto st = fs::status(at(kLog));
  EXPECT_EQ(st.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Nothing moves while the log is there but cannot be read: the test spoils
// it after seeding it.
void HelperFilesTest::expectNothingMovesWithTheLog(const std::function<void()>& spoil) {
  std::string seeded;
  for (int i = 0; i < 300; ++i) seeded += "/t/" + std::to_string(i) + "\t/o\t1:" + std::to_string(i) + "\n";
  fs::create_directories(at("/var/lib/vantoro"));
  ::chmod(at("/var/lib/vantoro").c_str(), 0700);
  fs::remove(at(kLog));
  testenv::writeFile(at(kLog), seeded);
  ::chmod(at(kLog).c_str(), 0600);
  spoil();
  file("/Library/Caches/item");
  EXPECT_EQ(trash({"/Library/Caches/item"}), "FAIL\t/Library/Caches/item\n");
  EXPECT_TRUE(exists("/Library/Caches/item"));
  if (fs::is_regular_file(at(kLog))) {
    EXPECT_TRUE(log() == seeded);  // not replaced, nothing added
  }
  EXPECT_TRUE(fs::is_fifo(at(kLog)) || fs::is_regular_file(at(kLog)));
}

TEST_F(HelperFilesTest, NothingMovesWhileTheLogIsThereButCannotBeRead) {
  // A pipe in its place: opening it for reading alone would wait for a writer.
  expectNothingMovesWithTheLog([&] {
    fs::remove(at(kLog));
    ::mkfifo(at(kLog).c_str(), 0600);
  });
}

TEST_F(HelperFilesTest, NothingMovesWhileTheLogBelongsToAnotherOwner) {
  SKIP_UNLESS_MACHINE_ROOT("the log is given to another uid");
  expectNothingMovesWithTheLog([&] { ASSERT_EQ(::chown(at(kLog).c_str(), kAnn, kAnn), 0); });
}

// Linux hands a freed inode number to the next new file: an item deleted
// from the Trash may leave its number to a newcomer put there under its
// name, and the log's line for the item then names the newcomer's device
// and inode. What tells them apart is the rest of the line: the creation
// time (where the file system keeps one), the owner and the generation
// (where the file system has one). Restore refuses the newcomer with the
// item's line, or with its own line where any one of them differs, and
// takes it with its own line. The lines are written as they read once the
// number passed on, so any file system and any account will do.
TEST_F(HelperFilesTest, RestoreRefusesAFileThatReusedTheItemsInode) {
  const std::string item = "/Library/Caches/item";
  const std::string prefix = kTrash + "/item\t" + item + "\t";
  // The fields (device:inode:birth:owner:generation) of the log's last line for kTrash/item.
  auto logged = [&] {
    const std::string text = log();
    const size_t line = text.rfind(prefix);
    std::vector<std::string> fields;
    if (line == std::string::npos) return fields;
    const std::string id = text.substr(line + prefix.size(), text.find('\n', line) - line - prefix.size());
    for (size_t from = 0;;) {
      const size_t colon = id.find(':', from);
      fields.push_back(id.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) return fields;
      from = colon + 1;
    }
  };
  // The item, moved to the Trash and deleted there; then the newcomer, moved there under its name.
  file(item);
  ASSERT_EQ(trash({item}), "OK\t" + item + "\t" + kTrash + "/item\n");
  const std::vector<std::string> items = logged();
  fs::remove(at(kTrash + "/item"));
  fs::remove(at("/home/me/.local/share/Trash/info/item.trashinfo"));
  file(item);
  ASSERT_EQ(trash({item}), "OK\t" + item + "\t" + kTrash + "/item\n");
  const std::vector<std::string> own = logged();
  ASSERT_EQ(items.size(), 5u) << log();
  ASSERT_EQ(own.size(), 5u) << log();
  auto line = [&](std::vector<std::string> f) {
    return prefix + f[0] + ":" + f[1] + ":" + f[2] + ":" + f[3] + ":" + f[4];
  };
  // The log holds only `text`'s line, in a new file: the daemon reads it afresh.
  auto logOnly = [&](const std::string& text) {
    testenv::writeFile(at(kLog) + ".new", text + "\n");
    ::chmod((at(kLog) + ".new").c_str(), 0600);
    fs::rename(at(kLog) + ".new", at(kLog));
  };
  // The newcomer's own line with `field` set to `value`.
  auto ownWith = [&](size_t field, const std::string& value) {
    std::vector<std::string> f = own;
    f[field] = value;
    return line(f);
  };
  std::vector<std::pair<std::string, std::string>> cases;  // what, the line logged
  std::vector<std::string> passedOn = items;
  passedOn[0] = own[0], passedOn[1] = own[1];
  // Nothing tells the two apart where the file system keeps neither time nor generation and one account owns both.
  if (passedOn != own) cases.push_back({"the item's line, its number passed on", line(passedOn)});
  cases.push_back({"another owner", ownWith(3, std::to_string(std::stoul(own[3]) + 1))});
  if (!own[2].empty()) cases.push_back({"created earlier", ownWith(2, std::to_string(std::stoll(own[2]) - 1))});
  if (!own[4].empty()) cases.push_back({"another generation", ownWith(4, std::to_string(std::stoul(own[4]) + 1))});
  for (const auto& [what, logLine] : cases) {
    logOnly(logLine);
    EXPECT_EQ(restore({kTrash + "/item\t" + item}), "FAIL\t" + kTrash + "/item\n") << what;
    EXPECT_FALSE(exists(item)) << what;
    EXPECT_TRUE(exists(kTrash + "/item")) << what;
  }
  logOnly(line(own));
  EXPECT_EQ(restore({kTrash + "/item\t" + item}), "OK\t" + kTrash + "/item\t" + item + "\n");
  EXPECT_TRUE(exists(item));
}

// A folder is measured with everything in it, a file of two names once and a
// link not followed.
TEST_F(HelperFilesTest, KilobytesOfAFolderCountEachFileOnce) {
  folder("/home/ann/.cache/app/deep/er");
  testenv::writeFile(at("/home/ann/.cache/app/big"), std::string(64 << 10, 'x'));
  testenv::writeFile(at("/home/ann/.cache/app/deep/er/more"), std::string(32 << 10, 'y'));
  ASSERT_EQ(::link(at("/home/ann/.cache/app/big").c_str(), at("/home/ann/.cache/app/deep/again").c_str()), 0);
  testenv::writeFile(at("/home/other"), std::string(1 << 20, 'z'));
  fs::create_symlink(at("/home/other"), at("/home/ann/.cache/app/link"));
  const auto kb = HelperFiles::kilobytes("/home/ann/.cache/app", root_.path());
  ASSERT_TRUE(kb);
  EXPECT_GE(*kb, 96u);
  EXPECT_LT(*kb, 200u);
}

// A folder whose walk passes the bound of work (folders opened and entries
// read) is neither measured, moved nor deleted, however deep its entries
// lie, even with fewer entries than the bound: what was not looked at is not
// known to be free of mounts. A deletion fails before a folder of too many
// names loses any. At the bound a folder is all three.
TEST_F(HelperFilesTest, AFolderPastTheWorkBoundIsNeitherMeasuredMovedNorDeleted) {
  const std::string inner = at("/Library/Caches/many/inner/");
  // many and inner opened, inner's name, and in inner 199,977 files and ten
  // empty folders, each folder read and opened: the bound exactly, with
  // 199,988 entries.
  for (int i = 0; i < 10; ++i) folder("/Library/Caches/many/inner/folder" + std::to_string(i));
  auto files = [](const std::string& folder, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::open((folder + prefix + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << i;
      ::close(fd);
    }
  };
  files(inner, "", 199'977);
  ASSERT_FALSE(HasFailure());
  // One more empty folder: two units past the bound, one entry more.
  folder("/Library/Caches/many/inner/extra");
  EXPECT_FALSE(HelperFiles::kilobytes("/Library/Caches/many", root_.path()));
  EXPECT_EQ(trash({"/Library/Caches/many"}), "FAIL\t/Library/Caches/many\n");
  EXPECT_TRUE(exists("/Library/Caches/many/inner/extra"));
  ASSERT_EQ(::rmdir((inner + "extra").c_str()), 0);
  EXPECT_TRUE(HelperFiles::kilobytes("/Library/Caches/many", root_.path()));
  EXPECT_EQ(trash({"/Library/Caches/many"}), "OK\t/Library/Caches/many\t" + kTrash + "/many\n");

  // Past the bound again, in the Trash, by inner's names alone.
  const std::string trashed = at(kTrash + "/many/inner/");
  files(trashed, "more", 11);
  EXPECT_EQ(HelperFiles::emptyTrash({kTrash + "/many"}, kHome, root_.path()), "FAIL\t" + kTrash + "/many\n");
  for (const char* kept : {"0", "1", "199976", "folder0", "more10"})
    EXPECT_TRUE(exists(kTrash + "/many/inner/" + kept)) << kept;
  for (int i = 0; i < 11; ++i) ASSERT_EQ(::unlink((trashed + "more" + std::to_string(i)).c_str()), 0);
  EXPECT_EQ(HelperFiles::emptyTrash({kTrash + "/many"}, kHome, root_.path()), "OK\t" + kTrash + "/many\n");
  EXPECT_FALSE(exists(kTrash + "/many"));
}

TEST_F(HelperFilesTest, EmptyTrashNeedsAnExistingTrash) {
  EXPECT_EQ(HelperFiles::emptyTrash({kTrash + "/x"}, kHome, root_.path()), "FAIL\t" + kTrash + "/x\n");
  EXPECT_EQ(HelperFiles::emptyTrash({}, kHome, root_.path()), "");
}

}  // namespace
