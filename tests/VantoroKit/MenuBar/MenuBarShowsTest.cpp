#include "VantoroKit/MenuBar/MenuBarShows.h"

#include <clocale>

#include <gtest/gtest.h>

#include "Platform/Services/Settings.h"
#include "VantoroKit/MenuBar/MenuBarPrefs.h"
#include "tests/CommaLocale.h"
#include "tests/TestEnv.h"

TEST(MenuBarShows, FreeTextFollowsTheThresholds) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0.0 GB"},
      {9'960'000'000, "10.0 GB"},  // one decimal below 10 GB, even when it rounds up to 10
      {10'000'000'000, "10 GB"},
      {245'700'000'000, "245 GB"},  // whole gigabytes: the fraction is cut, not rounded
      {999'999'999'999, "999 GB"},
      {1'000'000'000'000, "1.0 TB"},
      {2'468'000'000'000, "2.5 TB"},
      {-5, "0.0 GB"},
      {-20'000'000'000, "0.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MenuBarShows::freeText(bytes), text) << bytes;
}

TEST(MenuBarShows, FreeTextKeepsTheFullStopUnderADecimalCommaLocale) {
  testenv::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine";
  EXPECT_EQ(MenuBarShows::freeText(2'468'000'000'000), "2.5 TB");
  EXPECT_EQ(MenuBarShows::freeText(9'960'000'000), "10.0 GB");
}

TEST(MenuBarShows, PercentRoundsHalvesAwayFromZero) {
  const std::pair<double, const char*> cases[] = {
      {0.125, "13%"}, {0.994, "99%"}, {0.995, "100%"}, {0, "0%"}, {1, "100%"}, {0.004, "0%"}, {0.005, "1%"},
  };
  for (const auto& [fraction, text] : cases) EXPECT_EQ(percentText(fraction), text) << fraction;
}

TEST(MenuBarShows, RawValuesMatchExactly) {
  for (const MenuBarShows& c : MenuBarShows::allCases) EXPECT_EQ(MenuBarShows::fromRawValue(c.rawValue()), c);
  EXPECT_EQ(MenuBarShows::fromRawValue("free"), MenuBarShows{MenuBarShows::free});
  EXPECT_EQ(MenuBarShows::fromRawValue("Free"), std::nullopt);
  EXPECT_EQ(MenuBarShows::fromRawValue("CPU"), std::nullopt);
  EXPECT_EQ(MenuBarShows::fromRawValue(""), std::nullopt);
  EXPECT_EQ(MenuBarShows::allCases[0].title(), "Icon only");
  EXPECT_EQ(MenuBarShows::allCases[1].title(), "Free space");
  EXPECT_EQ(MenuBarShows::allCases[2].title(), "CPU usage");
}

TEST(MenuBarPrefs, IsShownOnlyForAStoredTrue) {
  testenv::TempHome home;
  Settings& defaults = Settings::standard();
  EXPECT_FALSE(MenuBarPrefs::isShown(defaults));  // absent
  defaults.set(MenuBarPrefs::key, false);
  EXPECT_FALSE(MenuBarPrefs::isShown(defaults));
  defaults.set(MenuBarPrefs::key, true);
  EXPECT_TRUE(MenuBarPrefs::isShown(defaults));
  for (const char* text : {"YES", "true", "1"}) {
    defaults.set(MenuBarPrefs::key, text);
    EXPECT_FALSE(MenuBarPrefs::isShown(defaults)) << text;
  }
  defaults.set(MenuBarPrefs::key, int64_t{1});
  EXPECT_FALSE(MenuBarPrefs::isShown(defaults));
}
