// The widget program's timeline follows the snapshot's writer: a new
// "widget.json" shows at once, also when the writer makes the shared folder
// only after the widget started.
#include "VantoroKit/Widget/WidgetTimeline.h"

#include <gtest/gtest.h>

#include "VantoroKit/Widget/WidgetFeed.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

double junkShown(const WidgetTimeline& t) {
  const QVariant s = t.entry().value(QStringLiteral("snapshot"));
  return s.typeId() == QMetaType::QVariantMap ? s.toMap().value(QStringLiteral("junk")).toDouble() : -1;
}

TEST(WidgetTimeline, FollowsTheWriterFromAFreshHome) {
  testenv::TempHome home;
  testenv::app();
  WidgetTimeline timeline;
  EXPECT_EQ(junkShown(timeline), -1);  // nothing written yet: no snapshot
  EXPECT_FALSE(timeline.watched().isEmpty());
  EXPECT_TRUE(timeline.watched().toStdString().starts_with(home.path()));

  // The writer makes the folder and the file; the widget picks both up.
  WidgetFeed::update(5'000'000'000, std::nullopt, std::nullopt);
  EXPECT_TRUE(testenv::waitUntil([&] { return junkShown(timeline) == 5e9; }));
  EXPECT_EQ(timeline.watched().toStdString(), *WidgetSnapshot::container());

  // A later write in the folder it now watches.
  WidgetFeed::update(0, 0.9, std::nullopt);
  EXPECT_TRUE(testenv::waitUntil([&] { return junkShown(timeline) == 0; }));
  const QVariantMap s = timeline.entry().value(QStringLiteral("snapshot")).toMap();
  EXPECT_DOUBLE_EQ(s.value(QStringLiteral("batteryHealth")).toDouble(), 0.9);
  EXPECT_TRUE(s.value(QStringLiteral("diskStatus")).isNull());
}

TEST(WidgetTimeline, RenewsHalfAnHourAfterEachEntry) {
  testenv::TempHome home;
  testenv::app();
  WidgetTimeline timeline;
  const QDateTime date = timeline.entry().value(QStringLiteral("date")).toDateTime();
  EXPECT_EQ(date.msecsTo(timeline.reloadAt()), 1800 * 1000);

  const QVariantMap sample = WidgetTimeline::placeholder();
  EXPECT_EQ(sample.value(QStringLiteral("total")).toDouble(), 1e12);
  EXPECT_EQ(sample.value(QStringLiteral("free")).toDouble(), 3.2e11);
  EXPECT_TRUE(sample.value(QStringLiteral("snapshot")).isNull());
}

// Off screen the widget renews nothing; what the writer wrote meanwhile shows
// as soon as it is back.
TEST(WidgetTimeline, WaitsWhileNotOnScreen) {
  testenv::TempHome home;
  testenv::app();
  WidgetTimeline timeline;
  WidgetFeed::update(1'000'000, std::nullopt, std::nullopt);
  ASSERT_TRUE(testenv::waitUntil([&] { return junkShown(timeline) == 1e6; }));
  EXPECT_TRUE(timeline.renewing());
  timeline.setActive(false);
  EXPECT_FALSE(timeline.renewing());
  WidgetFeed::update(2'000'000, std::nullopt, std::nullopt);
  EXPECT_EQ(junkShown(timeline), 1e6);
  timeline.setActive(true);
  EXPECT_TRUE(testenv::waitUntil([&] { return junkShown(timeline) == 2e6; }));
  EXPECT_TRUE(timeline.renewing());
}

}  // namespace
