// The Startup tool with the real test daemon: a system job switched through
// the helper's "svc" and its launchctl stand-in, login items from the
// helper's dump, and a leftover daemon file that its user may not move,
// moved by the helper once an administrator approved it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Startup/BackgroundModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroHelper/HelperHarness.h"
#include "tests/VantoroKit/HelperAccount.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Startup/StartupWorld.h"

namespace {

using namespace helpertest;

std::shared_ptr<testenv::HelperService> approve(const Daemon& daemon) {
  auto service = std::make_shared<testenv::HelperService>(ServiceManagement::Status::enabled);
  Admin::configureForTesting({service, [] {}, daemon.socket()});
  Admin::refresh();
  return service;
}

TEST(StartupHelper, ASystemJobIsSwitchedByTheHelper) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the daemon runs as root";
  Root fixture;
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  approve(daemon);
  startupworld::World world;
  BackgroundItem job;
  job.label = "org.sample.daemon";
  job.plist = startupworld::kRoot + "/Library/LaunchDaemons/org.sample.daemon.plist";
  job.scope = BackgroundItem::Scope::system;

  EXPECT_TRUE(BackgroundItems::setEnabled(job, false, world.world()));
  EXPECT_TRUE(BackgroundItems::setEnabled(job, true, world.world()));
  EXPECT_EQ(toolCalls(),
            "launchctl disable -- system/org.sample.daemon\nlaunchctl bootout -- system/org.sample.daemon\n"
            "launchctl enable -- system/org.sample.daemon\n");
  EXPECT_EQ(world.calls(), "");  // never the user's own launchctl
  toolControl("launchctl", "fail");
  EXPECT_FALSE(BackgroundItems::setEnabled(job, false, world.world()));
  // A label the helper could not take for one is never sent.
  job.label = "org.sample daemon";
  EXPECT_FALSE(BackgroundItems::setEnabled(job, true, world.world()));
  EXPECT_EQ(toolCalls().find("org.sample daemon"), std::string::npos);
  Admin::configureForTesting({});
}

TEST(StartupHelper, LoginItemsFromTheHelpersDump) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the daemon runs as root";
  Root fixture;
  startupworld::World world;
  toolControl("dumpbtm", world.dump());
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  approve(daemon);
  BackgroundModel m(BackgroundServices::standard(world.world()), nullptr);
  m.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.loading(); }));
  EXPECT_TRUE(m.loginKnown());
  ASSERT_EQ(m.login().size(), 5u);
  EXPECT_EQ(m.login()[1].name, "Example");
  EXPECT_EQ(m.items().size(), 19u);  // the fixture world's jobs
  EXPECT_EQ(toolCalls(), "sfltool dumpbtm\n");
  Admin::configureForTesting({});
}

// The account's side, in a child process that has become that account.
int removeAs(const TestUser& user, const std::string& home, const std::string& socket, const std::string& plist) {
  auto service = becomeAccount(user, home, socket);
  REQUIRE(service);

  BackgroundItem leftover;
  leftover.label = "com.example.leftover";
  leftover.plist = plist;
  leftover.program = "/Applications/Gone.app/Contents/MacOS/gone";
  leftover.scope = BackgroundItem::Scope::system;
  BackgroundServices s = BackgroundServices::standard();
  s.scan = [leftover](const std::optional<std::vector<BTMRecord>>&) {
    return BackgroundItems::Scan{{leftover}, {}, false};
  };
  s.rootPath = helperRootPath;
  s.adminTrash = helperTrash;
  BackgroundModel m(s, nullptr);
  m.load();
  REQUIRE(testenv::waitUntil([&] { return !m.loading(); }));
  int outcomes = 0;
  QObject::connect(&m, &BackgroundModel::statusChanged, [&] { ++outcomes; });

  m.remove(leftover);
  REQUIRE(testenv::waitUntil([&] { return outcomes == 1; }));
  std::fprintf(stderr, "status: %s\n", m.status()->c_str());
  REQUIRE(m.status() == "Removing it needs admin access");
  REQUIRE(m.items().size() == 1);

  service->state = ServiceManagement::Status::enabled;  // an administrator enabled the helper
  Admin::refresh();
  REQUIRE(Admin::approved());
  m.remove(leftover);
  REQUIRE(testenv::waitUntil([&] { return outcomes == 2; }));
  std::fprintf(stderr, "status: %s\n", m.status()->c_str());
  REQUIRE(m.status() == "Removed Gone");
  REQUIRE(m.items().empty());
  return 0;
}

TEST(StartupHelper, ALeftoverDaemonTheUserMayNotMove) {
  SKIP_UNLESS_MACHINE_ROOT("the test adds an account");
  Root fixture;
  folder("/Library/LaunchDaemons");
  file("/Library/LaunchDaemons/com.example.leftover.plist", 200);

  testenv::TempDir base;
  ::chmod(base.path().c_str(), 0755);
  const std::string home = base / "home";
  TestUser user(home, /*admin=*/true);
  if (!user.ok()) GTEST_SKIP() << "useradd could not add a test account";
  std::filesystem::create_directories(home);
  ::chown(home.c_str(), user.uid(), user.gid());
  // The daemon's jobs see the caller's home at the same path in its tree.
  folder(home, user.uid(), 0700);

  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  EXPECT_EQ(inChild([&] {
              return removeAs(user, home, daemon.socket(), at("/Library/LaunchDaemons/com.example.leftover.plist"));
            }),
            0)
      << "see the child's lines above";

  EXPECT_FALSE(exists("/Library/LaunchDaemons/com.example.leftover.plist"));
  EXPECT_TRUE(exists(home + "/.local/share/Trash/files/com.example.leftover.plist"));
  Admin::configureForTesting({});
}

}  // namespace
