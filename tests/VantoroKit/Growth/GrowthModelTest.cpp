#include "VantoroKit/Growth/GrowthModel.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Services/Background.h"
#include "Platform/Text/Calendar.h"
#include "VantoroKit/Core/FileIndex.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"
#include "tests/VantoroKit/Growth/GrowthTestSupport.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace fs = std::filesystem;
using testenv::SnapshotBuilder;

namespace {

constexpr int64_t M = 1'000'000;
constexpr double kHour = 3600, kDay = 86'400;

double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// 10:00 local time `days` days ago.
double morning(int days) { return double(Calendar::current().startOfDay(int64_t(now() - days * kDay))) + 10 * kHour; }

double dayOf(double t) { return double(Calendar::current().startOfDay(int64_t(t))); }

// A folder of the private home and the root its snapshots carry.
std::string folder(const testenv::TempHome& home, const std::string& name) {
  fs::create_directories(home / name);
  return FileIndex::realPath(home / name);
}

// Counts what the model publishes: one history change per published reload.
struct Published {
  explicit Published(GrowthModel& m) : model(m) {
    QObject::connect(&m, &GrowthModel::historyChanged, [this] { histories.push_back(model.history().size()); });
  }
  bool next(size_t n = 1) { return since(histories.size(), n); }
  // Whether `n` came after the first `seen`, however early they came.
  bool since(size_t seen, size_t n = 1) {
    return testenv::waitUntil([&] { return histories.size() >= seen + n; });
  }
  GrowthModel& model;
  std::vector<size_t> histories;
};

}  // namespace

TEST(GrowthModel, NoneOrOneSnapshotHasNothingToCompare) {
  testenv::app();
  testenv::TempHome home;
  const std::string root = folder(home, "data");
  GrowthModel m(nullptr);
  Published published(m);
  EXPECT_EQ(m.folder().toStdString(), home.path());
  EXPECT_EQ(m.compare(), GrowthCompare::week());
  EXPECT_TRUE(FileIndex::onTree());  // the growth hook, set by the first model

  m.setFolder(QString::fromStdString(root));
  ASSERT_TRUE(published.next());
  EXPECT_TRUE(m.loaded());
  EXPECT_TRUE(m.history().empty());
  EXPECT_TRUE(m.chart().empty());
  EXPECT_TRUE(m.rows().empty());
  EXPECT_FALSE(m.summary());

  SnapshotBuilder(root, true, 50 * M).at(morning(1)).write();
  m.reload();
  ASSERT_TRUE(published.next());
  EXPECT_EQ(m.history().size(), 1u);
  EXPECT_EQ(m.chart(), (std::vector<GrowthModel::Point>{{dayOf(morning(1)), 50 * M}}));
  EXPECT_FALSE(m.summary());
}

// Three snapshots on two days, compared with the oldest: one point a day
// (the day's newest), the rows of the comparison, and what a damaged newest
// file or a snapshot without cloud folders changes.
TEST(GrowthModel, ComparesTheNewestWithTheBaselineAndChartsOnePointADay) {
  testenv::app();
  testenv::TempHome home;
  const std::string root = folder(home, "data");
  SnapshotBuilder(root, true, 100 * M, 10 * M).at(morning(3), 500 * M).folder("a", 60 * M).folder("b", 40 * M).write();
  SnapshotBuilder(root, true, 120 * M, 10 * M).at(morning(1), 480 * M).folder("a", 60 * M).folder("b", 60 * M).write();
  SnapshotBuilder(root, true, 150 * M, 10 * M)
      .at(morning(1) + kHour, 450 * M)
      .folder("a", 45 * M)
      .folder("b", 90 * M)
      .folder("c", 15 * M)
      .write();
  GrowthModel m(nullptr);
  Published published(m);
  m.setFolder(QString::fromStdString(root));
  ASSERT_TRUE(published.next());

  EXPECT_EQ(m.history().size(), 3u);
  EXPECT_EQ(m.chart(), (std::vector<GrowthModel::Point>{{dayOf(morning(3)), 100 * M}, {dayOf(morning(1)), 150 * M}}));
  ASSERT_TRUE(m.summary());
  EXPECT_EQ(*m.summary(), (GrowthSummary{morning(3), morning(1) + kHour, 100 * M, 150 * M, 500 * M, 450 * M, true}));
  std::vector<std::string> paths;
  for (const GrowthRow& r : m.rows()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(m.shown().size(), 2u);
  m.setShowShrunk(true);
  EXPECT_EQ(m.shown().size(), 3u);
  EXPECT_EQ(m.rowsList()[1].toMap()["badge"].toString(), "New");
  EXPECT_EQ(m.headline("data", "3 days ago"), "data grew 50 MB in the last 3 days");
  EXPECT_EQ(m.freeLine(), "Free space went down 50 MB \u00b7 450 MB free");

  // One snapshot without cloud folders: every point leaves the cloud part out.
  SnapshotBuilder(root, false, 90 * M, 0).at(morning(5)).write();
  m.reload();
  ASSERT_TRUE(published.next());
  EXPECT_EQ(m.chart(), (std::vector<GrowthModel::Point>{
                           {dayOf(morning(5)), 90 * M}, {dayOf(morning(3)), 90 * M}, {dayOf(morning(1)), 140 * M}}));

  // A damaged newest file: listed, no point, nothing to compare.
  testenv::writeFile(GrowthStore::dir(root) + "/" + std::to_string(int64_t(morning(0))) + "-c.snap", "RGSm junk");
  m.reload();
  ASSERT_TRUE(published.next());
  EXPECT_EQ(m.history().size(), 5u);
  EXPECT_EQ(m.chart().size(), 3u);
  EXPECT_FALSE(m.summary());
  EXPECT_TRUE(m.rows().empty());
}

TEST(GrowthModel, AFolderChangeResetsASnapshotChoiceWithOneReload) {
  testenv::app();
  testenv::TempHome home;
  const std::string a = folder(home, "a"), b = folder(home, "b");
  SnapshotBuilder(a, true, 10 * M).at(morning(2)).write();
  SnapshotBuilder(a, true, 30 * M).at(morning(1)).write();
  GrowthModel m(nullptr);
  Published published(m);
  m.setFolder(QString::fromStdString(a));
  m.setCompare(GrowthCompare::snapshot(double(int64_t(morning(2)))));
  ASSERT_TRUE(published.next());
  EXPECT_EQ(m.compareMap()["kind"], "snapshot");

  int g = m.generation();
  m.setFolder(QString::fromStdString(b));
  EXPECT_EQ(m.compare(), GrowthCompare::week());
  EXPECT_EQ(m.generation(), g + 1);
  g = m.generation();
  m.setFolder(QString::fromStdString(b));  // the same folder reloads too
  EXPECT_EQ(m.generation(), g + 1);
}

// The first of two quick reloads finishes last and is never published.
TEST(GrowthModel, OnlyTheLatestReloadPublishes) {
  testenv::app();
  testenv::TempHome home;
  const std::string slow = folder(home, "slow"), fast = folder(home, "fast");
  SnapshotBuilder(slow, true, 10 * M).at(morning(2)).write();
  SnapshotBuilder(slow, true, 30 * M).at(morning(1)).write();
  std::atomic<int> started{0}, finished{0};
  GrowthModel m(
      [&](const std::string& root, const GrowthCompare& c) {
        // The first waits for the second to finish.
        if (started++ == 0) testenv::pollUntil([&] { return finished > 0; });
        auto r = GrowthModel::compute(root, c);
        ++finished;
        return r;
      },
      nullptr);
  Published published(m);
  m.setFolder(QString::fromStdString(slow));
  m.setFolder(QString::fromStdString(fast));
  ASSERT_TRUE(testenv::waitUntil([&] { return finished == 2; }));
  // Both results are on their way to the main thread; then they reach it.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(published.histories, std::vector<size_t>{0});
  EXPECT_TRUE(m.loaded());
}

TEST(GrowthModel, RecordedReloadsOnlyForThisFolderAndNotWhileScanning) {
  testenv::app();
  testenv::TempHome home;
  const std::string root = folder(home, "data"), other = folder(home, "other");
  testenv::writeFile(home / "data/file", std::string(200'000, 'x'));
  SnapshotBuilder(root, false, 10 * M).at(now() - 600).write();  // less than an hour old, without cloud
  GrowthModel m(nullptr);
  Published published(m);
  m.setFolder(QString::fromStdString(home / "data/../data"));
  ASSERT_TRUE(published.next());

  int g = m.generation();
  m.recorded(QString::fromStdString(other));
  EXPECT_EQ(m.generation(), g);
  m.recorded(QString::fromStdString(root));
  EXPECT_EQ(m.generation(), g + 1);
  ASSERT_TRUE(published.next());

  g = m.generation();
  const size_t seen = published.histories.size();
  m.scan();
  EXPECT_TRUE(m.scanning());
  m.scan();  // returns at once
  m.recorded(QString::fromStdString(root));
  EXPECT_EQ(m.generation(), g);
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  EXPECT_EQ(m.generation(), g + 1);  // one reload, after the scan
  // Its result may arrive in the same turn of the event loop as the scan's end.
  ASSERT_TRUE(published.since(seen));
  Background::waitIdle();  // the hook's own unforced record

  // The scan's snapshot counts cloud folders and took the place of the one of the last hour.
  ASSERT_EQ(m.history().size(), 1u);
  EXPECT_TRUE(m.history()[0].cloud);
  EXPECT_GE(m.counter().snapshot().bytes, 200'000);
}
