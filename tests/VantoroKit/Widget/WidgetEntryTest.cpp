// The widget's entry, provider and declaration, over a private home.
#include "VantoroKit/Widget/WidgetEntry.h"

#include <gtest/gtest.h>

#include "VantoroKit/Core/FS.h"
#include "tests/TestEnv.h"

namespace {

using namespace VantoroWidget;

TEST(WidgetEntry, ShowsTheSnapshotOnlyWhenItCanBeRead) {
  testenv::TempHome home;
  const std::string folder = home / "group";
  const double date = 1765700000;

  // Before anything was written: the disk figures alone.
  Entry before = Entry::at(date, home.path(), folder);
  EXPECT_EQ(before.date, date);
  EXPECT_EQ(before.total, FS::volumeStats(home.path()).total);
  EXPECT_GT(before.total, 0);
  EXPECT_GT(before.free, 0);
  EXPECT_LE(before.free, before.total);
  EXPECT_FALSE(before.snapshot);

  // A damaged file is the same as none.
  for (const char* text : {"", "{", "[1]", R"({"junk":"many"})"}) {
    testenv::writeFile(folder + "/widget.json", text);
    EXPECT_FALSE(Entry::at(date, home.path(), folder).snapshot) << text;
  }

  WidgetSnapshot s;
  s.junk = 4'200'000'000;
  s.batteryHealth = 0.875;
  s.diskStatus = "Verified";
  s.updated = date - 60;
  ASSERT_TRUE(s.write(folder));
  EXPECT_EQ(Entry::at(date, home.path(), folder).snapshot, s);
  // An unknown container reads nothing, even with a file in place.
  EXPECT_FALSE(Entry::at(date, home.path(), std::nullopt).snapshot);
}

TEST(WidgetEntry, UnreadableVolumeGivesZeros) {
  testenv::TempDir dir;
  Entry e = Entry::at(1, dir / "missing/deeper", std::nullopt);
  EXPECT_EQ(e.total, 0);
  EXPECT_EQ(e.free, 0);
}

TEST(WidgetEntry, NowReadsTheSharedContainer) {
  testenv::TempHome home;
  ASSERT_TRUE(WidgetSnapshot::container());
  WidgetSnapshot s;
  s.junk = 7;
  ASSERT_TRUE(s.write(*WidgetSnapshot::container()));
  const double before = currentDate();
  Entry e = Entry::now();
  EXPECT_GE(e.date, before);
  EXPECT_LE(e.date, currentDate());
  EXPECT_EQ(e.snapshot, s);
  EXPECT_EQ(Provider::snapshot().snapshot, s);
}

TEST(WidgetProvider, PlaceholderIsAFixedSample) {
  testenv::TempHome home;
  WidgetSnapshot s;
  ASSERT_TRUE(s.write(*WidgetSnapshot::container()));  // never shown in the sample
  Entry e = Provider::placeholder(1765700000);
  EXPECT_EQ(e.date, 1765700000);
  EXPECT_EQ(e.total, 1'000'000'000'000);
  EXPECT_EQ(e.free, 320'000'000'000);
  EXPECT_FALSE(e.snapshot);
}

TEST(WidgetProvider, TimelineOfOneEntryRenewedHalfAnHourLater) {
  testenv::TempHome home;
  const double tenOClock = 1765706400;  // 2025-12-14 10:00:00 UTC
  Timeline t = Provider::timeline(tenOClock);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].date, tenOClock);
  EXPECT_EQ(t.reloadAfter, tenOClock + 30 * 60);
  EXPECT_FALSE(t.entries[0].snapshot);
}

TEST(WidgetDeclaration, OffersSmallThenMediumUnderItsName) {
  EXPECT_STREQ(kKind, "VantoroStatus");
  EXPECT_STREQ(kDisplayName, "Vantoro");
  EXPECT_STREQ(kDescription, "Free space, and what can be cleaned.");
  ASSERT_EQ(kSupportedFamilies.size(), 2u);
  EXPECT_EQ(kSupportedFamilies[0], Family::small);
  EXPECT_EQ(kSupportedFamilies[1], Family::medium);
  EXPECT_EQ(family("small"), Family::small);
  EXPECT_EQ(family("medium"), Family::medium);
  for (const char* other : {"large", "extraLarge", "Small", ""}) EXPECT_FALSE(family(other)) << other;
}

}  // namespace
