// The helper client: paths and replies, the version handshake against a
// scripted daemon, and every operation end to end against the test daemon.
#include "VantoroKit/Admin/Admin.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Services/Log.h"
#include "Platform/Services/NotificationCenter.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"
#include "tests/VantoroHelper/HelperHarness.h"

using namespace helpertest;
using ServiceManagement::Status;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class FakeService : public ServiceManagement::Service {
 public:
  explicit FakeService(Status s) : status_(s) {}
  Status status() override {
    ++statusCalls;
    return status_;
  }
  std::optional<std::string> registerService() override {
    ++registers;
    return registerError;
  }
  std::optional<std::string> unregisterService() override {
    ++unregisters;
    return std::string("not permitted");
  }
  std::atomic<Status> status_;
  std::atomic<int> statusCalls{0}, registers{0}, unregisters{0};
  std::optional<std::string> registerError;
};

// A scripted daemon on a socket in a temporary folder: `answer` decides
// each call's reply; std::nullopt leaves it unanswered, "<close>" ends the connection.
class ScriptedDaemon {
 public:
  using Answer = std::function<std::optional<std::string>(const std::vector<std::string>& parts, int connection)>;
  explicit ScriptedDaemon(Answer answer) : answer_(std::move(answer)) {
    ::chmod(dir_.path().c_str(), 0755);
    listener_ = LocalService::Listener::bind(socket());
    accepter_ = std::thread([this] {
      for (;;) {
        int fd = listener_->accept();
        if (fd < 0) return;
        int index = connections++;
        {
          std::lock_guard<std::mutex> lock(mu_);
          fds_.push_back(fd);
        }
        workers_.emplace_back([this, fd, index] {
          while (auto body = LocalService::readFrame(fd, LocalService::kMaxRequestBody)) {
            auto req = LocalService::decodeRequest(*body);
            if (!req) break;
            {
              std::lock_guard<std::mutex> lock(mu_);
              requests.push_back(req->parts);
            }
            auto reply = answer_(req->parts, index);
            if (reply == "<close>") break;
            if (reply) LocalService::writeFrame(fd, LocalService::encodeReply({req->id, *reply}));
          }
          ::shutdown(fd, SHUT_RDWR);
        });
      }
    });
  }
  ~ScriptedDaemon() {
    ::shutdown(listener_->fd(), SHUT_RDWR);
    accepter_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& w : workers_) w.join();
    for (int fd : fds_) ::close(fd);
  }
  std::string socket() const { return dir_ / "s.sock"; }
  std::vector<std::vector<std::string>> runs() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::vector<std::string>> out;
    for (const auto& r : requests)
      if (r[0] == HelperProtocol::runSelector) out.emplace_back(r.begin() + 1, r.end());
    return out;
  }
  int versionCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto& r : requests) n += r[0] == HelperProtocol::versionSelector;
    return n;
  }
  std::atomic<int> connections{0};

 private:
  testenv::TempDir dir_;
  Answer answer_;
  std::unique_ptr<LocalService::Listener> listener_;
  std::thread accepter_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::vector<int> fds_;                           // guarded by mu_
  std::vector<std::vector<std::string>> requests;  // guarded by mu_
};

ScriptedDaemon::Answer answering(std::string version, std::string runReply) {
  return [version, runReply](const std::vector<std::string>& parts, int) -> std::optional<std::string> {
    return parts[0] == HelperProtocol::versionSelector ? version : runReply;
  };
}

class AdminTest : public ::testing::Test {
 protected:
  void Use(Status status, const std::string& socket,
           std::chrono::milliseconds versionTimeout = Admin::kVersionTimeout) {
    service_ = std::make_shared<FakeService>(status);
    Admin::configureForTesting({service_, [this] { ++loginItemsOpened_; }, socket, versionTimeout});
  }
  void TearDown() override {
    Admin::configureForTesting({});
    Log::setSinkForTesting({});
  }
  std::vector<std::string> CaptureLog() {
    Log::setSinkForTesting([this](Log::Level, const std::string& category, const std::string& message) {
      std::lock_guard<std::mutex> lock(logMu_);
      logged_.push_back(category + ": " + message);
    });
    return {};
  }
  std::vector<std::string> Logged() {
    std::lock_guard<std::mutex> lock(logMu_);
    return logged_;
  }

  testenv::TempHome home_;
  std::shared_ptr<FakeService> service_;
  std::atomic<int> loginItemsOpened_{0};
  std::mutex logMu_;
  std::vector<std::string> logged_;  // guarded by logMu_
};

// ---- Paths and replies

TEST(AdminPaths, CanTrash) {
  struct Case {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/Applications/Foo.app", true},
      {"/Applications/.app", false},
      {"/Applications/Foo", false},
      {"/Users/ann", false},
      {"/Users/ann/x", true},
      {"/Users/ann/Library/CloudStorage/Drive/a", false},
      {"/usr/local/bin/tool", true},
      {"/usr/bin/tool", false},
      {"/var/db/x", false},
      {"/etc/ssh/x", false},
      {"/private/var/db/x", false},
      {"/Library/Caches/com.apple.Safari/x", false},
      {"/Library/Caches/com.example/x", true},
      {"/System/Library/x", false},
      {"/system/library/x", false},
      {"/Volumes/Disk/x", false},
      {"/VOLUMES/Disk/x", false},
      {"/Users/ann//x", false},
      {"/Users/ann/./x", false},
      {"/Users/ann/../bob/x", false},
      {"/Users/ann/x/", false},
      {"relative/a/b", false},
      // Of /var only the Linux places of installed package files and rotated logs.
      {"/var/cache/apt/archives/tool_1.0_amd64.deb", true},
      {"/var/cache/apt/archives/partial/tool.deb", false},
      {"/var/cache/debconf/config.dat", false},
      {"/var/log/syslog.1", true},
      {"/var/log/apt/history.log.2.gz", true},
      {"/var/log/syslog", false},
      {"/var/log/journal/x/system.1", false},
      {"/var/lib/dpkg/status", false},
      {"/VAR/log/syslog.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Admin::canTrash(c.path), c.allowed) << c.path;
  // Another account's cloud folder, wherever its home lies.
  const std::string home = "/home/vantoro-" + std::to_string(::getpid());
  const int answer = testenv::withAccounts({{"vantoro-ann", 4242, home}}, [&] {
    EXPECT_FALSE(Admin::canTrash(home + "/Dropbox/notes.txt"));
    EXPECT_TRUE(Admin::canTrash(home + "/.cache/thumbnails"));
    return testenv::childVerdict();
  });
  if (answer == testenv::kNoMount) GTEST_SKIP() << "no mount namespace for a user database of the test's own";
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(Admin::rootPath("/var/log/x"), "/var/log/x");
}

TEST(AdminReplies, JunkKeepsOnlyLinesUnderTheScriptsFolders) {
  const std::string reply =
      "user\t12\t/Users/ann/Library/Caches/com.x\n"
      "cache\t8\t/Library/Caches/b\n"
      "cache\t20\t/Library/Caches/a\n"
      "cache\t8\t/Library/Caches/c\n"
      "log\t4\t/private/var/log/a.gz\n"
      "user\t12\t/Users/ann\n"                   // not inside a listed folder
      "user\t4\t/Users/bob/Documents/secret\n"   // forged: outside the roots
      "cache\t4\t/Users/bob/Library/Caches/x\n"  // a user path under another kind
      "cache\t4\t/Library/Caches/a/deeper\n"     // not a direct entry
      "cache\t4\t/Library/Caches/..\n"
      "user\t4\t/Users/Shared/Library/Caches/x\n"
      "user\t4\t/Users/ann/Library/Caches/x\tmore\n"  // a tab in the path: never from emit
      "cache\tten\t/Library/Caches/d\n"
      "cache\t9223372036854775807\t/Library/Caches/huge\n"  // overflows as bytes
      "other\t4\t/Library/Caches/e\n"
      "\n";
  auto cats = Admin::junkCategories(reply);
  ASSERT_EQ(cats.size(), 3u);
  EXPECT_EQ(cats[0].name, "System Caches");
  EXPECT_EQ(cats[0].icon, "gearshape");
  // What the helper takes of the system's caches here: installed package files only.
  EXPECT_EQ(cats[0].note, "/var/cache/apt/archives · packages already installed");
  std::vector<std::string> caches;
  for (const auto& i : cats[0].items) caches.push_back(i.url);
  EXPECT_THAT(caches, ElementsAre("/Library/Caches/a", "/Library/Caches/b", "/Library/Caches/c"));
  EXPECT_EQ(cats[1].name, "System Logs");
  EXPECT_EQ(cats[2].name, "Other Users");
  ASSERT_EQ(cats[2].items.size(), 1u);
  const FileItem& user = cats[2].items[0];
  EXPECT_EQ(user.url, "/Users/ann/Library/Caches/com.x");
  EXPECT_EQ(user.size, 12288);
  EXPECT_EQ(user.label, "ann · Caches · com.x");
  EXPECT_TRUE(user.selected);
  for (const auto& c : cats) EXPECT_TRUE(c.enabled && c.admin && !c.group);

  auto logsOnly = Admin::junkCategories("log\t4\t/cores/core.1\n");
  ASSERT_EQ(logsOnly.size(), 1u);
  EXPECT_EQ(logsOnly[0].name, "System Logs");
}

TEST(AdminReplies, JunkOfTheLinuxPlaces) {
  const std::string home = "/home/vantoro-" + std::to_string(::getpid());
  const std::string mine = home + "-me";
  const int answer = testenv::withAccounts({{"vantoro-ann", 4242, home}, {"vantoro-me", 4243, mine}}, [&] {
    ::setenv("HOME", mine.c_str(), 1);
    auto cats = Admin::junkCategories(
        "cache\t8\t/var/cache/apt/archives/tool_1.0_amd64.deb\n"
        "cache\t8\t/var/cache/debconf/config.dat\n"  // not a place of the helper's
        "log\t4\t/var/log/syslog.1\n"
        "log\t4\t/var/log/syslog\n"
        "user\t12\t" +
        home + "/.cache/thumbnails\n" + "user\t2\t" + home + "/.local/state/app/log.txt\n" + "user\t2\t" + home +
        "\n" +                                        // the home itself
        "user\t2\t/home/vantoro-nobody/.cache/x\n" +  // no account's home
        "user\t2\t" + mine + "/.cache/x\n" +          // the caller's own
        // Listed for the user to judge, and the rest of a folder's parts: never ticked.
        "listed\t3\t" + home + "/.cache/game/blob\n" + "rest:120\t1\t" + home + "/.cache/game\n" + "rest:0\t1\t" +
        home + "/.cache/game\n" + "rest:x\t1\t" + home + "/.cache/game\n" + "listed\t3\t/var/log/syslog.2\n");
    [&] {
      ASSERT_EQ(cats.size(), 3u);
      ASSERT_EQ(cats[0].items.size(), 1u);
      EXPECT_EQ(cats[0].items[0].url, "/var/cache/apt/archives/tool_1.0_amd64.deb");
      ASSERT_EQ(cats[1].items.size(), 1u);
      EXPECT_EQ(cats[1].items[0].url, "/var/log/syslog.1");
      ASSERT_EQ(cats[2].items.size(), 4u);
      EXPECT_EQ(cats[2].items[0].label, "vantoro-ann · Caches · thumbnails");
      EXPECT_TRUE(cats[2].items[0].selected);
      EXPECT_EQ(cats[2].items[1].label, "vantoro-ann · Caches · blob");
      EXPECT_FALSE(cats[2].items[1].selected);
      EXPECT_EQ(cats[2].items[2].label, "vantoro-ann · Logs · log.txt");
      EXPECT_EQ(cats[2].items[3].label, "vantoro-ann · Caches · game · 120 more items");
      EXPECT_FALSE(cats[2].items[3].selected);
    }();
    return testenv::childVerdict();
  });
  if (answer == testenv::kNoMount) GTEST_SKIP() << "no mount namespace for a user database of the test's own";
  EXPECT_EQ(answer, 0);
}

TEST(AdminReplies, LargeRecords) {
  std::string reply = std::string("2048\t./Users/ann/f\0", 19) + std::string("2048\t./Users/ann/line\nbreak\0", 28) +
                      std::string("4096\t./Users/ann/Library/CloudStorage/D/x\0", 42) +
                      std::string("12\tUsers/ann/noDot\0\0x\t./y\0", 26) + "8\t./tail";
  auto items = Admin::largeItems(reply, 1000000);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].url, "/Users/ann/f");
  EXPECT_EQ(items[0].size, 1048576);
  EXPECT_FALSE(items[0].selected);
  EXPECT_EQ(items[1].url, "/Users/ann/line\nbreak");
  EXPECT_TRUE(Admin::largeItems(reply, 1048577).empty());
}

// ---- The handshake

TEST_F(AdminTest, SilentDaemonIsTriedTwiceThenUnavailable) {
  ScriptedDaemon daemon([](const auto&, int) { return std::nullopt; });
  EXPECT_EQ(Admin::kVersionTimeout, std::chrono::seconds(5));  // the app's; this test waits 0.3 s
  Use(Status::enabled, daemon.socket(), std::chrono::milliseconds(300));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(Admin::start());
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::milliseconds(1100));  // two time-outs and the half-second pause between
  EXPECT_LT(took, std::chrono::seconds(120));        // not waiting on for ever
  EXPECT_EQ(daemon.connections.load(), 2);
  EXPECT_EQ(daemon.versionCalls(), 2);
  EXPECT_EQ(loginItemsOpened_.load(), 0);
  EXPECT_FALSE(Admin::helperReady());
}

TEST_F(AdminTest, DaemonThatDroppedTheFirstConnectionIsReachedOnTheSecond) {
  ScriptedDaemon daemon([](const auto&, int connection) -> std::optional<std::string> {
    return connection == 0 ? std::optional<std::string>("<close>") : std::optional<std::string>("4");
  });
  Use(Status::enabled, daemon.socket());
  EXPECT_TRUE(Admin::start());
  EXPECT_TRUE(Admin::helperReady());
  EXPECT_EQ(daemon.connections.load(), 2);
}

TEST_F(AdminTest, OtherVersionIsLoggedAndUsed) {
  CaptureLog();
  ScriptedDaemon daemon(answering("3", "OK\n"));
  Use(Status::enabled, daemon.socket());
  EXPECT_TRUE(Admin::start());
  EXPECT_TRUE(Admin::maintenance("thin"));
  EXPECT_THAT(Logged(), ElementsAre("admin: helper status: 1", "admin: helper version 3, app expects 4"));
}

TEST_F(AdminTest, ConcurrentStartsShareOneLaunch) {
  std::atomic<int> calling{0};
  // The launch's answer waits till every caller is on its way in.
  ScriptedDaemon daemon([&](const std::vector<std::string>& parts, int) -> std::optional<std::string> {
    testenv::pollUntil([&] { return calling == 4; });
    return "4";
  });
  Use(Status::enabled, daemon.socket());
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      ++calling;
      ready += Admin::start();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ready.load(), 4);
  EXPECT_EQ(daemon.versionCalls(), 1);
  EXPECT_EQ(service_->statusCalls.load(), 1);
  // Ready now: the next start looks at nothing.
  EXPECT_TRUE(Admin::start());
  EXPECT_EQ(service_->statusCalls.load(), 1);
}

TEST_F(AdminTest, UnapprovedHelperOpensLoginItemsAndIsNeverCalled) {
  ScriptedDaemon daemon(answering("4", "OK\n"));
  Use(Status::requiresApproval, daemon.socket());
  EXPECT_FALSE(Admin::start());
  EXPECT_EQ(Admin::output("profiles"), std::nullopt);
  EXPECT_FALSE(Admin::maintenance("thin"));
  EXPECT_EQ(loginItemsOpened_.load(), 3);
  EXPECT_EQ(daemon.connections.load(), 0);
  EXPECT_EQ(service_->registers.load(), 0);
}

TEST_F(AdminTest, MissingRegistrationIsAttemptedAndLogged) {
  CaptureLog();
  Use(Status::notFound, "/nonexistent/s.sock");
  service_->registerError = "org.vantoro.Vantoro.helper.socket is not installed";
  EXPECT_FALSE(Admin::start());
  EXPECT_EQ(service_->registers.load(), 1);
  EXPECT_THAT(Logged(), ElementsAre("admin: helper register failed: org.vantoro.Vantoro.helper.socket is not installed",
                                    "admin: helper status: 3"));
  EXPECT_EQ(loginItemsOpened_.load(), 0);
}

TEST_F(AdminTest, ApprovalChangesPostOnceAndUninstallEndsApproval) {
  ScriptedDaemon daemon(answering("4", ""));
  Use(Status::enabled, daemon.socket());
  std::atomic<int> posted{0};
  auto token = NotificationCenter::observe(kVantoroAccessChanged, [&] { ++posted; });
  Admin::refresh();
  EXPECT_TRUE(Admin::approved());
  Admin::apply(true);
  EXPECT_EQ(posted.load(), 1);
  ASSERT_TRUE(Admin::start());
  Admin::apply(false);  // drops the connection and readiness
  EXPECT_FALSE(Admin::helperReady());
  Admin::apply(false);
  EXPECT_EQ(posted.load(), 2);
  Admin::apply(true);
  Admin::uninstallHelper();  // unregistering fails; approval ends all the same
  EXPECT_FALSE(Admin::approved());
  EXPECT_EQ(service_->unregisters.load(), 1);
  EXPECT_EQ(posted.load(), 4);
  NotificationCenter::remove(token);
}

TEST_F(AdminTest, CallsCarryTheAgreedArgumentsAndRepliesAreReadStrictly) {
  std::atomic<int> mode{0};
  ScriptedDaemon daemon([&](const std::vector<std::string>& parts, int) -> std::optional<std::string> {
    if (parts[0] == HelperProtocol::versionSelector) return "4";
    switch (mode.load()) {
      case 1:
        return "NOT OK\n";
      case 2:
        return "";
      default:
        return "OK\n";
    }
  });
  Use(Status::enabled, daemon.socket());
  EXPECT_EQ(Admin::largeFiles(1000000), std::vector<FileItem>{});
  EXPECT_TRUE(Admin::setDaemon("com.example.d", true));
  EXPECT_TRUE(Admin::setDaemon("com.example.d", false));
  EXPECT_FALSE(Admin::setDaemon("a b", true));
  EXPECT_FALSE(Admin::setDaemon("a;b", true));
  EXPECT_FALSE(Admin::maintenance("rm"));
  EXPECT_TRUE(Admin::maintenance("thin"));
  EXPECT_EQ(Admin::smart("nvme0n1"), "OK\n");
  // Only a kernel name is sent: never a path, a pattern or more than one word.
  for (const char* name : {"", "../sda", "/dev/sda", "Sda", "sd*", "sda sdb", "sda\n"})
    EXPECT_EQ(Admin::smart(name), std::nullopt) << name;
  mode = 1;
  EXPECT_FALSE(Admin::maintenance("reindex"));  // "OK" inside a line is no success
  EXPECT_FALSE(Admin::setDaemon("com.example.d", true));
  mode = 2;
  EXPECT_FALSE(Admin::maintenance("flushdns"));
  EXPECT_EQ(Admin::smart("sda"), std::nullopt);               // no report
  EXPECT_EQ(Admin::emptyTrash({}), std::set<std::string>{});  // still asks the daemon
  EXPECT_EQ(Admin::trash({"/usr/bin/tool", "/Users/ann"}), std::set<std::string>{});
  HistoryEntry noTrashed;
  noTrashed.original = "/Library/Caches/x";
  EXPECT_EQ(Admin::restore({noTrashed}), std::set<Uuid>{});
  using V = std::vector<std::string>;
  EXPECT_THAT(daemon.runs(),
              ElementsAre(V{"large", "976"}, V{"svc", "enable com.example.d"}, V{"svc", "disable com.example.d"},
                          V{"thin", ""}, V{"smart", "nvme0n1"}, V{"reindex", ""}, V{"svc", "enable com.example.d"},
                          V{"flushdns", ""}, V{"smart", "sda"}, V{"emptytrash", ""}));
}

TEST_F(AdminTest, CallWithoutReplyMakesTheHelperNotReady) {
  ScriptedDaemon daemon([](const std::vector<std::string>& parts, int) -> std::optional<std::string> {
    return parts[0] == HelperProtocol::versionSelector ? std::optional<std::string>("4")
                                                       : std::optional<std::string>("<close>");
  });
  Use(Status::enabled, daemon.socket());
  EXPECT_EQ(Admin::output("btm"), std::nullopt);
  EXPECT_FALSE(Admin::helperReady());
  EXPECT_EQ(Admin::output("btm"), std::nullopt);
  EXPECT_EQ(daemon.versionCalls(), 2);  // the next operation handshakes again
}

TEST_F(AdminTest, OutputGivesUpAtItsTimeOut) {
  // The helper takes the call and never answers it (a hung tool).
  ScriptedDaemon daemon([](const std::vector<std::string>& parts, int) -> std::optional<std::string> {
    if (parts[0] == HelperProtocol::versionSelector) return "4";
    return std::nullopt;
  });
  Use(Status::enabled, daemon.socket());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Admin::output("btm", std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(Admin::helperReady());
}

// ---- End to end, through the test daemon

class AdminEndToEnd : public AdminTest {
 protected:
  void SetUp() override {
    folder("/root", 0, 0700);
    folder("/Users/ann", 4242);
  }

  Root root_;
};

TEST_F(AdminEndToEnd, EveryOperation) {
  file("/Library/Caches/com.example/data", 8192);
  file("/Users/ann/Library/Caches/com.x", 8192, 4242);
  file("/System/Volumes/Data/Users/ann/big.bin", 2 << 20);
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  Use(Status::enabled, daemon.socket());

  auto junk = Admin::scanJunk();
  ASSERT_TRUE(junk);
  ASSERT_EQ(junk->size(), 2u);
  EXPECT_EQ((*junk)[0].items[0].url, "/Library/Caches/com.example");
  EXPECT_EQ((*junk)[1].items[0].label, "ann · Caches · com.x");

  auto large = Admin::largeFiles(1 << 20);
  ASSERT_TRUE(large);
  ASSERT_EQ(large->size(), 1u);
  EXPECT_EQ((*large)[0].url, "/Users/ann/big.bin");
  EXPECT_GE((*large)[0].size, 2 << 20);

  std::atomic<int> cleaned{0};
  auto token = NotificationCenter::observe(kVantoroDidClean, [&] { ++cleaned; });
  auto moved = Admin::trash({"/Library/Caches/com.example", "/Users/ann/Library/Caches/com.x", "/Library/Caches/none"});
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (std::set<std::string>{"/Library/Caches/com.example", "/Users/ann/Library/Caches/com.x"}));
  EXPECT_EQ(cleaned.load(), 1);
  // A reply of nothing but failures is still a clean the pages look again after.
  auto none = Admin::trash({"/Library/Caches/none"});
  NotificationCenter::remove(token);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(cleaned.load(), 2);
  EXPECT_TRUE(exists("/Users/ann/.local/share/Trash/files/com.x"));

  // The history recorded both moves as helper items.
  auto entries = History::shared().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].root.value_or(false));
  HistoryEntry entry = entries[0];
  entry.trashed = "/root/.local/share/Trash/files/com.example";  // as the daemon named it
  auto restored = Admin::restore({entry});
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, std::set<Uuid>{entry.id});
  EXPECT_TRUE(exists("/Library/Caches/com.example/data"));
  EXPECT_EQ(History::shared().entries()[0].restoredTo, "/Library/Caches/com.example");

  file("/root/.local/share/Trash/files/old", 10);
  EXPECT_EQ(Admin::emptyTrash({"/root/.local/share/Trash/files/old", "/Users/ann/.local/share/Trash/files/com.x"}),
            std::set<std::string>{"/root/.local/share/Trash/files/old"});
  EXPECT_TRUE(exists("/Users/ann/.local/share/Trash/files/com.x"));

  fs::remove(at("/tool-calls.log"));
  EXPECT_TRUE(Admin::setDaemon("com.example.d", false));
  for (const char* job : {"flushdns", "reindex", "thin"}) EXPECT_TRUE(Admin::maintenance(job)) << job;
  EXPECT_THAT(Admin::output("profiles"), ::testing::Optional(HasSubstr("configuration profiles installed")));
  EXPECT_THAT(Admin::output("btm"), ::testing::Optional(HasSubstr("Records for UID")));
  EXPECT_EQ(toolCalls(),
            "launchctl disable -- system/com.example.d\nlaunchctl bootout -- system/com.example.d\n"
            "dscacheutil -flushcache\nkillall -HUP mDNSResponder\nmdutil -E /\n"
            "tmutil thinlocalsnapshots / 999999999999 4\nprofiles list -all\nsfltool dumpbtm\n");

  // A disk's SMART report, read as root, of a whole disk of this machine only.
  folder("/sys/block/nvme0n1/device");
  toolControl("smartctl", "{\"smart_status\": {\"passed\": true}}\n");
  EXPECT_EQ(Admin::smart("nvme0n1"), "{\"smart_status\": {\"passed\": true}}\n");
  EXPECT_EQ(Admin::smart("sda"), std::nullopt);  // no such disk here
  EXPECT_THAT(toolCalls(), HasSubstr("\nsmartctl --json -H -A " + at("/dev/nvme0n1") + "\n"));
}

TEST_F(AdminEndToEnd, ForgedJunkLineNeverBecomesAnItem) {
  file("/Library/Caches/x\nuser\t4\tsecret", 8192);
  file("/Users/ann/Library/Caches/y\nuser\t4\t", 8192, 4242);
  file("/Users/ann/Library/Caches/real", 8192, 4242);
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  Use(Status::enabled, daemon.socket());
  auto junk = Admin::scanJunk();
  ASSERT_TRUE(junk);
  std::vector<std::string> urls;
  for (const auto& c : *junk)
    for (const auto& i : c.items) urls.push_back(i.url);
  EXPECT_THAT(urls, ElementsAre("/Users/ann/Library/Caches/real"));
}

TEST_F(AdminEndToEnd, LinkSwappedInAfterListingMovesNothing) {
  file("/Users/ann/Library/Caches/com.x", 8192, 4242);
  file("/Library/Caches/com.x", 8192);  // what the link would lead to
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  Use(Status::enabled, daemon.socket());
  auto junk = Admin::scanJunk();
  ASSERT_TRUE(junk);
  ASSERT_EQ(junk->back().items[0].url, "/Users/ann/Library/Caches/com.x");

  fs::rename(at("/Users/ann/Library/Caches"), at("/Users/ann/Library/Caches.real"));
  fs::create_directory_symlink(at("/Library/Caches"), at("/Users/ann/Library/Caches"));
  EXPECT_EQ(*run(daemon.socket(), "trash", "", {"/Users/ann/Library/Caches/com.x"}),
            "FAIL\t/Users/ann/Library/Caches/com.x\n");
  EXPECT_EQ(Admin::trash({"/Users/ann/Library/Caches/com.x"}), std::set<std::string>{});
  EXPECT_TRUE(exists("/Library/Caches/com.x"));
  EXPECT_TRUE(exists("/Users/ann/Library/Caches.real/com.x"));
  EXPECT_FALSE(exists("/Users/ann/.local/share/Trash"));
  EXPECT_FALSE(exists("/root/.local/share/Trash/files/com.x"));
}

TEST_F(AdminEndToEnd, UnapprovedClientCausesNothing) {
  file("/Library/Caches/com.example", 100);
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  Use(Status::requiresApproval, daemon.socket());
  EXPECT_EQ(Admin::trash({"/Library/Caches/com.example"}), std::nullopt);
  EXPECT_EQ(Admin::scanJunk(), std::nullopt);
  EXPECT_TRUE(exists("/Library/Caches/com.example"));
}

}  // namespace
