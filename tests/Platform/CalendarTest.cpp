#include "Platform/Text/Calendar.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/TestEnv.h"

namespace {

// Seconds since 1970 of a UTC date and time.
double utc(const char* text) { return double(*Calendar::utc(text)); }

}  // namespace

TEST(Calendar, AddingAMonthClampsToTheEndOfTheMonth) {
  testenv::TimeZone zone("Europe/Berlin");
  struct Case {
    const char* from;  // local time
    int months;
    const char* to;  // local time
  } cases[] = {
      {"2025-01-31 10:00:00", 1, "2025-02-28 10:00:00"},  // mktime alone gives 3 March
      {"2024-01-31 10:00:00", 1, "2024-02-29 10:00:00"},  // leap year
      {"2025-03-31 23:30:00", 1, "2025-04-30 23:30:00"},
      {"2025-12-31 08:00:00", 1, "2026-01-31 08:00:00"},  // into the next year
      {"2024-03-31 12:00:00", -1, "2024-02-29 12:00:00"},
      {"2025-01-15 09:00:00", 12, "2026-01-15 09:00:00"},
  };
  for (const Case& c : cases) {
    auto got = Calendar::current().adding(Calendar::Unit::month, c.months, double(*Calendar::local(c.from)));
    ASSERT_TRUE(got) << c.from;
    EXPECT_EQ(*got, double(*Calendar::local(c.to))) << c.from << " + " << c.months;
  }
}

TEST(Calendar, DaysAndWeeksKeepTheWallClockAcrossDaylightSaving) {
  testenv::TimeZone zone("Europe/Berlin");
  const Calendar cal = Calendar::current();
  // Summer time starts on 30 March 2025 (the day lasts 23 hours) and ends on 26 October (25 hours).
  EXPECT_EQ(*cal.adding(Calendar::Unit::day, 1, utc("2025-03-29 09:00:00")), utc("2025-03-30 08:00:00"));
  EXPECT_EQ(*cal.adding(Calendar::Unit::week, 1, utc("2025-03-26 09:00:00")), utc("2025-04-02 08:00:00"));
  EXPECT_EQ(*cal.adding(Calendar::Unit::week, 1, utc("2025-10-22 08:00:00")), utc("2025-10-29 09:00:00"));
  EXPECT_EQ(*cal.adding(Calendar::Unit::day, -1, utc("2025-03-30 08:00:00")), utc("2025-03-29 09:00:00"));
  // The fraction of a second stays.
  EXPECT_DOUBLE_EQ(*cal.adding(Calendar::Unit::day, 1, utc("2025-06-01 12:00:00") + 0.25),
                   utc("2025-06-02 12:00:00") + 0.25);
}

TEST(Calendar, FixedOffsetAddsInItsOwnZone) {
  // 31 January 23:30 at UTC+2 is 21:30 UTC; a month later it is 28 February 23:30 there.
  const Calendar cal = Calendar::fixedOffset(2 * 3600);
  EXPECT_EQ(*cal.adding(Calendar::Unit::month, 1, utc("2025-01-31 21:30:00")), utc("2025-02-28 21:30:00"));
  EXPECT_EQ(*cal.adding(Calendar::Unit::week, 2, utc("2025-01-31 21:30:00")), utc("2025-02-14 21:30:00"));
}

TEST(Calendar, AddingToWhatIsNoDateGivesNothing) {
  for (double t : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300})
    EXPECT_FALSE(Calendar::current().adding(Calendar::Unit::month, 1, t));
}

TEST(Calendar, LocalTextFollowsTheZone) {
  testenv::TimeZone zone("Europe/Berlin");
  EXPECT_EQ(Calendar::local("2025-01-15T10:00:00"), Calendar::utc("2025-01-15 09:00:00"));
  EXPECT_EQ(Calendar::local("2025-07-15T10:00:00"), Calendar::utc("2025-07-15 08:00:00"));
  for (const char* bad : {"2025-13-01T00:00:00", "2025-01-01T24:00:00", "2025-01-01", "", "2025-01-01T00:00:00Z"})
    EXPECT_FALSE(Calendar::local(bad)) << bad;
}
