/*
 * Loads battery and disk readings into the model behind the Health page, here from made-up sources
 * in place of the real hardware. load() returns before the readings are in, so each test waits for
 * loaded() and then checks the model's values, the recorded history and what was passed to
 * published. The last test follows the readings on through WidgetFeed into the stored snapshot
 * that the widget reads.
 */
#include "VantoroKit/Health/HealthModel.h"

#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include "VantoroKit/Widget/WidgetFeed.h"
#include "VantoroShared/WidgetSnapshot.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

TEST(HealthModel, LoadRecordsTodayAndPublishesTheReadings) {
  testenv::app();
  // Gives the history an empty home folder, so the single point expected below can only come from
  // this load.
  testenv::TempHome home;
  HealthHistory history;
  // Atomic because the source may run on another thread than the test.
  std::atomic<int> readings{0};
  HealthModel::Sources sources;
  sources.battery = [&] {
    ++readings;
    BatteryDetails b;
    b.percent = 64;
    b.health = 0.92;
    b.cycles = 157;
    return std::optional<BatteryDetails>(b);
  };
  sources.disk = [] { return std::optional<DiskHealth>(DiskHealth{"Disk", 1000, "Verified", true, std::nullopt, ""}); };
  sources.history = &history;
  int published = 0;
  std::optional<double> publishedBattery;
  std::optional<DiskHealth> publishedDisk;
  sources.published = [&](std::optional<double> battery, const std::optional<DiskHealth>& disk) {
    ++published;
    publishedBattery = battery;
    publishedDisk = disk;
  };
  // Declared after everything the sources capture by reference, so the model is destroyed first.
  HealthModel model(sources);
  EXPECT_FALSE(model.loaded());
  model.load();
  model.load();  // a second press while loading starts nothing
  EXPECT_TRUE(model.loading());
  ASSERT_TRUE(testenv::waitUntil([&] { return model.loaded(); }));
  EXPECT_FALSE(model.loading());
  // The second load() was ignored: the battery was read once, and below the readings are published
  // once.
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(model.battery()->percent, 64);
  ASSERT_EQ(model.history().size(), 1u);
  EXPECT_EQ(model.history()[0].health, 0.92);
  EXPECT_EQ(model.historyList().size(), 1);
  EXPECT_EQ(model.diskValue().toMap().value("smart").toString(), "Verified");
  EXPECT_EQ(published, 1);
  // What is published is the battery's health, 0.92, not its charge of 64 percent.
  EXPECT_EQ(publishedBattery, 0.92);
  ASSERT_TRUE(publishedDisk);
  EXPECT_EQ(publishedDisk->smart, "Verified");
}

TEST(HealthModel, WithoutABatteryNothingIsRecorded) {
  testenv::app();
  testenv::TempHome home;
  HealthHistory history;
  BatteryDetails earlier;
  earlier.health = 0.8;
  // This time lies in November 2023, so a point recorded by the load would get a day of its own
  // and make the count 2.
  history.record(earlier, 1700000000, Calendar::current());
  HealthModel::Sources sources;
  sources.battery = [] { return std::optional<BatteryDetails>(); };
  sources.disk = [] { return std::optional<DiskHealth>(); };
  sources.history = &history;
  HealthModel model(sources);
  model.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return model.loaded(); }));
  // A reading that is absent shows as a null value, and the load still completes.
  EXPECT_TRUE(model.batteryValue().isNull());
  EXPECT_TRUE(model.diskValue().isNull());
  EXPECT_EQ(model.history().size(), 1u);  // the earlier point still shows
}

// The Health page and the widget warn about the same readings: the page
// binds the model's "failing", the widget the snapshot the model's readings
// feed, as the app wires them.
TEST(HealthModel, DiskFailingIsOneAnswerForThePageAndTheWidget) {
  testenv::app();
  testenv::TempHome home;
  // Sets only the four fields varied in the cases; the others keep their defaults.
  auto wear = [](int64_t spare, int64_t threshold, uint64_t mediaErrors, uint8_t warning) {
    NVMeLog log;
    log.spare = spare;
    log.spareThreshold = threshold;
    log.mediaErrors = mediaErrors;
    log.criticalWarning = warning;
    return log;
  };
  // The status text counts in any letter case and with words after it. Even a "Verified" disk
  // fails when its spare is below the threshold (5 against 10), at a single media error or at any
  // critical warning. A threshold of 0 never triggers, not even with a spare of 0.
  struct Case {
    std::string smart;
    std::optional<NVMeLog> log;
    bool failing;
  } cases[] = {
      {"Failing", std::nullopt, true},         {"FAILING soon", std::nullopt, true},
      {"Verified", wear(5, 10, 0, 0), true},   {"Verified", wear(5, 0, 0, 0), false},
      {"Verified", wear(100, 10, 1, 0), true}, {"Verified", wear(100, 10, 0, 4), true},
      {"Verified", wear(0, 0, 0, 0), false},   {"Verified", std::nullopt, false},
      {"Unknown", std::nullopt, false},
  };
  HealthHistory history;
  for (const Case& c : cases) {
    HealthModel::Sources sources;
    sources.battery = [] { return std::optional<BatteryDetails>(); };
    sources.disk = [&] { return std::optional<DiskHealth>(DiskHealth{"Disk", 0, c.smart, true, c.log, ""}); };
    sources.history = &history;
    // Passes the readings on as the app does, so both answers below come from one load.
    sources.published = [](std::optional<double> battery, const std::optional<DiskHealth>& disk) {
      WidgetFeed::update(std::nullopt, battery, disk);
    };
    HealthModel model(sources);
    model.load();
    ASSERT_TRUE(testenv::waitUntil([&] { return model.loaded(); }));
    EXPECT_EQ(model.diskValue().toMap().value("failing").toBool(), c.failing) << c.smart;
    // Each case overwrites the snapshot before loaded() is seen, so this reads the answer for the
    // current case and not the one before.
    const std::optional<WidgetSnapshot> widget = WidgetSnapshot::read(*WidgetSnapshot::container());
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->diskFailing, c.failing) << c.smart;
  }
}

}  // namespace
