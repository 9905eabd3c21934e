// The helper daemon end to end: the test daemon as its own process, calls
// through the real socket, a fixture tree that it sees as "/", stand-in tools.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "VantoroHelper/HelperJunk.h"
#include "VantoroKit/Recognition/JunkKinds.h"
#include "VantoroShared/HelperFiles.h"
#include "tests/TestMount.h"
#include "tests/TestOpens.h"
#include "tests/TestWaits.h"
#include "tests/VantoroHelper/HelperHarness.h"

using namespace helpertest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr uid_t kAnn = 4242;  // fixture accounts: a uid and a home, no user database entry
constexpr uid_t kBob = 4243;

std::vector<std::string> lines(const std::string& text, char sep = '\n') {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(sep, pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// "kind<TAB>path" of each junk line, after checking that its size is positive.
std::vector<std::string> kindsAndPaths(const std::string& reply) {
  std::vector<std::string> out;
  for (const auto& l : lines(reply)) {
    auto f = lines(l, '\t');
    EXPECT_EQ(f.size(), 3u) << l;
    if (f.size() != 3) continue;
    EXPECT_GT(std::stoll(f[1]), 0) << l;
    out.push_back(f[0] + "\t" + f[2]);
  }
  return out;
}

struct stat lstatAt(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(at(path).c_str(), &st), 0) << path;
  return st;
}

// The owner of a Trash keeps swapping two of its items by name
// (RENAME_EXCHANGE) while the daemon works on one of them; several threads
// queue on the folder so that one swaps right after each move of the daemon.
// One thread swaps the two names for as long as it lives, still thousands of
// times in every listing. It yields after each swap: spinning threads that
// outnumber the cores leave the daemon under test hardly any time to run.
class Swapper {
 public:
  Swapper(const std::string& folder, const std::string& a, const std::string& b)
      : thread_([this, folder, a, b] {
          int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          while (!stop_) {
            ::renameat2(fd, a.c_str(), fd, b.c_str(), RENAME_EXCHANGE);
            ::sched_yield();
          }
          ::close(fd);
        }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class HelperDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    folder("/root", 0, 0700);  // the calling account's home, as the daemon sees it
  }

  Root root_;

  // System and other accounts' junk, with the cases the listing must skip.
  void BuildJunk() {
    file("/Library/Caches/com.apple.Safari/db", 8192);  // Apple's own: skipped
    file("/Library/Caches/ColorSync/p", 8192);          // skipped by name
    file("/Library/Caches/Desktop Pictures/p", 8192);   // skipped by name
    file("/Library/Caches/.hidden", 8192);
    file("/Library/Caches/com.example/data", 16384);
    file("/Library/Caches/bad\nname", 8192);  // could forge a line: never printed
    file("/Library/Caches/tab\tname", 8192);  // likewise
    file("/Library/Caches/empty", 0);         // 0 kilobytes: not listed
    file("/Library/Logs/DiagnosticReports/crash.ips", 8192);
    file("/Library/Logs/app.log", 8192);
    file("/private/var/log/a.gz", 8192);
    file("/private/var/log/b.bz2", 8192);
    file("/private/var/log/c.1", 8192);
    file("/private/var/log/d.txt", 8192);  // not rotated: skipped
    file("/cores/core.1", 8192);
    file("/Users/Shared/Library/Caches/x", 8192);  // skipped
    folder("/Users/ann", kAnn);
    file("/Users/ann/Library/Caches/com.x", 8192, kAnn);
    file("/Users/ann/Library/Logs/l.log", 8192, kAnn);
    // bob replaced his caches by a link to a system folder: nothing of his is listed.
    folder("/Users/bob/Library", kBob);
    fs::create_symlink(at("/Library/Caches"), at("/Users/bob/Library/Caches"));
    fs::create_directory_symlink(at("/Users/ann"), at("/Users/link"));  // a link in /Users: skipped
  }

  const std::vector<std::string> kJunk = {
      "cache\t/Library/Caches/.hidden",
      "cache\t/Library/Caches/com.example",
      "log\t/Library/Logs/app.log",
      "log\t/Library/Logs/DiagnosticReports/crash.ips",
      "log\t/private/var/log/a.gz",
      "log\t/private/var/log/b.bz2",
      "log\t/private/var/log/c.1",
      "log\t/cores/core.1",
      "user\t/Users/ann/Library/Caches/com.x",
      "user\t/Users/ann/Library/Logs/l.log",
  };
};

TEST_F(HelperDaemon, AnswersVersionAndRefusesMalformedCalls) {
  Daemon d;
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(call(d.socket(), HelperProtocol::versionCall()), "4");

  struct Case {
    std::string op, arg;
    bool runs;
  } cases[] = {
      {"rm", "", false},
      {"svc", "enable com.x\nenable com.y", false},
      {"svc", "enable " + std::string(293, 'a'), false},  // 300 bytes
      {"svc", "enable " + std::string(292, 'a'), true},   // 299 bytes
      {"svc", std::string("enable com.x\0y", 14), false},
  };
  for (const auto& c : cases) {
    fs::remove(at("/tool-calls.log"));
    auto reply = run(d.socket(), c.op, c.arg);
    ASSERT_TRUE(reply) << c.op;
    EXPECT_EQ(*reply, c.runs ? "OK\n" : "") << c.arg.size();
    EXPECT_EQ(toolCalls().empty(), !c.runs) << c.arg.size();
  }
  // An unknown call closes the connection without an answer.
  EXPECT_EQ(call(d.socket(), {"deleteEverything:"}), std::nullopt);
}

TEST_F(HelperDaemon, ScriptListFileLivesOnlyForItsCall) {
  Daemon d;
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(*run(d.socket(), "svc", "enable com.x", {"one", "two\nlines", "three"}), "OK\n");
  // Made inside a folder only root may enter, and gone when the call ended.
  struct stat st {};
  ASSERT_EQ(::lstat(at("/var/lib/vantoro/tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::is_empty(at("/var/lib/vantoro/tmp")));
}

TEST_F(HelperDaemon, JunkListsSystemAndOtherAccountsJunk) {
  BuildJunk();
  Daemon d;
  ASSERT_TRUE(d.ready());
  auto reply = run(d.socket(), "junk");
  ASSERT_TRUE(reply);
  EXPECT_EQ(kindsAndPaths(*reply), kJunk) << *reply;
}

TEST_F(HelperDaemon, JunkSkipsTheCallersOwnAccount) {
  SKIP_UNLESS_MACHINE_ROOT("the test calls as accounts it adds");
  BuildJunk();
  TestUser carol("/Users/carol", /*admin=*/true);
  ASSERT_TRUE(carol.ok());
  folder("/Users/carol", carol.uid());
  file("/Users/carol/Library/Caches/mine", 8192, carol.uid());
  ProgramCopy caller(VANTORO_HELPER_TEST_CALL);
  Daemon d(VANTORO_HELPER_TEST_DAEMON, 30, {caller.path()});
  ASSERT_TRUE(d.ready());

  auto asCarol = carol.run({caller.path(), d.socket(), "run", "junk", ""});
  ASSERT_EQ(asCarol.status, 0);
  EXPECT_EQ(kindsAndPaths(asCarol.out), kJunk);
  // Anyone else sees carol's caches.
  EXPECT_THAT(*run(d.socket(), "junk"), HasSubstr("user\t8\t/Users/carol/Library/Caches/mine\n"));
}

TEST_F(HelperDaemon, LargeListsFilesAsNulEndedRecords) {
  const size_t big = 2 << 20;
  file("/System/Volumes/Data/Users/ann/big.bin", big);
  file("/System/Volumes/Data/Users/ann/line\nbreak.bin", big);
  file("/System/Volumes/Data/Users/ann/small.bin", 10000);
  file("/System/Volumes/Data/Users/ann/Library/CloudStorage/Drive/big", big);
  file("/System/Volumes/Data/Users/ann/Library/Mobile Documents/big", big);
  file("/System/Volumes/Data/Applications/Foo.app/Contents/big", big);
  file("/System/Volumes/Data/Volumes/Backup/big", big);
  file("/System/Volumes/Data/private/var/db/big", big);
  Daemon d;
  ASSERT_TRUE(d.ready());

  auto records = [&](const std::string& arg) {
    std::set<std::string> paths;
    for (const auto& r : lines(*run(d.socket(), "large", arg), '\0')) {
      auto tab = r.find('\t');
      EXPECT_NE(tab, std::string::npos) << r;
      if (tab == std::string::npos) continue;
      long long blocks = std::stoll(r.substr(0, tab));
      std::string path = r.substr(tab + 1);
      EXPECT_GE(blocks * 512, static_cast<long long>(fs::file_size(at("/System/Volumes/Data/" + path.substr(2)))));
      paths.insert(path);
    }
    return paths;
  };
  EXPECT_EQ(records("1024"), (std::set<std::string>{"./Users/ann/big.bin", "./Users/ann/line\nbreak.bin"}));
  EXPECT_EQ(records("0"),
            (std::set<std::string>{"./Users/ann/big.bin", "./Users/ann/line\nbreak.bin", "./Users/ann/small.bin"}));
  for (const char* bad : {"", "12a", "-1", "1 -delete"}) EXPECT_EQ(*run(d.socket(), "large", bad), "") << bad;
}

// A Linux machine's system junk and other accounts' homes, the homes found
// through the fixture's own user database.
// What du -skx says `path` (in the test's tree) takes, in kilobytes.
long long duKilobytes(const std::string& path) {
  const std::string out = runProgram({"du", "-skx", at(path)}).out;
  return std::stoll(out.substr(0, out.find('\t')));
}

class HelperDaemonLinux : public HelperDaemon {
 protected:
  void SetUp() override {
    HelperDaemon::SetUp();
    passwd_ =
        "root:x:0:0:root:/root:/bin/bash\n"
        "ann:x:4242:4242::/home/ann:/bin/bash\n"
        "bob:x:4243:4243::/srv/people/bob:/bin/bash\n"            // a home outside /home
        "daemon:x:120:120::/var/lib/daemon:/usr/sbin/nologin\n";  // not a person's account
    writePasswd();
  }
  void writePasswd() { testenv::writeFile(at("/etc/passwd"), passwd_); }

  std::string passwd_;
};

TEST_F(HelperDaemonLinux, JunkListsPackageFilesRotatedLogsAndOtherHomes) {
  file("/var/cache/apt/archives/tool_1.0_amd64.deb", 8192);
  file("/var/cache/apt/archives/partial/half.deb", 8192);  // still downloading: kept
  file("/var/cache/apt/archives/lock", 8192);
  file("/var/cache/debconf/config.dat", 8192);  // configuration: kept
  file("/var/log/syslog", 8192);                // still written: kept
  file("/var/log/syslog.1", 8192);
  file("/var/log/dpkg.log.2.gz", 8192);
  file("/var/log/apt/history.log.1.gz", 8192);
  file("/var/log/apt/term.log", 8192);          // kept
  file("/var/log/journal/abc/system.1", 8192);  // the journal's own: kept
  folder("/home/ann", kAnn);
  file("/home/ann/.cache/thumbnails/large/a.png", 8192, kAnn);
  file("/home/ann/.cache/keyring-x/secret", 8192, kAnn);  // secrets: kept
  file("/home/ann/.cache/mozilla/firefox/p.default/cache2/entries/e", 8192, kAnn);
  file("/home/ann/.cache/pip/http/x", 8192, kAnn);
  file("/home/ann/.local/state/app/log.txt", 8192, kAnn);
  file("/home/ann/.xsession-errors.old", 8192, kAnn);
  file("/home/ann/.xsession-errors", 8192, kAnn);  // still written: kept
  file("/home/ann/Documents/a", 8192, kAnn);
  file("/srv/people/bob/.cache/fontconfig/f", 8192, kBob);
  file("/var/lib/daemon/.cache/x/y", 8192);  // not a person's home
  file("/home/ghost/.cache/x/y", 8192);      // a folder in /home, but no account's
  Daemon d;
  ASSERT_TRUE(d.ready());
  auto got = kindsAndPaths(*run(d.socket(), "junk"));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "cache\t/var/cache/apt/archives/tool_1.0_amd64.deb",
                     "listed\t/home/ann/.local/state/app/log.txt",  // a log's name alone: listed, never ticked
                     "log\t/var/log/apt/history.log.1.gz",
                     "log\t/var/log/dpkg.log.2.gz",
                     "log\t/var/log/syslog.1",
                     "user\t/home/ann/.cache/mozilla/firefox/p.default/cache2",
                     "user\t/home/ann/.cache/pip",
                     "user\t/home/ann/.cache/thumbnails",
                     "user\t/home/ann/.xsession-errors.old",
                     "user\t/srv/people/bob/.cache/fontconfig",
                 }));
  // Each size is what du -skx says.
  for (const auto& l : lines(*run(d.socket(), "junk"))) {
    auto f = lines(l, '\t');
    auto du = runProgram({"du", "-skx", at(f[2])}).out;
    EXPECT_EQ(f[1], du.substr(0, du.find('\t'))) << l;
  }
}

// Another account's home gives the same rows as the user's own junk scan:
// apps' caches outside ~/.cache, the logs beside ~/.local/state and what the
// kind rules find in the apps' own folders included.
TEST_F(HelperDaemonLinux, JunkOfOtherHomesTakesTheAppCachesAndLogsOfTheTable) {
  folder("/home/ann", kAnn);
  file("/home/ann/.config/Slack/Cache/data_0", 8192, kAnn);
  file("/home/ann/.config/Slack/GPUCache/data_1", 8192, kAnn);
  file("/home/ann/.config/Slack/Cookies", 8192, kAnn);  // not a cache: kept
  file("/home/ann/.local/share/flatpak/app/org.example.Notes/x", 10, kAnn);
  file("/home/ann/.var/app/org.example.Notes/cache/c", 8192, kAnn);
  file("/home/ann/.var/app/org.example.Notes/config/settings", 8192, kAnn);  // kept
  file("/home/ann/.var/app/org.example.Gone/cache/c", 8192, kAnn);           // no such app installed: kept here
  file("/home/ann/snap/tool/common/.cache/c", 8192, kAnn);
  file("/home/ann/.thumbnails/normal/t.png", 8192, kAnn);
  file("/home/ann/go/pkg/mod/cache/m", 8192, kAnn);
  file("/home/ann/.local/share/xorg/Xorg.0.log.old", 8192, kAnn);
  file("/home/ann/.npm/_logs/debug.log", 8192, kAnn);
  file("/home/ann/.config/Quill/logs/main.log", 8192, kAnn);
  file("/home/ann/.nv/GLCache/a/b", 8192, kAnn);
  file("/home/ann/.config/Quill/Local Storage/leveldb/000003.log", 8192, kAnn);  // a database: kept
  file("/home/ann/.aws/cli/cache/role.json", 8192, kAnn);                        // credentials: kept
  Daemon d;
  ASSERT_TRUE(d.ready());
  auto got = kindsAndPaths(*run(d.socket(), "junk"));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     // Logs that nothing in them proves a program's: listed, never ticked.
                     "listed\t/home/ann/.config/Quill/logs",
                     "listed\t/home/ann/.local/share/xorg/Xorg.0.log.old",
                     "listed\t/home/ann/.npm/_logs",
                     "user\t/home/ann/.config/Slack/Cache",
                     "user\t/home/ann/.config/Slack/GPUCache",
                     "user\t/home/ann/.nv/GLCache",
                     "user\t/home/ann/.thumbnails",
                     "user\t/home/ann/.var/app/org.example.Notes/cache",
                     "user\t/home/ann/go/pkg/mod",
                     "user\t/home/ann/snap/tool/common/.cache",
                 }));
}

TEST_F(HelperDaemonLinux, JunkLeavesOutTheCallersHomeAndHomesSwappedForALink) {
  SKIP_UNLESS_MACHINE_ROOT("the test calls as accounts it adds");
  TestUser carol("/home/carol", /*admin=*/true);
  ASSERT_TRUE(carol.ok());
  passwd_ += "carol:x:" + std::to_string(carol.uid()) + ":" + std::to_string(carol.gid()) + "::/home/carol:/bin/sh\n";
  writePasswd();
  file("/home/carol/.cache/mine/x", 8192, carol.uid());
  folder("/home/ann", kAnn);
  folder("/secret", 0, 0700);
  file("/secret/root-only/x", 8192);
  fs::create_directory_symlink(at("/secret"), at("/home/ann/.cache"));  // ann's caches: a link
  ProgramCopy caller(VANTORO_HELPER_TEST_CALL);
  Daemon d(VANTORO_HELPER_TEST_DAEMON, 30, {caller.path()});
  ASSERT_TRUE(d.ready());
  auto asCarol = carol.run({caller.path(), d.socket(), "run", "junk", ""});
  ASSERT_EQ(asCarol.status, 0);
  EXPECT_EQ(asCarol.out, "");
  EXPECT_THAT(*run(d.socket(), "junk"), ::testing::MatchesRegex("user\t[0-9]+\t/home/carol/.cache/mine\n"));
}

// Each row of another home is sized as du sizes it by the look that found it:
// no row's folder is opened a second time to be measured (the kernel's record
// of opens counts them).
TEST_F(HelperDaemonLinux, JunkOfAHomeSizesEachRowByTheLookThatFoundIt) {
  folder("/home/ann", kAnn);
  const std::vector<std::string> rows = {
      "/home/ann/.cache/thumbnails",       // a folder of the caches folder
      "/home/ann/.cache/google-chrome",    // a browser's
      "/home/ann/go/pkg/mod",              // a developer tool's
      "/home/ann/.config/Slack/GPUCache",  // an app's
      "/home/ann/.nv/GLCache",             // found by the kind rules
      "/home/ann/.npm/_logs",              // logs by their place
      "/home/ann/.config/Quill/logs",      // logs by the kind rules
  };
  file("/home/ann/.cache/thumbnails/large/a.png", 8192, kAnn);
  file("/home/ann/.cache/google-chrome/Default/Cache/f_000001", 12288, kAnn);
  file("/home/ann/go/pkg/mod/cache/m", 16384, kAnn);
  file("/home/ann/.config/Slack/Cache/data_0", 8192, kAnn);
  file("/home/ann/.config/Slack/GPUCache/data_1", 20480, kAnn);
  file("/home/ann/.nv/GLCache/a/b", 24576, kAnn);
  for (const char* log : {"/home/ann/.npm/_logs/debug.log", "/home/ann/.config/Quill/logs/main.log"})
    testenv::writeFile(at(log), "2024-11-12 10:00:01.123 INFO  [main] Starting\n");
  for (const auto& e : fs::recursive_directory_iterator(at("/home/ann"))) ::lchown(e.path().c_str(), kAnn, kAnn);
  Daemon d;
  ASSERT_TRUE(d.ready());
  std::vector<std::string> real;
  for (const std::string& r : rows) real.push_back(at(r));
  testenv::FolderOpens opens(real);
  ASSERT_TRUE(opens.ok());
  const std::string reply = *run(d.socket(), "junk");
  const std::vector<int> counts = opens.counts();
  std::map<std::string, long long> sizes;
  for (const auto& l : lines(reply)) {
    auto f = lines(l, '\t');
    ASSERT_EQ(f.size(), 3u) << l;
    sizes[f[2]] = std::stoll(f[1]);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& r = rows[i];
    ASSERT_TRUE(sizes.contains(r)) << r << " in\n" << reply;
    EXPECT_EQ(sizes[r], duKilobytes(r)) << r;
    EXPECT_EQ(counts[i], 1) << r;
  }
}

// The looks through one home share one walk's bound of work: of three caches
// of empty folders, each well within the bound alone, the one it runs out in
// is not looked through, so never ticked. On a tmpfs of its own: a disk's
// file system takes long to remove 100,000 folders.
TEST_F(HelperDaemonLinux, JunkOfAHomeSpendsOneWalksWorkInAll) {
  constexpr size_t kEach = 34'000;  // each folder opened costs two units
  static_assert(2 * 2 * kEach < HelperFiles::kMaxWalkWork && 3 * 2 * kEach > HelperFiles::kMaxWalkWork);
  folder("/home");
  const std::vector<std::string> caches = {"/home/ann/.cache/c0", "/home/ann/.cache/c1", "/home/ann/.cache/c2"};
  const int answer = testenv::withTmpfs(at("/home"), "size=16m,nr_inodes=200000", [&] {
    for (const std::string& c : caches) {
      fs::create_directories(at(c));
      testenv::writeFile(at(c + "/blob"), std::string(8192, 'x'));  // a tmpfs folder takes no blocks of its own
      for (size_t i = 0; i < kEach; ++i)
        if (::mkdir(at(c + "/" + std::to_string(i)).c_str(), 0700) != 0) return 2;
    }
    std::map<std::string, std::string> kinds;
    for (const auto& l : lines(HelperJunk::linuxJunk("/nonexistent", root_.path()))) {
      auto f = lines(l, '\t');
      if (f.size() == 3) kinds[f[2]] = f[0];
    }
    int ticked = 0;
    for (const std::string& c : caches) ticked += kinds[c] == "user";
    std::fprintf(stderr, "%d of 3 ticked\n", ticked);
    return ticked == 2 ? 0 : 1;
  });
  if (answer == testenv::kNoMount) GTEST_SKIP() << "no tmpfs could be mounted in a namespace of the test's own";
  EXPECT_EQ(answer, 0);
}

// A folder of another account's that cannot be taken whole lists at most its
// largest parts and one row for the rest, each sized as du sizes it: a cache
// that keeps a game's save, a folder of the state folder and an app's logs
// folder beside a person's note or an unproved file. A trash of that row moves
// the rest of the parts, never the folder with what stays in it.
TEST_F(HelperDaemonLinux, JunkOfAHomeListsAFoldersLargestPartsAndTheRestInOneRow) {
  // A log of a program's diagnostics, `size` bytes.
  auto log = [](const std::string& path, size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i)
      text += "2024-11-12 10:00:" + std::to_string(10 + i % 50) + " INFO [main] step " + std::to_string(i) + "\n";
    text.resize(size);
    testenv::writeFile(at(path), text);
    ::lchown(at(path).c_str(), kAnn, kAnn);
  };
  struct Case {
    std::string folder;
    std::string kept;  // what stays in it
    std::string keptText;
    bool logs;         // its parts are logs, else files of no kind
    std::string kind;  // of the rows of its largest parts
  };
  const std::vector<Case> cases = {
      {"/home/ann/.cache/hoard", "saves/slot1.sav", std::string(8192, 'x'), false,
       "listed"},  // parts that prove by nothing they are cache: never ticked
      {"/home/ann/.local/state/hoard", "notes.txt", "Call the plumber on Monday about the boiler.\n", true, "user"},
      {"/home/ann/.config/Hoard/logs", "blob.bin", std::string("\x7f\x01\x02\x03\x00\xff", 6), true, "user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(at("/home"));
    folder("/home/ann", kAnn);
    const std::string& hoard = c.folder;
    testenv::writeFile(at(hoard + "/" + c.kept), c.keptText);
    std::vector<std::string> parts;
    for (size_t i = 0; i < JunkKinds::kMostParts + 6; ++i) {
      parts.push_back(hoard + "/part" + std::to_string(i) + (c.logs ? ".log" : ""));
      if (c.logs) {
        log(parts.back(), 4096 * (i + 2));  // each a size of its own
      } else {
        file(parts.back(), 4096 * (i + 2), kAnn);
      }
    }
    if (c.logs) {
      log(hoard + "/a.log", 4096);  // the smallest
      parts.push_back(hoard + "/a.log");
    } else {
      file(hoard + "/sub/a", 4096, kAnn);  // a folder part, the smallest
      parts.push_back(hoard + "/sub");
    }
    // Every folder on the way is ann's, as her programs made them: her Trash is made beside them.
    for (const auto& e : fs::recursive_directory_iterator(at("/home/ann"))) ::lchown(e.path().c_str(), kAnn, kAnn);
    Daemon d;
    ASSERT_TRUE(d.ready());
    auto du = duKilobytes;
    std::set<std::string> listed;
    std::string rest;
    for (const auto& l : lines(*run(d.socket(), "junk"))) {
      auto f = lines(l, '\t');
      ASSERT_EQ(f.size(), 3u) << l;
      if (!f[2].starts_with(hoard)) continue;
      EXPECT_NE(f[2], hoard + "/" + c.kept);
      if (f[2] == hoard) {
        rest = l;
        continue;
      }
      EXPECT_EQ(f[0], c.kind) << l;
      EXPECT_EQ(std::stoll(f[1]), du(f[2])) << l;
      listed.insert(f[2]);
    }
    EXPECT_EQ(listed.size(), JunkKinds::kMostParts);
    long long restKb = 0;
    std::vector<std::string> others;
    for (const std::string& p : parts) {
      if (listed.contains(p)) continue;
      others.push_back(p);
      restKb += du(p);
    }
    ASSERT_EQ(others.size(), 7u);  // the six smallest parts and the least one
    EXPECT_EQ(rest, "rest:7\t" + std::to_string(restKb) + "\t" + hoard);

    const std::string reply = *run(d.socket(), "trash", "", {hoard});
    for (const std::string& p : others) EXPECT_THAT(reply, HasSubstr("OK\t" + p + "\t")) << p;
    EXPECT_THAT(reply, Not(HasSubstr("OK\t" + hoard + "\t")));
    EXPECT_TRUE(exists(hoard + "/" + c.kept));
    for (const std::string& p : listed) EXPECT_TRUE(exists(p)) << p;
  }
}

TEST_F(HelperDaemonLinux, TrashMovesAnItemOfAHomeIntoItsOwnersTrash) {
  SKIP_UNLESS_MACHINE_ROOT("the homes belong to other uids, whose Trash the daemon makes theirs");
  folder("/home/ann", kAnn);
  file("/home/ann/.cache/thumbnails/x", 100, kAnn);
  file("/home/ann/Dropbox/notes", 100, kAnn);
  file("/home/ann/OneDrive - Corp/a", 100, kAnn);
  folder("/srv/people/bob", kBob);
  file("/srv/people/bob/.cache/y", 100, kBob);
  file("/home/ghost/.cache/z", 100, kBob);  // no account's home: the caller's Trash
  for (const char* f : {"/var/cache/apt/archives/a.deb", "/var/cache/apt/archives/partial/b.deb",
                        "/var/cache/debconf/config.dat", "/var/log/syslog", "/var/log/syslog.1"})
    file(f, 100);
  Daemon d;
  ASSERT_TRUE(d.ready());
  const std::string mine = "/root/.local/share/Trash/files/";
  EXPECT_EQ(*run(d.socket(), "trash", "",
                 {"/home/ann/.cache/thumbnails", "/home/ann/Dropbox/notes", "/home/ann/OneDrive - Corp/a",
                  "/srv/people/bob/.cache/y", "/home/ghost/.cache/z", "/var/cache/apt/archives/a.deb",
                  "/var/cache/apt/archives/partial/b.deb", "/var/cache/debconf/config.dat", "/var/log/syslog",
                  "/var/log/syslog.1"}),
            "OK\t/home/ann/.cache/thumbnails\t/home/ann/.local/share/Trash/files/thumbnails\n"
            "FAIL\t/home/ann/Dropbox/notes\n"
            "FAIL\t/home/ann/OneDrive - Corp/a\n"
            "OK\t/srv/people/bob/.cache/y\t/srv/people/bob/.local/share/Trash/files/y\n"
            "OK\t/home/ghost/.cache/z\t" +
                mine +
                "z\n"
                "OK\t/var/cache/apt/archives/a.deb\t" +
                mine +
                "a.deb\n"
                "FAIL\t/var/cache/apt/archives/partial/b.deb\n"
                "FAIL\t/var/cache/debconf/config.dat\n"
                "FAIL\t/var/log/syslog\n"
                "OK\t/var/log/syslog.1\t" +
                mine + "syslog.1\n");
  EXPECT_EQ(lstatAt("/home/ann/.local/share/Trash/files").st_uid, kAnn);
  EXPECT_EQ(lstatAt("/srv/people/bob/.local/share/Trash/files").st_uid, kBob);
  EXPECT_TRUE(exists("/home/ann/Dropbox/notes"));
}

// ann keeps swapping her folder with a link to a root-only folder while the
// daemon lists her junk and the large files: nothing of the root-only
// folder may show, by name or by size.
TEST_F(HelperDaemon, ListingsNeverShowAFolderSwappedInMeanwhile) {
  folder("/Users/ann", kAnn);
  folder("/Users/ann/Library", kAnn);
  file("/Users/ann/Library/Caches/mine", 8192, kAnn);
  folder("/secret", 0, 0700);
  file("/secret/root-only-name", 8192);
  fs::create_directory_symlink(at("/secret"), at("/Users/ann/Library/decoy"));
  const std::string data = "/System/Volumes/Data";
  folder(data + "/Users/ann", kAnn);
  file(data + "/Users/ann/d/big", 2 << 20, kAnn);
  file("/secret/big", 6 << 20);
  fs::create_directory_symlink(at("/secret"), at(data + "/Users/ann/e"));
  const long long annBlocks = lstatAt(data + "/Users/ann/d/big").st_blocks;
  Daemon d;
  ASSERT_TRUE(d.ready());
  {
    Swapper swap(at("/Users/ann/Library"), "Caches", "decoy");
    for (int i = 0; i < 200; ++i) EXPECT_THAT(*run(d.socket(), "junk"), Not(HasSubstr("root-only-name"))) << i;
  }
  Swapper swap(at(data + "/Users/ann"), "d", "e");
  for (int i = 0; i < 100; ++i) {
    for (const auto& r : lines(*run(d.socket(), "large", "1024"), '\0')) {
      EXPECT_EQ(r.substr(0, r.find('\t')), std::to_string(annBlocks)) << i << " " << r;
    }
  }
}

TEST_F(HelperDaemon, SvcTurnsSystemDaemonsOnAndOff) {
  Daemon d;
  ASSERT_TRUE(d.ready());
  struct Case {
    std::string arg, reply, calls;
  } cases[] = {
      {"enable com.example.d", "OK\n", "launchctl enable -- system/com.example.d\n"},
      {"disable com.example.d", "OK\n",
       "launchctl disable -- system/com.example.d\nlaunchctl bootout -- system/com.example.d\n"},
      {"enable com.x;rm", "", ""},
      {"enable a b", "", ""},
      {"enable ", "", ""},
      {"enable", "", ""},
      {"start com.x", "", ""},
      {"enable -x", "OK\n", "launchctl enable -- system/-x\n"},
  };
  for (const auto& c : cases) {
    fs::remove(at("/tool-calls.log"));
    EXPECT_EQ(*run(d.socket(), "svc", c.arg), c.reply) << c.arg;
    EXPECT_EQ(toolCalls(), c.calls) << c.arg;
  }
  // A refused change answers nothing; disabling still boots the job out.
  toolControl("launchctl", "fail");
  fs::remove(at("/tool-calls.log"));
  EXPECT_EQ(*run(d.socket(), "svc", "disable com.example.d"), "");
  EXPECT_THAT(toolCalls(), HasSubstr("launchctl bootout -- system/com.example.d"));
}

TEST_F(HelperDaemon, SvcSwitchesSystemdUnitsWhereLaunchctlIsMissing) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
    if (::access((std::string(dir) + "/launchctl").c_str(), X_OK) == 0) GTEST_SKIP() << "this machine has a launchctl";
  const std::string tools = Root::current().tools();
  fs::remove(tools + "/launchctl");
  testenv::writeFile(tools + "/systemctl",
                     "#!/bin/sh\nR=\"${0%/*}/../root\"\nprintf '%s\\n' \"systemctl $*\" >> \"$R/tool-calls.log\"\n"
                     "[ \"$(cat \"$R/tool-control/systemctl\" 2>/dev/null)\" = fail ] && exit 1\nexit 0\n");
  ::chmod((tools + "/systemctl").c_str(), 0755);
  // An administrator's own units, beside units that packages ship.
  file("/etc/systemd/system/backup.service", 30);
  file("/etc/systemd/system/backup.timer", 30);
  file("/etc/systemd/system/tmpl@.service", 30);
  file("/lib/systemd/system/dbus.service", 30);
  file("/usr/lib/systemd/system/ssh.service", 30);
  fs::create_symlink(at("/lib/systemd/system/dbus.service"), at("/etc/systemd/system/dbus.service"));
  fs::create_symlink(at("/usr/lib/systemd/system/ssh.service"), at("/etc/systemd/system/sshd.service"));
  Daemon d;
  ASSERT_TRUE(d.ready());
  struct Case {
    std::string arg, reply, calls;
  } cases[] = {
      {"enable backup.service", "OK\n", "systemctl enable -- backup.service\n"},
      {"disable backup.service", "OK\n", "systemctl disable --now -- backup.service\n"},
      {"disable backup.timer", "OK\n", "systemctl disable --now -- backup.timer\n"},
      {"disable dbus.service", "", ""},        // a link into /lib
      {"disable sshd.service", "", ""},        // a link into /usr/lib
      {"disable systemd-logind", "", ""},      // only shipped, and no unit name
      {"enable debug-shell.service", "", ""},  // in no folder of ours
      {"enable tmpl@.service", "", ""},
      // An instance of an administrator's template, switched by its own name, also when off.
      {"disable tmpl@nightly.service", "OK\n", "systemctl disable --now -- tmpl@nightly.service\n"},
      {"enable tmpl@nightly.service", "OK\n", "systemctl enable -- tmpl@nightly.service\n"},
      {"enable getty@tty1.service", "", ""},  // no template of ours
      {"enable a b", "", ""},
      {"enable x;y", "", ""},
  };
  for (const auto& c : cases) {
    fs::remove(at("/tool-calls.log"));
    EXPECT_EQ(*run(d.socket(), "svc", c.arg), c.reply) << c.arg;
    EXPECT_EQ(toolCalls(), c.calls) << c.arg;
  }
  toolControl("systemctl", "fail");
  EXPECT_EQ(*run(d.socket(), "svc", "disable backup.service"), "");
}

TEST_F(HelperDaemon, MaintenanceJobsAnswerOKOnlyWhenTheirToolsSucceed) {
  Daemon d;
  ASSERT_TRUE(d.ready());
  struct Case {
    std::string op, calls;
  } cases[] = {
      {"flushdns", "dscacheutil -flushcache\nkillall -HUP mDNSResponder\n"},
      {"reindex", "mdutil -E /\n"},
      {"thin", "tmutil thinlocalsnapshots / 999999999999 4\n"},
  };
  for (const auto& c : cases) {
    fs::remove(at("/tool-calls.log"));
    EXPECT_EQ(*run(d.socket(), c.op, "ignored"), "OK\n") << c.op;
    EXPECT_EQ(toolCalls(), c.calls);
  }
  toolControl("dscacheutil", "fail");
  fs::remove(at("/tool-calls.log"));
  EXPECT_EQ(*run(d.socket(), "flushdns"), "");
  EXPECT_EQ(toolCalls(), "dscacheutil -flushcache\n");  // the flush failed: no HUP
  toolControl("tmutil", "fail");
  EXPECT_EQ(*run(d.socket(), "thin"), "");
}

// Without dscacheutil (Linux) the helper flushes each resolver cache that
// runs, each its own way, by the absolute commands of its fixed list (here
// stand-ins at those paths below the daemon's root): OK only when one ran
// and each that ran was flushed.
TEST_F(HelperDaemon, FlushDnsEmptiesEachRunningResolverCache) {
  fs::remove(Root::current().tools() + "/dscacheutil");
  // "systemctl is-active" answers for the units listed in /active-units; every stand-in logs
  // its call by its path (a program of the same name on the PATH logs its bare name) and
  // fails when /tool-control/<name> says so.
  auto standIn = [](const std::string& path, const std::string& name, const std::string& body) {
    testenv::writeFile(at(path), "#!/bin/sh\nprintf '%s\\n' \"" + path + " $*\" >> '" + at("/tool-calls.log") +
                                     "'\n[ \"$(cat '" + at("/tool-control/" + name) +
                                     "' 2>/dev/null)\" = fail ] && exit 1\n" + body + "exit 0\n");
    ::chmod(at(path).c_str(), 0755);
  };
  standIn("/usr/bin/systemctl", "systemctl",
          "[ \"$1\" = is-active ] && { grep -qx \"$3\" '" + at("/active-units") + "' || exit 3; }\n");
  standIn("/usr/bin/resolvectl", "resolvectl", "");
  standIn("/usr/sbin/nscd", "nscd", "");
  Daemon d;
  ASSERT_TRUE(d.ready());
  const std::string asked =
      "/usr/bin/systemctl is-active --quiet systemd-resolved.service\n"
      "/usr/bin/systemctl is-active --quiet nscd.service\n"
      "/usr/bin/systemctl is-active --quiet dnsmasq.service\n"
      "/usr/bin/systemctl is-active --quiet unbound.service\n";
  struct Case {
    std::string active, failing, reply, calls;
  } cases[] = {
      {"", "", "", asked},  // nothing runs: nothing flushed, no OK
      {"systemd-resolved.service\nunbound.service\n", "", "OK\n",
       "/usr/bin/systemctl is-active --quiet systemd-resolved.service\n/usr/bin/resolvectl flush-caches\n"
       "/usr/bin/systemctl is-active --quiet nscd.service\n/usr/bin/systemctl is-active --quiet dnsmasq.service\n"
       "/usr/bin/systemctl is-active --quiet unbound.service\n/usr/bin/systemctl kill --kill-whom=main --signal=HUP -- "
       "unbound.service\n"},
      {"nscd.service\ndnsmasq.service\n", "", "OK\n",
       "/usr/bin/systemctl is-active --quiet systemd-resolved.service\n/usr/bin/systemctl is-active --quiet "
       "nscd.service\n"
       "/usr/sbin/nscd --invalidate=hosts\n/usr/bin/systemctl is-active --quiet dnsmasq.service\n"
       "/usr/bin/systemctl kill --kill-whom=main --signal=HUP -- dnsmasq.service\n/usr/bin/systemctl is-active --quiet "
       "unbound.service\n"},
      {"systemd-resolved.service\nnscd.service\n", "nscd", "",
       "/usr/bin/systemctl is-active --quiet systemd-resolved.service\n/usr/bin/resolvectl flush-caches\n"
       "/usr/bin/systemctl is-active --quiet nscd.service\n/usr/sbin/nscd --invalidate=hosts\n"
       "/usr/bin/systemctl is-active --quiet dnsmasq.service\n/usr/bin/systemctl is-active --quiet unbound.service\n"},
  };
  for (const auto& c : cases) {
    fs::remove(at("/tool-calls.log"));
    fs::remove_all(at("/tool-control"));
    testenv::writeFile(at("/active-units"), c.active);
    if (!c.failing.empty()) toolControl(c.failing, "fail");
    EXPECT_EQ(*run(d.socket(), "flushdns"), c.reply) << c.active;
    EXPECT_EQ(toolCalls(), c.calls) << c.active;
  }
}

TEST_F(HelperDaemon, ToolOutputsComeBackUnchangedFromACleanEnvironment) {
  // Programs of the same names first on the PATH the daemon inherits: neither
  // the daemon nor its script ever runs one.
  testenv::TempDir decoys;
  for (const char* name : {"bash", "sh", "profiles", "sfltool", "du", "systemctl", "launchctl"}) {
    testenv::writeFile(decoys / name, "#!/bin/sh\necho \"$0\" >> '" + decoys / "ran" + "'\n");
    ::chmod((decoys / name).c_str(), 0755);
  }
  ::setenv("VANTORO_LEAK", "1", 1);  // the daemon inherits it; the script must not
  std::optional<Daemon> started;
  {
    testenv::ScopedEnv path("PATH", decoys.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"));
    started.emplace();
  }
  Daemon& d = *started;
  ::unsetenv("VANTORO_LEAK");
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(*run(d.socket(), "profiles"),
            "_computerlevel[1] attribute: name: Example\t(tab)\nThere are 1 configuration profiles installed\n");
  EXPECT_EQ(*run(d.socket(), "btm"), "========================\n Records for UID 501\n #1: Example\n");
  EXPECT_THAT(toolCalls(), HasSubstr("profiles list -all\nsfltool dumpbtm\n"));

  std::set<std::string> names;
  for (const auto& l : lines(testenv::readFile(at("/tool-env")))) {
    names.insert(l.substr(0, l.find('=')));
    if (l.rfind("PATH=", 0) == 0) {
      EXPECT_EQ(l, "PATH=" + root_.tools() + ":/usr/sbin:/usr/bin:/sbin:/bin");
    }
  }
  // bash adds PWD, SHLVL and _ of its own; nothing else comes through.
  for (const auto& n : names) EXPECT_TRUE(n == "PATH" || n == "LC_ALL" || n == "PWD" || n == "SHLVL" || n == "_") << n;
  EXPECT_TRUE(names.count("LC_ALL"));
  run(d.socket(), "junk");
  run(d.socket(), "svc", "disable com.example.agent");
  EXPECT_FALSE(fs::exists(decoys / "ran")) << testenv::readFile(decoys / "ran");
}

// "smart" reads only a whole disk of this machine named by its kernel name,
// in a unit of its own that may reach only that device.
TEST_F(HelperDaemon, SmartReadsOnlyAWholeDiskOfThisMachine) {
  folder("/sys/block/nvme0n1/device");
  folder("/sys/block/sda/device");
  folder("/sys/block/loop0");  // no device behind it
  folder("/sys/block/nvme0n1/nvme0n1p1");
  toolControl("smartctl", "{\"smart_status\": {\"passed\": true}}\n");
  Daemon d;
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(*run(d.socket(), "smart", "nvme0n1"), "{\"smart_status\": {\"passed\": true}}\n");
  EXPECT_EQ(toolCalls(),
            "systemd-run --quiet --pipe --wait --collect --service-type=exec -p DevicePolicy=closed "
            "-p DeviceAllow=/dev/nvme0n1 r -p CapabilityBoundingSet=CAP_SYS_ADMIN CAP_SYS_RAWIO -p NoNewPrivileges=yes "
            "-p PrivateNetwork=yes -p ProtectSystem=strict -p ProtectHome=yes -p RuntimeMaxSec=60 -- " +
                root_.tools() + "/smartctl --json -H -A " + at("/dev/nvme0n1") + "\nsmartctl --json -H -A " +
                at("/dev/nvme0n1") + "\n");
  EXPECT_EQ(*run(d.socket(), "smart", "sda"), "{\"smart_status\": {\"passed\": true}}\n");
  // A partition, a loop device, a disk that is not there, a path, a pattern: nothing runs.
  fs::remove(at("/tool-calls.log"));
  for (const char* arg :
       {"nvme0n1p1", "loop0", "sdz", "../../dev/sda", "/dev/sda", "sd*", "", "nvme0n1 sda", "Sda", "nvme0n1/device"}) {
    EXPECT_EQ(*run(d.socket(), "smart", arg), "") << arg;
  }
  EXPECT_EQ(toolCalls(), "");
}

// The installed daemon's limit is HelperScript::kBtmSeconds (20 s); this
// one is given 1 s.
TEST_F(HelperDaemon, BtmStopsAHangingDumpAtItsTimeLimit) {
  toolControl("sfltool", "hang");
  Daemon d(VANTORO_HELPER_TEST_DAEMON, /*idleSeconds=*/30, /*clients=*/{}, /*btmSeconds=*/1);
  ASSERT_TRUE(d.ready());
  auto start = std::chrono::steady_clock::now();
  auto reply = run(d.socket(), "btm");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply, "========================\n Records for UID 501\n");  // what it wrote before it hung
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_NE(HelperScript::dispatch().find(" T=20\n"), std::string::npos);  // the installed daemon waits 20 s
}

TEST_F(HelperDaemon, TrashMovesAnotherAccountsCacheIntoItsTrash) {
  SKIP_UNLESS_MACHINE_ROOT("the homes belong to other uids, whose Trash the daemon makes theirs");
  folder("/Users/ann", kAnn);
  file("/Users/ann/Library/Caches/com.x/data", 8192, kAnn);
  Daemon d;
  ASSERT_TRUE(d.ready());

  const std::string trashed = "/Users/ann/.local/share/Trash/files/com.x";
  EXPECT_EQ(*run(d.socket(), "trash", "", {"/Users/ann/Library/Caches/com.x"}),
            "OK\t/Users/ann/Library/Caches/com.x\t" + trashed + "\n");
  EXPECT_FALSE(exists("/Users/ann/Library/Caches/com.x"));
  EXPECT_TRUE(exists(trashed + "/data"));
  // The Trash folders are ann's and private to her.
  for (const char* f :
       {"/Users/ann/.local/share/Trash", "/Users/ann/.local/share/Trash/files", "/Users/ann/.local/share/Trash/info"}) {
    auto st = lstatAt(f);
    EXPECT_EQ(st.st_uid, kAnn) << f;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << f;
  }
  const std::string info = "/Users/ann/.local/share/Trash/info/com.x.trashinfo";
  EXPECT_EQ(lstatAt(info).st_uid, kAnn);
  EXPECT_TRUE(std::regex_match(testenv::readFile(at(info)),
                               std::regex("\\[Trash Info\\]\nPath=/Users/ann/Library/Caches/com\\.x\n"
                                          "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << testenv::readFile(at(info));
  auto st = lstatAt(trashed);
  std::string logged = testenv::readFile(at("/var/lib/vantoro/helper-moved.log"));
  EXPECT_EQ(logged.rfind(trashed + "\t/Users/ann/Library/Caches/com.x\t" + std::to_string(st.st_dev) + ":" +
                             std::to_string(st.st_ino),
                         0),
            0u)
      << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
  // Only the owner of a Trash can have its items put back.
  EXPECT_EQ(*run(d.socket(), "restore", "", {trashed + "\t/Users/ann/Library/Caches/com.x"}),
            "FAIL\t" + trashed + "\n");
  EXPECT_TRUE(exists(trashed));
}

TEST_F(HelperDaemon, RestoreBringsBackTheSameItem) {
  file("/Library/Caches/com.example/data", 8192);
  file("/Library/Caches/other", 8192);
  Daemon d;
  ASSERT_TRUE(d.ready());
  const auto before = lstatAt("/Library/Caches/com.example");
  const std::string trashed = "/root/.local/share/Trash/files/com.example";
  ASSERT_EQ(*run(d.socket(), "trash", "", {"/Library/Caches/com.example"}),
            "OK\t/Library/Caches/com.example\t" + trashed + "\n");

  // A forged line (an item the log does not record) moves nothing.
  ASSERT_EQ(*run(d.socket(), "trash", "", {"/Library/Caches/other"}),
            "OK\t/Library/Caches/other\t/root/.local/share/Trash/files/other\n");
  EXPECT_EQ(*run(d.socket(), "restore", "", {"/root/.local/share/Trash/files/other\t/Library/Caches/sneaky"}),
            "FAIL\t/root/.local/share/Trash/files/other\n");
  EXPECT_FALSE(exists("/Library/Caches/sneaky"));

  EXPECT_EQ(*run(d.socket(), "restore", "", {trashed + "\t/Library/Caches/com.example"}),
            "OK\t" + trashed + "\t/Library/Caches/com.example\n");
  const auto after = lstatAt("/Library/Caches/com.example");
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(exists("/root/.local/share/Trash/info/com.example.trashinfo"));
  EXPECT_THAT(testenv::readFile(at("/var/lib/vantoro/helper-moved.log")), Not(HasSubstr("com.example")));
  // Put back once only.
  EXPECT_EQ(*run(d.socket(), "restore", "", {trashed + "\t/Library/Caches/com.example"}), "FAIL\t" + trashed + "\n");
}

// The identity that the log records for `trashed`; empty when it records none.
std::string loggedID(const std::string& trashed) {
  for (const auto& l : lines(testenv::readFile(at("/var/lib/vantoro/helper-moved.log"))))
    if (l.rfind(trashed + "\t", 0) == 0) return l.substr(l.rfind('\t') + 1);
  return "";
}

TEST_F(HelperDaemon, TrashLogsOnlyTheItemItMoved) {
  const std::string files = "/root/.local/share/Trash/files";
  Daemon d;
  ASSERT_TRUE(d.ready());
  for (int i = 0; i < 500 && !HasFailure(); ++i) {
    file("/Library/Caches/victim", 10);
    const ino_t real = lstatAt("/Library/Caches/victim").st_ino;
    file(files + "/decoy", 10);
    std::optional<std::string> reply;
    {
      Swapper swap(at(files), "victim", "decoy");
      reply = run(d.socket(), "trash", "", {"/Library/Caches/victim"});
    }
    ASSERT_EQ(*reply, "OK\t/Library/Caches/victim\t" + files + "/victim\n");
    // Logged, if at all, as the item that was moved: never as the decoy.
    std::string id = loggedID(files + "/victim");
    if (!id.empty()) {
      EXPECT_EQ(id.find(":" + std::to_string(real) + ":"), id.find(':')) << i << " " << id;
    }
    fs::remove_all(at(files));
    fs::remove_all(at("/root/.local/share/Trash/info"));
    fs::remove(at("/var/lib/vantoro/helper-moved.log"));
  }
}

TEST_F(HelperDaemon, RestoreMovesOnlyTheItemTheLogRecords) {
  const std::string files = "/root/.local/share/Trash/files";
  Daemon d;
  ASSERT_TRUE(d.ready());
  for (int i = 0; i < 200 && !HasFailure(); ++i) {
    testenv::writeFile(at("/Library/Caches/victim"), "real");
    ASSERT_EQ(*run(d.socket(), "trash", "", {"/Library/Caches/victim"}),
              "OK\t/Library/Caches/victim\t" + files + "/victim\n");
    testenv::writeFile(at(files + "/decoy"), "evil");
    {
      Swapper swap(at(files), "victim", "decoy");
      run(d.socket(), "restore", "", {files + "/victim\t/Library/Caches/victim"});
    }
    // Put back, if at all, is the item that was trashed.
    if (exists("/Library/Caches/victim")) {
      EXPECT_EQ(testenv::readFile(at("/Library/Caches/victim")), "real") << i;
    }
    fs::remove(at("/Library/Caches/victim"));
    fs::remove_all(at(files));
    fs::remove_all(at("/root/.local/share/Trash/info"));
    fs::remove(at("/var/lib/vantoro/helper-moved.log"));
  }
}

TEST_F(HelperDaemon, TrashNeverHandsOverAFolderItDidNotMake) {
  folder("/Users/ann", kAnn);
  Daemon d;
  ASSERT_TRUE(d.ready());
  for (int i = 0; i < 300 && !HasFailure(); ++i) {
    file("/Users/ann/Library/Caches/x", 10, kAnn);
    folder("/Users/ann/rootdir");  // root's, lying in ann's home
    const ino_t rootdir = lstatAt("/Users/ann/rootdir").st_ino;
    {
      // ann swaps it in as soon as the daemon makes her ".local".
      Swapper swap(at("/Users/ann"), ".local", "rootdir");
      run(d.socket(), "trash", "", {"/Users/ann/Library/Caches/x"});
    }
    for (const char* f : {"/Users/ann/.local", "/Users/ann/rootdir"}) {
      if (exists(f) && lstatAt(f).st_ino == rootdir) {
        EXPECT_EQ(lstatAt(f).st_uid, 0u) << i;
      }
    }
    fs::remove_all(at("/Users/ann/.local"));
    fs::remove_all(at("/Users/ann/rootdir"));
  }
}

TEST_F(HelperDaemon, EmptyTrashRemovesOnlyDirectChildrenOfTheCallersTrash) {
  file("/Library/Caches/keep/precious", 100);
  file("/root/.local/share/Trash/files/folder/inner", 100);
  fs::create_directory_symlink(at("/Library/Caches/keep"), at("/root/.local/share/Trash/files/folder/link"));
  file("/root/.local/share/Trash/info/folder.trashinfo", 10);
  file("/root/.local/share/Trash/files/inner", 100);  // named like the nested item asked for
  file("/Users/ann/.local/share/Trash/files/hers", 100, kAnn);
  Daemon d;
  ASSERT_TRUE(d.ready());
  const std::string mine = "/root/.local/share/Trash/files/folder";
  EXPECT_EQ(
      *run(d.socket(), "emptytrash", "",
           {mine + "/inner", "/Users/ann/.local/share/Trash/files/hers", mine, "relative"}),
      "FAIL\t" + mine + "/inner\nFAIL\t/Users/ann/.local/share/Trash/files/hers\nOK\t" + mine + "\nFAIL\trelative\n");
  EXPECT_FALSE(exists(mine));
  EXPECT_FALSE(exists("/root/.local/share/Trash/info/folder.trashinfo"));
  EXPECT_TRUE(exists("/Library/Caches/keep/precious"));  // the link went, not its target
  EXPECT_TRUE(exists("/Users/ann/.local/share/Trash/files/hers"));
  EXPECT_TRUE(exists("/root/.local/share/Trash/files/inner"));
}

// A root-owned folder bind-mounted inside a Trash item shares the device
// number of the Trash: the item stays and is reported so, and nothing behind
// the mount goes.
TEST_F(HelperDaemon, EmptyTrashNeverDeletesThroughABindMount) {
  if (!testenv::mayBindMount() || runProgram({"sh", "-c", "command -v unshare && command -v mount"}).status != 0)
    GTEST_SKIP() << "needs root, unshare, mount and a mount namespace of its own for a bind mount";
  for (const char* f : {"/Library/Caches/keep/a", "/Library/Caches/keep/b", "/Library/Caches/keep/sub/c"}) file(f, 100);
  const std::string item = "/root/.local/share/Trash/files/folder";
  file(item + "/inner", 100);
  folder(item + "/view");
  file("/root/.local/share/Trash/info/folder.trashinfo", 10);
  testenv::TempDir scripts;
  Daemon d(testenv::bindMountWrapper(scripts.path(), at("/Library/Caches/keep"), at(item + "/view"),
                                     VANTORO_HELPER_TEST_DAEMON));
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(run(d.socket(), "emptytrash", "", {item}), "FAIL\t" + item + "\n");
  for (const char* f : {"/Library/Caches/keep/a", "/Library/Caches/keep/b", "/Library/Caches/keep/sub/c"})
    EXPECT_TRUE(exists(f)) << f;
  EXPECT_TRUE(exists(item + "/view"));
  EXPECT_TRUE(exists("/root/.local/share/Trash/info/folder.trashinfo"));  // the record stays with its item
}

// A folder holding a mount point, at any depth, is not moved: the mount
// would go into the Trash with it. Its neighbour without one is.
TEST_F(HelperDaemon, TrashRefusesAFolderHoldingAMount) {
  if (!testenv::mayBindMount() || runProgram({"sh", "-c", "command -v unshare && command -v mount"}).status != 0)
    GTEST_SKIP() << "needs root, unshare, mount and a mount namespace of its own for a bind mount";
  file("/Library/Caches/keep/a", 100);
  file("/Library/Caches/holder/x/y/inner", 100);
  folder("/Library/Caches/holder/x/y/view");
  file("/Library/Caches/plain/blob", 100);
  testenv::TempDir scripts;
  Daemon d(testenv::bindMountWrapper(scripts.path(), at("/Library/Caches/keep"), at("/Library/Caches/holder/x/y/view"),
                                     VANTORO_HELPER_TEST_DAEMON));
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(run(d.socket(), "trash", "", {"/Library/Caches/holder", "/Library/Caches/plain"}),
            "FAIL\t/Library/Caches/holder\nOK\t/Library/Caches/plain\t/root/.local/share/Trash/files/plain\n");
  EXPECT_TRUE(exists("/Library/Caches/holder/x/y/inner"));
  EXPECT_TRUE(exists("/Library/Caches/keep/a"));
}

TEST_F(HelperDaemon, ListElementsWithALineFeedAreDroppedWithoutAReplyLine) {
  file("/Library/Caches/com.example", 100);
  file("/Library/Caches/a", 100);
  Daemon d;
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(*run(d.socket(), "trash", "", {"/Library/Caches/a\n/Library/Caches/b", "/Library/Caches/com.example"}),
            "OK\t/Library/Caches/com.example\t/root/.local/share/Trash/files/com.example\n");
  EXPECT_TRUE(exists("/Library/Caches/a"));
}

TEST_F(HelperDaemon, NonAdministratorGetsNoReplyAndCausesNothing) {
  SKIP_UNLESS_MACHINE_ROOT("the test calls as accounts it adds");
  file("/Library/Caches/com.example", 100);
  TestUser eve("/nonexistent", /*admin=*/false);
  TestUser adam("/nonexistent", /*admin=*/true);
  ASSERT_TRUE(eve.ok() && adam.ok());
  ProgramCopy caller(VANTORO_HELPER_TEST_CALL);
  Daemon d(VANTORO_HELPER_TEST_DAEMON, 30, {caller.path()});
  ASSERT_TRUE(d.ready());

  EXPECT_EQ(eve.run({caller.path(), d.socket(), "version"}).status, 3);
  auto p = eve.run({caller.path(), d.socket(), "run", "trash", "", "/Library/Caches/com.example"});
  EXPECT_EQ(p.status, 3);
  EXPECT_EQ(p.out, "");
  EXPECT_TRUE(exists("/Library/Caches/com.example"));
  // A member of "sudo" is an administrator.
  auto ok = adam.run({caller.path(), d.socket(), "version"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "4");
}

TEST_F(HelperDaemon, ProgramThatIsNotInstalledGetsNoReply) {
  testenv::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string copy = dir / "helper_call";
  fs::copy_file(VANTORO_HELPER_TEST_CALL, copy);
  ::chmod(copy.c_str(), 0755);
  Daemon d;
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(runProgram({VANTORO_HELPER_TEST_CALL, d.socket(), "version"}).status, 0);
  EXPECT_EQ(runProgram({copy, d.socket(), "version"}).status, 3);
}

TEST_F(HelperDaemon, ReplacedExecutableEndsTheDaemonAtTheNextConnection) {
  testenv::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string exe = dir / "vantoro-helper-test";
  fs::copy_file(VANTORO_HELPER_TEST_DAEMON, exe);
  ::chmod(exe.c_str(), 0755);
  Daemon d(exe);
  ASSERT_TRUE(d.ready());
  timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimes(exe.c_str(), later), 0);
  EXPECT_EQ(call(d.socket(), HelperProtocol::versionCall()), std::nullopt);
  EXPECT_EQ(d.waitExit(std::chrono::seconds(60)), 0);
}

// ---- Faults and attacks: the daemon finishes or undoes what it started

TEST_F(HelperDaemon, StopLetsARunningTrashFinishAndLogEveryItem) {
  std::vector<std::string> paths;
  for (int i = 0; i < 1500; ++i) {
    paths.push_back("/Library/Caches/item" + std::to_string(i));
    file(paths.back(), 10);
  }
  Daemon d;
  ASSERT_TRUE(d.ready());
  auto reply = std::async(std::launch::async, [&] { return run(d.socket(), "trash", "", paths); });
  for (int i = 0; i < 60000 && exists(paths[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool midway = exists(paths.back());
  ::kill(d.pid(), SIGTERM);  // as systemd stops it
  auto text = reply.get();
  ASSERT_TRUE(text);  // answered in full before the daemon ended
  EXPECT_TRUE(midway) << "the call ended before the stop came";
  auto answers = lines(*text);
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const std::string& l) { return l.rfind("OK\t", 0) == 0; }),
            1500);
  EXPECT_EQ(d.waitExit(std::chrono::seconds(60)), 0);
  EXPECT_EQ(lines(testenv::readFile(at("/var/lib/vantoro/helper-moved.log"))).size(), 1500u);
}

// Killed in the middle of a long move (as by a crash or an OOM kill), the
// daemon leaves every item it moved with its line in the log: each one can
// be put back by the next daemon. Each of a few daemons is killed right as
// an item arrives in the Trash, the moment a line written after the move
// would be lost.
TEST_F(HelperDaemon, KilledMidMoveLeavesEveryMovedItemRestorable) {
  constexpr int kItems = 3000;
  std::vector<std::string> paths;
  for (int i = 0; i < kItems; ++i) {
    paths.push_back("/Library/Caches/item" + std::to_string(i));
    file(paths.back(), 10);
  }
  const std::string files = "/root/.local/share/Trash/files";
  folder("/root/.local/share/Trash/files", 0, 0700);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> left;
    for (const auto& p : paths)
      if (exists(p)) left.push_back(p);
    ASSERT_GT(left.size(), 200u) << round;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, at(files).c_str(), IN_MOVED_TO), 0);
    Daemon d;
    ASSERT_TRUE(d.ready());
    auto reply = std::async(std::launch::async, [&] { return run(d.socket(), "trash", "", left); });
    // The 100th item of this move arriving in the Trash.
    alignas(inotify_event) char buf[64 * 1024];
    for (int seen = 0; seen < 100;) {
      const ssize_t n = ::read(watch, buf, sizeof buf);
      ASSERT_GT(n, 0);
      for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) ++seen;
    }
    ::kill(d.pid(), SIGKILL);
    ::close(watch);
    EXPECT_EQ(d.waitExit(std::chrono::seconds(60)), 128 + SIGKILL);
    EXPECT_FALSE(reply.get());  // no answer came
  }
  std::vector<std::string> moved;
  for (const auto& e : fs::directory_iterator(at(files))) moved.push_back(e.path().filename());

  Daemon d;
  ASSERT_TRUE(d.ready());
  // Each item is put back where its Trash record says it came from: one
  // moved under a numbered name ("item7 2") still came from "item7".
  std::vector<std::string> restore;
  for (const auto& name : moved) {
    const std::string record = testenv::readFile(at("/root/.local/share/Trash/info/" + name + ".trashinfo"));
    std::smatch original;
    ASSERT_TRUE(std::regex_search(record, original, std::regex("\nPath=([^\n]*)\n"))) << name;
    restore.push_back(files + "/" + name + "\t" + original[1].str());
  }
  auto answers = lines(*run(d.socket(), "restore", "", restore));
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const std::string& l) { return l.rfind("OK\t", 0) == 0; }),
            static_cast<long>(moved.size()));
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](const std::string& p) { return exists(p); }), kItems);
}

TEST_F(HelperDaemon, StartPutsBackAnItemARestoreLeftInTheStash) {
  file("/Library/Caches/item", 100);
  const std::string trashed = "/root/.local/share/Trash/files/item";
  {
    Daemon d;
    ASSERT_TRUE(d.ready());
    ASSERT_EQ(*run(d.socket(), "trash", "", {"/Library/Caches/item"}), "OK\t/Library/Caches/item\t" + trashed + "\n");
  }
  // What a daemon cut short between restore's two moves leaves: the stash
  // logged, the item in the stash.
  const std::string stashed = "/var/lib/vantoro/restore/5d3c7d0e-53a8-4c5e-9a53-3c2f1a4b6e70";
  const std::string id = loggedID(trashed);
  ASSERT_FALSE(id.empty());
  folder("/var/lib/vantoro/restore", 0, 0700);
  fs::rename(at(trashed), at(stashed));
  {
    std::ofstream out(at("/var/lib/vantoro/helper-moved.log"), std::ios::app);
    out << stashed << "\t" << trashed << "\t" << id << "\n";
  }
  Daemon d;
  ASSERT_TRUE(d.ready());
  EXPECT_TRUE(exists(trashed));
  EXPECT_FALSE(exists(stashed));
  EXPECT_THAT(testenv::readFile(at("/var/lib/vantoro/helper-moved.log")), Not(HasSubstr(stashed)));
  EXPECT_EQ(*run(d.socket(), "restore", "", {trashed + "\t/Library/Caches/item"}),
            "OK\t" + trashed + "\t/Library/Caches/item\n");
}

// Makes the calling thread the first to run on one processor of its own
// set, at a real-time priority, for as long as it lives; a process pinned
// there with `pin` is then stopped the moment this thread wakes. `ok` is
// false when either cannot be had here.
class FirstOnOneProcessor {
 public:
  FirstOnOneProcessor() {
    if (::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    while (cpu_ < CPU_SETSIZE && !CPU_ISSET(cpu_, &allowed_)) ++cpu_;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    const sched_param high{1};
    ok_ = cpu_ < CPU_SETSIZE && ::sched_setaffinity(0, sizeof one, &one) == 0 &&
          ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &high) == 0;
  }
  ~FirstOnOneProcessor() {
    const sched_param normal{0};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
    ::sched_setaffinity(0, sizeof allowed_, &allowed_);
  }
  bool ok() const { return ok_; }
  // Every thread of `pid`, and so every thread it starts later, runs on this thread's processor.
  bool pin(pid_t pid) const {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      // A thread that ended meanwhile (one that served a finished call) needs nothing.
      if (::sched_setaffinity(std::stoi(task.path().filename()), sizeof one, &one) != 0 && errno != ESRCH) return false;
    }
    return true;
  }

 private:
  cpu_set_t allowed_{};
  int cpu_ = 0;
  bool ok_ = false;
};

// Killed right after a restore put its item back (as by a crash or an OOM
// kill), a daemon leaves no Trash record without its item once the next
// daemon has started, so the next item of that name takes the name itself,
// not "item 2". Each of a few daemons runs on this test's processor and is
// killed before it runs another instruction: as the item arrives where it
// came from (its record and log lines still there), or as the log takes the
// item's lines back.
TEST_F(HelperDaemon, KilledRestoreLeavesNoRecordAfterTheNextStart) {
  const std::string files = "/root/.local/share/Trash/files";
  const std::string info = "/root/.local/share/Trash/info";
  const std::string item = "/Library/Caches/item";
  const std::string trashed = files + "/item";
  file(item, 100);
  {
    Daemon d;
    ASSERT_TRUE(d.ready());
    ASSERT_EQ(*run(d.socket(), "trash", "", {item}), "OK\t" + item + "\t" + trashed + "\n");
  }
  for (int round = 0; round < 6 && !HasFailure(); ++round) {
    const bool atLog = round % 2 == 1;
    SCOPED_TRACE(atLog ? "killed as the log took the lines back" : "killed as the item arrived");
    const int watch = ::inotify_init1(IN_CLOEXEC);
    const int back = ::inotify_add_watch(watch, at("/Library/Caches").c_str(), IN_MOVED_TO);
    const int logged = ::inotify_add_watch(watch, at("/var/lib/vantoro").c_str(), IN_MOVED_TO | IN_MODIFY);
    ASSERT_GE(back, 0);
    ASSERT_GE(logged, 0);
    {
      Daemon d;
      ASSERT_TRUE(d.ready());
      FirstOnOneProcessor first;
      if (!first.ok()) GTEST_SKIP() << "needs a real-time priority and a processor of its own choosing";
      ASSERT_TRUE(first.pin(d.pid()));
      auto reply =
          std::async(std::launch::async, [&] { return run(d.socket(), "restore", "", {trashed + "\t" + item}); });
      bool arrived = false, taken = false;
      while (!(atLog ? taken : arrived)) {
        pollfd ready{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 120'000), 1) << "the restore never got there";
        alignas(inotify_event) char buf[4096];
        const ssize_t n = ::read(watch, buf, sizeof buf);
        ASSERT_GT(n, 0);
        for (char* p = buf; p < buf + n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(p);
          if (e->wd == back) arrived = true;
          if (e->wd == logged && arrived && e->len > 0 && std::string(e->name) == "helper-moved.log") taken = true;
          p += sizeof(inotify_event) + e->len;
        }
      }
      ::kill(d.pid(), SIGKILL);
      EXPECT_EQ(d.waitExit(std::chrono::seconds(60)), 128 + SIGKILL);
      EXPECT_FALSE(reply.get());  // killed before it could answer
    }
    ::close(watch);
    EXPECT_TRUE(exists(item));
    // Killed as the item arrived, before its record went: the start clears it.
    EXPECT_TRUE(atLog || exists(info + "/item.trashinfo"));

    Daemon d;
    ASSERT_TRUE(d.ready());
    for (const auto& e : fs::directory_iterator(at(info))) {
      const std::string record = e.path().filename();
      EXPECT_TRUE(exists(files + "/" + record.substr(0, record.size() - std::strlen(".trashinfo")))) << record;
    }
    EXPECT_EQ(*run(d.socket(), "trash", "", {item}), "OK\t" + item + "\t" + trashed + "\n");
  }
}

namespace {

int rawConnect(const std::string& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A frame's head: its body's length, little-endian.
std::string frameHead(uint32_t length) {
  std::string head(4, '\0');
  for (int i = 0; i < 4; ++i) head[i] = static_cast<char>(length >> (8 * i));
  return head;
}

// Sends the first `sent` bytes of a frame announcing `length` bytes.
void sendPartOfFrame(int fd, uint32_t length, size_t sent) {
  const std::string bytes = frameHead(length) + std::string(sent, 'x');
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Bytes sent on the stream socket `fd` that its peer has not read yet.
int unreadBySender(int fd) {
  int n = -1;
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

long long statusField(pid_t pid, const std::string& key) {
  for (const auto& l : lines(testenv::readFile("/proc/" + std::to_string(pid) + "/status")))
    if (l.rfind(key + ":", 0) == 0) return std::atoll(l.c_str() + key.size() + 1);
  return -1;
}

// Bytes that arrive on `fd` until the daemon closes it; -1 when it is still
// open after `timeout`.
long long readUntilClosed(int fd, std::chrono::seconds timeout) {
  long long total = 0;
  auto end = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return total;
    total += n;
  }
  return -1;
}

}  // namespace

TEST_F(HelperDaemon, HalfSentFramesHoldNoMemoryAndLockNoOtherAccountOut) {
  SKIP_UNLESS_MACHINE_ROOT("the test calls as accounts it adds");
  TestUser adam("/nonexistent", /*admin=*/true);
  ASSERT_TRUE(adam.ok());
  ProgramCopy caller(VANTORO_HELPER_TEST_CALL);
  Daemon d(VANTORO_HELPER_TEST_DAEMON, 30, {caller.path()});
  ASSERT_TRUE(d.ready());
  // The connection of the readiness check ends on its own thread: wait till
  // only the main and the signal thread are left, so it holds no slot.
  for (int i = 0; i < 6000 && statusField(d.pid(), "Threads") > 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<int> fds;
  for (int i = 0; i < 32; ++i) {
    fds.push_back(rawConnect(d.socket()));
    sendPartOfFrame(fds.back(), (64u << 20) - 1, 4096);
  }
  // The daemon has read every byte sent: none waits in the sockets for it.
  ASSERT_TRUE(testenv::pollUntil(
      [&] { return std::all_of(fds.begin(), fds.end(), [](int fd) { return unreadBySender(fd) == 0; }); }));
  EXPECT_LT(statusField(d.pid(), "VmRSS"), 256 * 1024) << "kB";
  // The 33rd connection of the same account is refused; another account's is served.
  EXPECT_EQ(call(d.socket(), HelperProtocol::versionCall()), std::nullopt);
  auto other = adam.run({caller.path(), d.socket(), "version"});
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.out, "4");
  for (int fd : fds) ::close(fd);
}

TEST_F(HelperDaemon, CallersThatStopSendingOrReadingAreDropped) {
  // The idle time also bounds how long a whole request may take to come in:
  // long enough for the one below on a loaded machine.
  Daemon d(VANTORO_HELPER_TEST_DAEMON, /*idleSeconds=*/5);
  ASSERT_TRUE(d.ready());
  int silent = rawConnect(d.socket());
  int halfSent = rawConnect(d.socket());
  sendPartOfFrame(halfSent, 1000, 10);
  EXPECT_EQ(readUntilClosed(silent, std::chrono::seconds(60)), 0);
  EXPECT_EQ(readUntilClosed(halfSent, std::chrono::seconds(60)), 0);
  ::close(silent);
  ::close(halfSent);

  // A reply of a megabyte, more than the socket holds, that its caller never reads.
  std::vector<std::string> paths;
  for (int i = 0; i < 5000; ++i) paths.push_back("/Library/Caches/" + std::string(200, 'n') + std::to_string(i));
  std::string body = LocalService::encodeRequest({1, HelperProtocol::runCall("trash", "", paths)});
  int reader = rawConnect(d.socket());
  const std::string frame = frameHead(static_cast<uint32_t>(body.size())) + body;
  ASSERT_EQ(::send(reader, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  // Nothing is read until the daemon has given up on the reader, however
  // long producing the reply takes.
  pollfd hangup{reader, POLLRDHUP, 0};
  ASSERT_EQ(::poll(&hangup, 1, 120'000), 1) << "never closed";
  long long got = readUntilClosed(reader, std::chrono::seconds(60));
  EXPECT_GE(got, 0) << "still open";
  EXPECT_LT(got, 5000LL * 200);  // cut short
  ::close(reader);
  EXPECT_EQ(call(d.socket(), HelperProtocol::versionCall()), "4");
}

// A sender that trickles its request a byte at a time, each byte well
// within the idle time, loses its connection once the request has not come
// whole within that time.
TEST_F(HelperDaemon, RequestTrickledInLosesItsSlotAtTheDeadline) {
  Daemon d(VANTORO_HELPER_TEST_DAEMON, /*idleSeconds=*/2);
  ASSERT_TRUE(d.ready());
  const int fd = rawConnect(d.socket());
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop = false;
  std::thread trickler([&] {
    const std::string frame = frameHead(1000) + std::string(1000, 'x');
    for (char byte : frame) {
      if (stop || ::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  });
  // Whole, it would take 400 seconds.
  EXPECT_EQ(readUntilClosed(fd, std::chrono::seconds(30)), 0) << "still open";
  stop = true;
  trickler.join();
  ::close(fd);
  EXPECT_EQ(call(d.socket(), HelperProtocol::versionCall()), "4");
}

// A flood of refused connections from one account writes a line a second
// at most, and the next line counts the ones left out. The daemon's clock
// for it is a file this test moves on.
TEST_F(HelperDaemon, RefusalsAreLoggedAtMostOnceASecondPerAccount) {
  SKIP_UNLESS_MACHINE_ROOT("the test calls as accounts it adds");
  TestUser eve("/nonexistent", /*admin=*/false);
  ASSERT_TRUE(eve.ok());
  testenv::TempDir scratch;
  const std::string clock = scratch / "clock";
  auto setClock = [&](long long ms) { testenv::writeFile(clock, std::to_string(ms)); };
  setClock(1'000'000);
  Daemon d(VANTORO_HELPER_TEST_DAEMON, 30, {}, HelperScript::kBtmSeconds, clock);
  ASSERT_TRUE(d.ready());
  auto connectAsEve = [&](int times) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const gid_t gid = eve.gid();
      if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(eve.uid()) != 0) ::_exit(2);
      for (int i = 0; i < times; ++i) {
        const int fd = rawConnect(d.socket());
        if (fd < 0) ::_exit(3);
        // Refused: closed without a reply.
        char byte;
        if (::recv(fd, &byte, 1, 0) != 0) ::_exit(4);
        ::close(fd);
      }
      ::_exit(0);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    if (status != 0) return status;
    // One thread accepts in turn and logs a refusal before it takes the next
    // connection: once this call is answered, every refusal before it is logged.
    return call(d.socket(), HelperProtocol::versionCall()) == "4" ? 0 : -1;
  };
  const std::string uid = "uid " + std::to_string(eve.uid()) + ":";
  auto refusalLines = [&] {
    std::vector<std::string> out;
    for (const auto& l : lines(d.log()))
      if (l.find("refused") != std::string::npos && l.find(uid) != std::string::npos) out.push_back(l);
    return out;
  };
  constexpr int kFlood = 300;
  ASSERT_EQ(connectAsEve(kFlood), 0);
  EXPECT_EQ(refusalLines().size(), 1u) << d.log();
  setClock(1'000'999);  // still within the second
  ASSERT_EQ(connectAsEve(1), 0);
  EXPECT_EQ(refusalLines().size(), 1u) << d.log();
  setClock(1'001'000);  // the second is over: one more line, counting the ones left out
  ASSERT_EQ(connectAsEve(1), 0);
  const auto all = refusalLines();
  ASSERT_EQ(all.size(), 2u) << d.log();
  EXPECT_THAT(all.back(), ::testing::EndsWith("not an administrator (and 300 more refusals of this uid before)"));
  setClock(1'001'500);  // the next second counts from that line
  ASSERT_EQ(connectAsEve(1), 0);
  EXPECT_EQ(refusalLines().size(), 2u) << d.log();
}

TEST_F(HelperDaemon, RunningOutOfMemoryClosesOnlyThatConnection) {
  Daemon d;
  ASSERT_TRUE(d.ready());
  const long long size = statusField(d.pid(), "VmSize");
  ASSERT_GT(size, 0);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(size + 96 * 1024) * 1024;
  ASSERT_EQ(::prlimit(d.pid(), RLIMIT_AS, &limit, nullptr), 0);
  // About 60 MiB of paths: more than the daemon may take.
  std::vector<std::string> paths(15000, "/Library/Caches/" + std::string(4000, 'x'));
  EXPECT_EQ(run(d.socket(), "trash", "", paths), std::nullopt);
  EXPECT_EQ(call(d.socket(), HelperProtocol::versionCall()), "4");
}

// Folders `levels` deep under `path`, each named "d", made without ever
// naming a long path.
void makeDeep(const std::string& path, int levels) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    ::mkdirat(fd, "d", 0755);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
}

// Removes such a tree one level at a time from the top: "d/d" moves up in
// place of "d".
void removeDeep(const std::string& path) {
  int top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (;;) {
    int d = ::openat(top, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) break;
    bool deeper = ::renameat(d, "d", top, "up") == 0;
    ::close(d);
    ::unlinkat(top, "d", AT_REMOVEDIR);
    if (!deeper || ::renameat(top, "up", top, "d") != 0) break;
  }
  ::close(top);
}

TEST_F(HelperDaemon, EmptyingAFolder30000LevelsDeepFailsCleanly) {
  const std::string deep = "/root/.local/share/Trash/files/deep";
  folder(deep);
  makeDeep(at(deep), 30000);
  struct Cleanup {
    std::string path;
    ~Cleanup() { removeDeep(path); }  // before the root goes: its removal takes whole paths
  } cleanup{at(deep)};
  Daemon d;
  ASSERT_TRUE(d.ready());
  // As many descriptors as its service unit gives it, where this machine
  // allows that many: running out of them must not be what stops the descent.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max = std::min<rlim_t>(65536, files.rlim_max);
  ASSERT_EQ(::prlimit(d.pid(), RLIMIT_NOFILE, &files, nullptr), 0);
  EXPECT_EQ(run(d.socket(), "emptytrash", "", {deep}), "FAIL\t" + deep + "\n");
  EXPECT_EQ(call(d.socket(), HelperProtocol::versionCall()), "4");
  EXPECT_TRUE(exists(deep + "/d/d/d"));
}

}  // namespace
