/*
 * Keeps one battery reading per calendar day in a JSON file, which these tests exercise on real
 * files in temporary folders. record() files a reading under the start of its day, load() returns
 * the points oldest first, and due() tells whether a new day has begun since the last point. The
 * tests also read the file as text, since a point that loads well may still be written in the
 * wrong form. The last test lets two processes record into one file at the same time.
 */
#include "VantoroKit/Health/HealthHistory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/TestEnv.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kDay = 86400;
// This is a midnight in UTC, so with a zero offset any addition below kDay stays on the same day.
constexpr int64_t kOct30 = 1761782400;  // 2025-10-30T00:00:00Z

// Health has no default, so each test states it; std::nullopt stands for a value the battery did
// not report.
BatteryDetails reading(std::optional<double> health, std::optional<int64_t> cycles = 100,
                       std::optional<int64_t> full = 4000) {
  BatteryDetails b;
  b.health = health;
  b.cycles = cycles;
  b.fullCapacity = full;
  return b;
}

TEST(HealthHistory, FirstRecordCreatesTheFile) {
  testenv::TempHome home;
  HealthHistory history;
  EXPECT_EQ(history.file(), home / ".local/share/Vantoro/health-history.json");
  EXPECT_TRUE(history.load().empty());
  // Without any point a reading is due at once.
  EXPECT_TRUE(history.due(kOct30 + 3600, Calendar::fixedOffset(0)));
  history.record(reading(0.91), kOct30 + 3600, Calendar::fixedOffset(0));
  EXPECT_EQ(testenv::readFile(history.file()),
            R"([{"cycles":100,"day":"2025-10-30T00:00:00Z","fullCapacity":4000,"health":0.91}])");
  // One hour after the first reading it is still the same day. The file above shows why this
  // works: it holds the start of the day, not the 01:00 of the reading.
  EXPECT_FALSE(history.due(kOct30 + 7200, Calendar::fixedOffset(0)));
}

TEST(HealthHistory, OnePointPerDayWithTheLastReading) {
  testenv::TempDir dir;
  HealthHistory history(dir / "h.json");
  auto utc = Calendar::fixedOffset(0);
  history.record(reading(0.90, 10), kOct30 + 100, utc);
  // Same day as the line before, so this reading replaces 0.90 and 10 cycles instead of adding a
  // point.
  history.record(reading(0.89, 11), kOct30 + 5000, utc);
  // Recorded last but dated earlier, so it has to be sorted in before the existing point.
  history.record(reading(std::nullopt, 12, std::nullopt), kOct30 - kDay + 10, utc);  // yesterday, no health
  auto points = history.load();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], (HealthPoint{kOct30 - kDay, std::nullopt, 12, std::nullopt}));
  EXPECT_EQ(points[1], (HealthPoint{kOct30, 0.89, 11, 4000}));
  // A missing value leaves its key out of the file instead of writing null.
  EXPECT_EQ(testenv::readFile(dir / "h.json").find("\"health\":null"), std::string::npos);
}

TEST(HealthHistory, DaysAreInstantsOfTheCalendarUsed) {
  testenv::TempDir dir;
  HealthHistory history(dir / "h.json");
  // Local midnight at UTC+2 is 22:00 of the day before in UTC.
  history.record(reading(0.8), kOct30 + 3600, Calendar::fixedOffset(2 * 3600));
  // The same instant, but its day starts two hours later in this calendar. Points are matched by
  // the instant their day starts, so 0.7 is added beside 0.8 and does not replace it.
  history.record(reading(0.7), kOct30 + 3600, Calendar::fixedOffset(0));
  auto points = history.load();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].day, kOct30 - 2 * 3600);
  EXPECT_EQ(points[1].day, kOct30);
  EXPECT_NE(testenv::readFile(dir / "h.json").find("\"2025-10-29T22:00:00Z\""), std::string::npos);
}

TEST(HealthHistory, DueFollowsTheCalendarDay) {
  testenv::TempDir dir;
  HealthHistory history(dir / "h.json");
  auto utc = Calendar::fixedOffset(0);
  history.record(reading(0.9), kOct30 + 2 * kDay, utc);  // the clock was ahead then
  // The last point lies on November 1. A clock set back to October 30 is not due, and nothing is
  // until November 2 begins.
  struct Case {
    int64_t now;
    bool due;
  } cases[] = {
      {kOct30 + 10, false},            // before the last point's day
      {kOct30 + 2 * kDay + 5, false},  // on its day
      {kOct30 + 3 * kDay, true},       // the following day begins
  };
  for (const auto& c : cases) EXPECT_EQ(history.due(c.now, utc), c.due) << c.now;
}

TEST(HealthHistory, MalformedFilesLoadEmptyAndAreSetAsideOnce) {
  testenv::TempDir dir;
  std::string file = dir / "h.json";
  HealthHistory history(file);
  // Each text has a single flaw: a day not in the exact UTC form or out of range, no day, a value
  // of the wrong type, an object in place of the list, or a text cut short.
  struct Case {
    const char* text;
  } cases[] = {
      {R"([{"day":"2025-10-30T00:00:00.5Z","health":0.9}])"},  // fractional seconds
      {R"([{"day":"2025-10-30 00:00:00"}])"},
      {R"([{"day":"2025-00-30T00:00:00Z"}])"},  // month 0
      {R"([{"day":"2025-10-30T00:00:60Z"}])"},
      {R"([{"health":0.9}])"},
      {R"([{"day":"2025-10-30T00:00:00Z","health":"high"}])"},
      {R"({"day":"2025-10-30T00:00:00Z"})"},
      {"[{"},
      {R"([{"day":"2025-10-30T00:00:00Z","cycles":-1}])"},  // a count is never negative
  };
  for (const auto& c : cases) {
    testenv::writeFile(file, c.text);
    EXPECT_TRUE(history.load().empty()) << c.text;
    EXPECT_EQ(testenv::readFile(file), c.text);  // loading never changes the file
  }
  // Null and unknown keys are fine.
  testenv::writeFile(file, R"([{"day":"2025-10-30T00:00:00Z","health":null,"extra":1,"cycles":7}])");
  ASSERT_EQ(history.load().size(), 1u);
  EXPECT_EQ(history.load()[0].cycles, 7);

  // Unlike load(), record() has to write, so it first moves the unreadable file aside under a
  // ".corrupt-" name and then starts a new one.
  testenv::writeFile(file, "first garbage");
  history.record(reading(0.9), kOct30, Calendar::fixedOffset(0));
  // Overwrites the good file of the first record. Both records carry the same time, yet the second
  // copy must not replace the first.
  testenv::writeFile(file, "second garbage");
  history.record(reading(0.8), kOct30, Calendar::fixedOffset(0));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().find(".corrupt-") != std::string::npos)
      kept.push_back(testenv::readFile(e.path()));
  // A directory is listed in no fixed order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first garbage", "second garbage"}));
  // Only the second record's point is left, because the first one went when the file was
  // overwritten.
  ASSERT_EQ(history.load().size(), 1u);
  EXPECT_EQ(history.load()[0].health, 0.8);
}

// Whatever a file holds that loads, a record writes it back so that it loads
// the same: year 0 was written as "0-01-01", counts above 2^63 as negative.
TEST(HealthHistory, DaysAndCycleCountsOfALoadedFileSurviveARecord) {
  testenv::TempDir dir;
  HealthHistory history(dir / "h.json");
  testenv::writeFile(history.file(), R"([{"day":"0000-01-01T00:00:00Z","cycles":18446744073709551615},)"
                                     R"({"day":"0999-03-04T00:00:00Z","cycles":9223372036854775808}])");
  const auto before = history.load();
  ASSERT_EQ(before.size(), 2u);
  history.record(reading(0.9), kOct30, Calendar::fixedOffset(0));
  const auto after = history.load();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  // Comparing before with after would miss a value misread the same way twice, so the counts are
  // also checked against the file's numbers, 2^64 - 1 and 2^63. Neither fits a signed 64-bit
  // integer.
  EXPECT_EQ(after[0].cycles, UINT64_MAX);
  EXPECT_EQ(after[1].cycles, uint64_t{1} << 63);
  EXPECT_NE(testenv::readFile(history.file()).find("\"day\":\"0000-01-01T00:00:00Z\""), std::string::npos);
}

TEST(HealthHistory, TwoProcessesRecordingLoseNoDay) {
  testenv::TempDir dir;
  std::string file = dir / "h.json";
  auto utc = Calendar::fixedOffset(0);
  constexpr int kDays = 40;
  // The child records the odd days and the parent the even ones, so they never share a day. If one
  // process wrote back a list read before the other's change, a day would be missing from the 80.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HealthHistory other(file);
    for (int i = 0; i < kDays; ++i) other.record(reading(0.5), kOct30 + (2 * i + 1) * kDay, utc);
    // Leaves without running exit handlers or returning into the test runner, which would
    // otherwise go on in both processes.
    _exit(0);
  }
  HealthHistory mine(file);
  for (int i = 0; i < kDays; ++i) mine.record(reading(0.6), kOct30 + 2 * i * kDay, utc);
  int status = 0;
  // The child must be done before the file is loaded, or its last days could be missing.
  waitpid(child, &status, 0);
  auto points = mine.load();
  ASSERT_EQ(points.size(), size_t(2 * kDays));
  // Steps of exactly one day show that the two halves interleave in order, without gaps or
  // duplicates.
  for (size_t i = 1; i < points.size(); ++i) EXPECT_EQ(points[i].day - points[i - 1].day, kDay);
}

}  // namespace
