// The smart scan over the real models of the checks it starts, each fed by
// answers the test holds or releases, in a private home.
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
  testenv::SmartScanModels models{world};
  JunkModel* junk = models.junk;
  BackgroundModel* startup = models.startup;
  SecurityModel* security = models.security;
  UpdatesModel* updates = models.updates;
  HealthModel* health = models.health;
  SmartModel* smart = models.smart;

  void run() { models.run(); }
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
  const int64_t G = SmartModel::kLargeFloor;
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
  const int64_t G = SmartModel::kLargeFloor;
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
  EXPECT_TRUE(junk->scanning());
  EXPECT_TRUE(startup->loading());
  EXPECT_TRUE(updates->checking());
  EXPECT_TRUE(health->loading());
  ASSERT_TRUE(testenv::waitUntil([&] { return world.get(world.searches).size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(smart->running());  // the junk scan is still held

  world.junkGate.closed = false;
  ASSERT_TRUE(finish());
  EXPECT_EQ(junk->total(), 100);
  EXPECT_TRUE(startup->loading());
  EXPECT_TRUE(updates->checking());
  EXPECT_FALSE(updates->done());
  EXPECT_TRUE(health->loading());

  world.updatesGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return updates->done(); }));
  EXPECT_EQ(updates->updates().size(), 1u);
}

// The security checks start once the startup items have loaded, and are
// not waited for either.
TEST_F(SmartScan, SecurityChecksFollowTheStartupItems) {
  world.settings = {testenv::settingOff("firewall")};
  world.startupItems = {testenv::lostJob(home.path(), "org.example.gone")};  // none would load them again
  world.startupGate.closed = world.securityGate.closed = true;
  run();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(startup->loading());
  EXPECT_FALSE(security->scanning());

  world.startupGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return security->scanning(); }));
  EXPECT_FALSE(startup->loading());
  EXPECT_FALSE(security->done());

  world.securityGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return security->done(); }));
  EXPECT_EQ(security->findings(), 1);
}

// A junk scan started from the junk page is not waited for.
TEST_F(SmartScan, JunkScanAlreadyUnderwayIsNotAwaited) {
  world.junkGate.closed = true;
  junk->scan();
  run();
  ASSERT_TRUE(finish());
  EXPECT_TRUE(junk->scanning());
  world.junkGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !junk->scanning(); }));
}

// The real file search over a home of small files finds nothing.
TEST(SmartScanSearch, HomeWithoutLargeFilesGivesNoItems) {
  testenv::TempHome home;
  testenv::app();
  testenv::writeFile(home / "Documents/report.txt", std::string(4096, 'r'));
  testenv::writeFile(home / "Movies/clip.mov", std::string(1 << 20, 'm'));
  SmartModel smart;
  smart.run(static_cast<JunkModel*>(nullptr), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return !smart.running(); }, 60000));
  EXPECT_TRUE(smart.done());
  EXPECT_EQ(smart.largeCount(), 0);
  EXPECT_GT(smart.counter()->snapshot().files, 0);  // the search reported its progress
}

}  // namespace
