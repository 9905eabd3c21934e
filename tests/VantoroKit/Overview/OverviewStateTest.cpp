// The Overview's rows and state over the real engines as a smart scan fills
// them and their tools change them, the disk figures, and the hand-over to
// Large & Old Files.
#include "VantoroKit/Overview/OverviewState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>

#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Components/FileItemList.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Overview/OverviewWorld.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using testenv::fileItem;

struct Overview : ::testing::Test {
  testenv::TempHome home;
  testenv::OverviewWorld world;
  testenv::SmartScanModels models{world};
  LargeFilesModel* large = world.largeModel(&models.owner);
  OverviewState* state = new OverviewState(&models.owner);

  void SetUp() override { state->setSmart(models.smart); }
  void scan() { models.run(); }
  std::string ids() {
    std::string out;
    for (const auto& r : state->rows()) out += (out.empty() ? "" : " ") + r.id;
    return out;
  }
  std::string status() { return state->statusName().toStdString(); }
};

// The section goes from not scanned through scanning and still checking to
// recommendations as the checks report, each row appearing with its model.
TEST_F(Overview, StateFollowsTheChecksAsTheyReport) {
  const int64_t G = LargeFiles::kVeryLarge;
  for (const char* f : {"c1", "c2", "t1", "t2"}) testenv::writeFile(home / f, f);
  world.junk = {testenv::category("User Caches", {fileItem(home / "c1", 300, true), fileItem(home / "c2", 50, false)}),
                testenv::category("Trash", {fileItem(home / "t1", 7, false), fileItem(home / "t2", 8, false)}, false)};
  world.large = {fileItem(home / "disk.img", G)};
  world.startupItems = {testenv::lostJob(home.path(), "org.example.gone")};
  world.settings = {testenv::settingOff("firewall"), testenv::settingOff("filevault")};
  world.updates = {testenv::update("editor"), testenv::update("viewer")};
  EXPECT_EQ(status(), "notScanned");

  QSignalSpy changed(state, &OverviewState::changed);
  world.startupGate.closed = world.updatesGate.closed = true;
  scan();
  EXPECT_EQ(status(), "inProgress");
  ASSERT_TRUE(testenv::waitUntil([&] { return !models.smart->running(); }));
  EXPECT_GT(changed.count(), 0);
  EXPECT_EQ(ids(), "junk trash large");
  EXPECT_TRUE(state->pending());
  EXPECT_EQ(status(), "hasRecommendations");
  const QVariantList rows = state->rowList();
  EXPECT_EQ(rows[0].toMap()["size"].toLongLong(), 300);
  EXPECT_EQ(rows[0].toMap()["action"].toString(), "clean");
  EXPECT_EQ(rows[1].toMap()["detail"].toString(), "2 items");  // unticked, switched off: still counted
  EXPECT_EQ(rows[1].toMap()["size"].toLongLong(), 15);
  EXPECT_EQ(rows[2].toMap()["detail"].toString(), "1 file over 1 GB");
  EXPECT_EQ(rows[2].toMap()["tool"].toString(), "Large & Old Files");

  world.startupGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return ids() == "junk trash large startup security"; })) << ids();
  EXPECT_EQ(state->rows().back().detail, "2 findings");
  world.updatesGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !state->pending(); }));
  EXPECT_EQ(ids(), "junk trash large startup security updates");
  EXPECT_EQ(state->rows().back().detail, "2 apps");
}

// The rows follow what the tools show as the user acts: ticks and switches
// on the junk page, a removed startup job, an installed update.
TEST_F(Overview, RowsFollowWhatTheToolsShow) {
  for (const char* f : {"c1", "c2", "t1"}) testenv::writeFile(home / f, f);
  world.junk = {testenv::category("User Caches", {fileItem(home / "c1", 300, true), fileItem(home / "c2", 50, true)}),
                testenv::category("Trash", {fileItem(home / "t1", 7, false)}, false)};
  world.startupItems = {testenv::lostJob(home.path(), "org.example.gone"),
                        testenv::lostJob(home.path(), "org.example.lost")};
  AppUpdate viewer = testenv::update("viewer");
  viewer.source = AppUpdate::Source::flatpak;
  viewer.flatpak = "org.example.viewer";
  world.updates = {testenv::update("editor"), viewer};
  scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return status() == "hasRecommendations" && !state->pending(); }));
  ASSERT_EQ(ids(), "junk trash startup updates");
  EXPECT_EQ(state->rows()[0].size, 350);

  // An item unticked on the junk page, then its category switched off.
  const JunkCategory& caches = models.junk->cats()[0];
  models.junk->pick(QString::fromStdString(caches.id.string()), QString::fromStdString(caches.items[1].id.string()),
                    false);
  ASSERT_TRUE(testenv::waitUntil([&] { return state->rows()[0].size == 300; }));
  models.junk->pickCategory(QString::fromStdString(models.junk->cats()[0].id.string()), false);
  ASSERT_TRUE(testenv::waitUntil([&] { return ids() == "trash startup updates"; })) << ids();

  // Gone from the Startup page (its file moved away), then one update left.
  std::set<std::string> gone = {models.startup->items()[0].plist};
  models.startup->prune(gone);
  ASSERT_TRUE(testenv::waitUntil([&] { return state->rows()[1].detail == "1 item worth a look"; }));
  models.updates->install(QString::fromStdString(viewer.id()));
  ASSERT_TRUE(testenv::waitUntil([&] { return state->rows().back().detail == "1 app"; }));
  EXPECT_EQ(models.updates->updates().size(), 1u);
}

TEST_F(Overview, NothingFoundIsStillCheckingThenAllClear) {
  world.updatesGate.closed = true;
  scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !models.smart->running() && !models.startup->loading(); }));
  EXPECT_EQ(status(), "stillChecking");
  world.updatesGate.closed = false;
  // The security checks follow the startup load and may still run meanwhile.
  ASSERT_TRUE(testenv::waitUntil([&] { return models.updates->done() && models.security->done(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return status() == "allClear"; })) << status();
  // A later load of the startup items brings the waiting back.
  world.startupGate.closed = true;
  models.startup->load();
  EXPECT_EQ(status(), "stillChecking");
}

TEST_F(Overview, StillCheckingUntilTheSecurityChecksFindOne) {
  world.settings = {testenv::settingOff("firewall")};
  world.securityGate.closed = true;
  scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return models.security->scanning() && !models.smart->running(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return models.updates->done(); }));
  EXPECT_EQ(status(), "stillChecking");
  world.securityGate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return status() == "hasRecommendations"; })) << status();
  ASSERT_EQ(state->rows().size(), 1u);
  EXPECT_EQ(state->rows()[0].id, "security");
  EXPECT_EQ(state->rows()[0].detail, "1 finding");
}

// The page hands the smart scan's files over (the path says when, the tool
// takes them): only for the tool alone on the path, after a scan.
TEST_F(Overview, SmartScanFilesGoToLargeFilesOnlyWhenOpenedAloneAfterAScan) {
  const int64_t G = LargeFiles::kVeryLarge;
  const QString largeTool = QStringLiteral("Large & Old Files");
  world.large = {fileItem(home / "b.img", G), fileItem(home / "a.img", 2 * G)};
  EXPECT_FALSE(state->pathChanged({largeTool}));  // no smart scan yet
  scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return models.smart->done(); }));
  EXPECT_FALSE(state->pathChanged({largeTool, QStringLiteral("Duplicates")}));
  EXPECT_FALSE(state->pathChanged({QStringLiteral("Duplicates")}));
  ASSERT_TRUE(state->pathChanged({largeTool}));

  large->setRoot("/elsewhere");
  large->setMinMB(10);
  large->setAge(FileAge::year1);
  ASSERT_TRUE(large->showVeryLarge(models.smart->largeList()));
  EXPECT_EQ(large->rootPath(), home.path());
  EXPECT_EQ(large->minMB(), 1024);
  EXPECT_EQ(large->age(), FileAge::any);
  ASSERT_EQ(large->items().size(), 2u);
  EXPECT_EQ(large->items()[0].url, home / "a.img");
  EXPECT_FALSE(large->hasStatus());
  EXPECT_FALSE(large->showVeryLarge(models.smart));  // no list of files
}

TEST_F(Overview, LargeFilesSearchingIsLeftAlone) {
  testenv::Gate gate;
  gate.closed = true;
  auto* searching = new LargeFilesModel(
      [&gate](const std::string&, int64_t) {
        gate.wait();
        return std::vector<FileItem>{fileItem("/own", 5)};
      },
      &models.owner);
  world.large = {fileItem(home / "x.img", LargeFiles::kVeryLarge)};
  scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return models.smart->done(); }));
  searching->setRoot(QString::fromStdString(home / "Movies"));
  searching->scan();
  EXPECT_TRUE(state->pathChanged({QStringLiteral("Large & Old Files")}));
  EXPECT_FALSE(searching->showVeryLarge(models.smart->largeList()));
  gate.closed = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !searching->scanning(); }));
  EXPECT_EQ(searching->rootPath(), home / "Movies");
  ASSERT_EQ(searching->items().size(), 1u);
  EXPECT_EQ(searching->items()[0].url, "/own");
}

TEST_F(Overview, DiskFiguresAreStoredOnlyWhenTheyChange) {
  std::mutex mu;
  std::deque<FS::VolumeStats> answers = {{100, 40, 40}, {100, 40, 40}, {100, 30, 1'000'000'040}};
  std::vector<std::string> asked;
  state->setVolumeReader([&](const std::string& path) {
    std::lock_guard<std::mutex> lock(mu);
    asked.push_back(path);
    FS::VolumeStats s = answers.front();
    answers.pop_front();
    return s;
  });
  QSignalSpy stored(state, &OverviewState::statsChanged);
  QSignalSpy read(state, &OverviewState::diskRead);
  EXPECT_EQ(state->total(), 0);

  state->readDisk();
  ASSERT_TRUE(testenv::waitUntil([&] { return read.count() == 1; }));
  EXPECT_EQ(stored.count(), 1);
  EXPECT_EQ(state->free(), 40);
  EXPECT_EQ(state->purgeable(), -1);

  // A clean anywhere reads the figures again: equal ones are not stored.
  NotificationCenter::post(kVantoroDidClean);
  ASSERT_TRUE(testenv::waitUntil([&] { return read.count() == 2; }));
  EXPECT_EQ(stored.count(), 1);

  state->readDisk();
  ASSERT_TRUE(testenv::waitUntil([&] { return read.count() == 3; }));
  EXPECT_EQ(stored.count(), 2);
  EXPECT_EQ(state->purgeable(), 1'000'000'010);
  EXPECT_EQ(asked, std::vector<std::string>(3, "/"));
}

TEST(OverviewDisk, PurgeableShowsOnlyAboveOneBillionBytes) {
  struct Case {
    FS::VolumeStats s;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {{0, 0, 0}, std::nullopt},
      {{500, 100, 1'000'000'100}, std::nullopt},  // exactly 1,000,000,000 more
      {{500, 100, 1'000'000'101}, 1'000'000'001},
      {{500, 2'000'000'000, 100}, std::nullopt},  // less available than free
  };
  for (const Case& c : cases) EXPECT_EQ(OverviewState::purgeable(c.s), c.want);
}

}  // namespace
