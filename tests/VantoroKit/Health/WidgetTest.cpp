#include "VantoroShared/WidgetSnapshot.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Health/HealthHistory.h"
#include "VantoroKit/Widget/WidgetFeed.h"
#include "tests/TestEnv.h"

namespace {

TEST(WidgetSnapshot, RoundTripWithoutOptionalKeys) {
  testenv::TempDir dir;
  WidgetSnapshot s;
  s.junk = 123456789;
  s.lastFreed = 42;
  s.updated = 1761900000.25;  // a fraction of a second survives
  std::string folder = dir / "new/folder";
  ASSERT_TRUE(s.write(folder));
  std::string text = testenv::readFile(folder + "/widget.json");
  for (const char* key : {"lastClean", "batteryHealth", "diskStatus"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_NE(text.find("1761900000.25"), std::string::npos);
  EXPECT_EQ(WidgetSnapshot::read(folder), s);

  WidgetSnapshot full = s;
  full.lastClean = 1761800000.5;
  full.batteryHealth = 0.873;
  full.diskStatus = "Verified";
  full.diskFailing = true;
  ASSERT_TRUE(full.write(folder));
  EXPECT_EQ(WidgetSnapshot::read(folder), full);
}

TEST(WidgetSnapshot, ReadingIsStrictAboutRequiredKeys) {
  struct Case {
    const char* json;
    bool readable;
  } cases[] = {
      {R"({"junk":1,"lastFreed":2,"diskFailing":false,"updated":3,"diskStatus":null,"other":true})", true},
      {R"({"lastFreed":2,"diskFailing":false,"updated":3})", false},
      {R"({"junk":1,"diskFailing":false,"updated":3})", false},
      {R"({"junk":1,"lastFreed":2,"updated":3})", false},
      {R"({"junk":1,"lastFreed":2,"diskFailing":false})", false},
      {R"({"junk":1,"lastFreed":2,"diskFailing":false,"updated":null})", false},
      {R"({"junk":"1","lastFreed":2,"diskFailing":false,"updated":3})", false},
      {R"({"junk":1.5,"lastFreed":2,"diskFailing":false,"updated":3})", false},
      {R"({"junk":1,"lastFreed":2,"diskFailing":0,"updated":3})", false},
      {R"({"junk":1,"lastFreed":2,"diskFailing":false,"updated":3,"batteryHealth":"x"})", false},
      // Sizes past int64_t and dates past any calendar are refused, never wrapped.
      {R"({"junk":9223372036854775807,"lastFreed":2,"diskFailing":false,"updated":3})", true},
      {R"({"junk":9223372036854775808,"lastFreed":2,"diskFailing":false,"updated":3})", false},
      {R"({"junk":1,"lastFreed":18446744073709551615,"diskFailing":false,"updated":3})", false},
      {R"({"junk":1,"lastFreed":2,"diskFailing":false,"updated":1e400})", false},
      {R"({"junk":1,"lastFreed":2,"diskFailing":false,"updated":3,"lastClean":-1e300})", false},
      {R"([1])", false},
      {"{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WidgetSnapshot::fromJSON(c.json).has_value(), c.readable) << c.json;
  auto s = WidgetSnapshot::fromJSON(cases[0].json);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->diskStatus);
  testenv::TempDir empty;
  EXPECT_FALSE(WidgetSnapshot::read(empty.path()));
}

TEST(WidgetSnapshot, ContainerIsTheGroupFolder) {
  testenv::TempHome home;
  EXPECT_EQ(WidgetSnapshot::container(), home / ".local/share/group/org.vantoro.Vantoro");
}

class WidgetFeedTest : public ::testing::Test {
 protected:
  WidgetSnapshot current() { return WidgetSnapshot::read(*WidgetSnapshot::container()).value(); }
  testenv::TempHome home_;
};

TEST_F(WidgetFeedTest, FirstCallWithNothingKnown) {
  WidgetFeed::update(std::nullopt, std::nullopt, std::nullopt);
  auto s = current();
  EXPECT_EQ(s.junk, 0);
  EXPECT_FALSE(s.lastClean);
  EXPECT_EQ(s.lastFreed, 0);
  EXPECT_FALSE(s.batteryHealth);
  EXPECT_FALSE(s.diskStatus);
  EXPECT_FALSE(s.diskFailing);
  EXPECT_GT(s.updated, 1.7e9);
}

TEST_F(WidgetFeedTest, MergesWithThePreviousRecordSettingsAndHistory) {
  DiskHealth failing{"Disk", 1, "Failing", true, std::nullopt, ""};
  WidgetFeed::update(500, 0.9, failing);
  Settings::standard().set(WidgetFeed::kLastClean, 1761000000.5);
  Settings::standard().set(WidgetFeed::kLastFreed, int64_t{777});
  BatteryDetails b;
  b.health = 0.85;
  HealthHistory::shared().record(b, 1761900000, Calendar::fixedOffset(0));

  WidgetFeed::update(1000, std::nullopt, std::nullopt);  // only junk known now
  auto s = current();
  EXPECT_EQ(s.junk, 1000);
  EXPECT_EQ(s.lastClean, 1761000000.5);
  EXPECT_EQ(s.lastFreed, 777);
  EXPECT_EQ(s.batteryHealth, 0.85);  // from the history, not the previous record
  EXPECT_EQ(s.diskStatus, "Failing");
  EXPECT_TRUE(s.diskFailing);

  // A last point without health falls back to the previous record; a removed
  // lastFreed is 0 again; a lastClean of 0 keeps the previous one.
  BatteryDetails none;
  HealthHistory::shared().record(none, 1761900000 + 86400, Calendar::fixedOffset(0));
  Settings::standard().remove(WidgetFeed::kLastFreed);
  Settings::standard().set(WidgetFeed::kLastClean, 0.0);
  WidgetFeed::update(std::nullopt, std::nullopt, std::nullopt);
  s = current();
  EXPECT_EQ(s.junk, 1000);
  EXPECT_EQ(s.batteryHealth, 0.85);
  EXPECT_EQ(s.lastFreed, 0);
  EXPECT_EQ(s.lastClean, 1761000000.5);
}

}  // namespace
