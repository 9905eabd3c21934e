// The smart scan over the engines of the checks it starts, each a real Job
// fed by answers the test holds or releases, in a private home; no tool
// model is made.
#include "VantoroKit/Overview/SmartModel.h"

#include <gtest/gtest.h>

#include "VantoroKit/Core/FS.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Overview/OverviewWorld.h"

namespace {

using testenv::fileItem;

struct SmartScan : ::testing::Test {
  testenv::TempHome home;
  testenv::OverviewWorld world;
  testenv::SmartScanJobs scan{world};
  JunkJob* junk = scan.jobs.junk.get();
  StartupJob* startup = scan.jobs.startup.get();
  SecurityJob* security = scan.jobs.security.get();
  UpdatesJob* updates = scan.jobs.updates.get();
  HealthJob* health = scan.jobs.health.get();
  SmartModel* smart = scan.smart;

  void run() { scan.run(); }
  bool finish() {
    return testenv::waitUntil([&] { return !smart->running(); });
  }
  std::vector<std::string> largeURLs() {
    std::vector<std::string> out;
    for (const auto& f : smart->largeItems()) out.push_back(f.url);
    return out;
  }
};

TEST_F(SmartScan, SearchesTheHomeFromTwoToTheThirtyAndListsLargestFirst) {
  struct Case {
    std::vector<FileItem> found;
    std::vector<std::string> want;
  };
  const int64_t G = LargeFiles::kVeryLarge;
  const Case cases[] = {
      {{}, {}},
      {{fileItem("/a", G), fileItem("/b", 3 * G), fileItem("/c", 2 * G)}, {"/b", "/c", "/a"}},
      // Equal sizes keep the order the search gave them.
      {{fileItem("/x", G), fileItem("/big", 5 * G), fileItem("/y", G), fileItem("/z", G)}, {"/big", "/x", "/y", "/z"}},
  };
  for (const Case& c : cases) {
    world.large = c.found;
    run();
    ASSERT_TRUE(finish());
    EXPECT_EQ(largeURLs(), c.want);
    EXPECT_TRUE(smart->done());
  }
  ASSERT_EQ(world.searches.size(), 3u);
  EXPECT_EQ(world.searches[0], std::make_pair(FS::home(), int64_t(1073741824)));
}

TEST_F(SmartScan, RunWhileRunningDoesNothingAndDoneStaysThroughALaterRun) {
  const int64_t G = LargeFiles::kVeryLarge;
  world.large = {fileItem("/first", G)};
  run();
  ASSERT_TRUE(finish());
  ASSERT_EQ(smart->largeCount(), 1);

  world.large = {fileItem("/second", 2 * G), fileItem("/third", G)};
  world.searchGate.closed = true;
  run();
  run();
  EXPECT_TRUE(smart->running());
  EXPECT_TRUE(smart->done());
  EXPECT_EQ(largeURLs(), std::vector<std::string>{"/first"});  // the previous result until this run ends
  world.searchGate.closed = false;
  ASSERT_TRUE(finish());
  EXPECT_EQ(world.searches.size(), 2u);
  EXPECT_EQ(largeURLs(), (std::vector<std::string>{"/second", "/third"}));
  EXPECT_EQ(smart->largeSize(), 3 * G);
}

// It waits for the junk scan it started and the search, not for the startup
// items, the update check or the health readings, whose results come later.
TEST_F(SmartScan, WaitsForItsJunkScanAndSearchOnly) {
  testenv::writeFile(home / "c", "cache");
  world.junk = {testenv::category("User Caches", {fileItem(home / "c", 100, true)})};
  world.updates = {testenv::update("editor")};
  for (auto* g : {&world.junkGate, &world.startupGate, &world.updatesGate, &world.healthGate}) g->closed = true;
  run();
  EXPECT_TRUE(junk->running());
  EXPECT_TRUE(startup->running());
  EXPECT_TRUE(updates->running());
  EXPECT_TRUE(health->running());
  ASSERT_TRUE(testenv::waitUntil([&] { return world.get(world.searches).size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(smart->running());  // the junk scan is still held

  world.junkGate.closed = false;
  ASSERT_TRUE(finish());
  ASSERT_TRUE(junk->runs().last());
  ASSERT_EQ(junk->runs().last()->cats.size(), 1u);
  EXPECT_EQ(junk->runs().last()->cats[0].total(), 100);
  EXPECT_TRUE(startup->running());
  EXPECT_TRUE(updates->running());
  EXPECT_FALSE(updates->runs().last());
  EXPECT_TRUE(health->running());

  world.updatesGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return updates->runs().last().has_value(); }));
  EXPECT_EQ(updates->runs().last()->result.updates.size(), 1u);
}

// The security checks start once the startup items have loaded, and are
// not waited for either.
TEST_F(SmartScan, SecurityChecksFollowTheStartupItems) {
  world.settings = {testenv::settingOff("firewall")};
  world.startupItems = {testenv::lostJob(home.path(), "org.example.gone")};  // none would load them again
  world.startupGate.closed = world.securityGate.closed = true;
  run();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(startup->running());
  EXPECT_FALSE(security->running());

  world.startupGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return security->running(); }));
  EXPECT_TRUE(startup->items());
  EXPECT_FALSE(security->runs().last());

  world.securityGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return security->runs().last().has_value(); }));
  const SecurityJob::Found found = *security->runs().last();
  ASSERT_EQ(found.settings.size(), 1u);
  EXPECT_EQ(found.settings[0].on, false);
}

// A machine with no startup items answers the load all the same: the
// security checks read that answer and load nothing again.
TEST_F(SmartScan, StartupItemsLoadOnceWhenThereAreNone) {
  run();
  ASSERT_TRUE(finish());
  ASSERT_TRUE(testenv::waitUntil([&] { return security->runs().last().has_value(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return !startup->running(); }));
  EXPECT_EQ(world.get(world.startupLoads), 1);
  EXPECT_TRUE(startup->items()->items.empty());
  EXPECT_FALSE(startup->empty());
}

// A junk scan started from the junk page is not waited for.
TEST_F(SmartScan, JunkScanAlreadyUnderwayIsNotAwaited) {
  world.junkGate.closed = true;
  ASSERT_TRUE(junk->scan());
  run();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(junk->running());
  world.junkGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !junk->running(); }));
}

// The real file search over a home of small files finds nothing.
TEST(SmartScanSearch, HomeWithoutLargeFilesGivesNoItems) {
  testenv::TempHome home;
  testenv::app();
  testenv::writeFile(home / "Documents/report.txt", std::string(4096, 'r'));
  testenv::writeFile(home / "Movies/clip.mov", std::string(1 << 20, 'm'));
  SmartModel smart(SmartModel::Jobs{});
  smart.run();
  ASSERT_TRUE(testenv::waitUntil([&] { return !smart.running(); }, 60000));
  EXPECT_TRUE(smart.done());
  EXPECT_EQ(smart.largeCount(), 0);
  EXPECT_GT(smart.counter()->snapshot().files, 0);  // the search reported its progress
}

}  // namespace
