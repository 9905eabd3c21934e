// Which of the agent's jobs are due, from settings in a private home and a
// fixed clock, and which alarm latches a pass clears first.
#include "VantoroKit/Agent/AgentJobs.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Services/Settings.h"
#include "VantoroKit/AutoClean/AutoCleaner.h"
#include "VantoroKit/Updates/Updates.h"
#include "tests/TestEnv.h"

namespace {

using J = AgentJob;
constexpr double kDay = 86400;
// Monday 2 March 2026, 12:00 UTC; the calendar is UTC with weeks from Monday.
constexpr double kNow = 1772452800;
const Calendar kUTC = Calendar::withWeeks(2, 4, 0);

SettingsDate date(double secondsSince1970) {
  return SettingsDate(
      std::chrono::duration_cast<SettingsDate::duration>(std::chrono::duration<double>(secondsSince1970)));
}

class AgentJobsTest : public testing::Test {
 protected:
  Settings& d() { return Settings::standard(); }
  std::set<AgentJob> due(bool history = false, double now = kNow) { return AgentJobs::due(now, d(), history, kUTC); }
  testenv::TempHome home;
};

TEST_F(AgentJobsTest, EmptySettingsWarnOfDiskLeftoversAndLoginItems) {
  EXPECT_EQ(due(), (std::set<J>{J::lowDisk, J::leftovers, J::loginItems}));
  EXPECT_EQ(due(true), (std::set<J>{J::history, J::lowDisk, J::leftovers, J::loginItems}));
  // Switched off, they are not due; a value that is not a Boolean counts as on.
  d().set("warnLowDisk", false);
  d().set("warnLeftovers", "no");
  d().set("warnLoginItems", int64_t{0});
  EXPECT_EQ(due(), (std::set<J>{J::leftovers, J::loginItems}));
  // The three that default to off, read as plain Booleans.
  d().set("warnBatteryWorn", true);
  d().set("warnDiskHealth", "YES");
  EXPECT_EQ(due(), (std::set<J>{J::leftovers, J::loginItems, J::batteryWorn, J::diskHealth}));
}

TEST_F(AgentJobsTest, ScheduledCleanIsDueOnePeriodAfterTheLastRun) {
  d().set(AutoCleaner::kEnabled, true);
  // Never stamped: not due, however long Auto Clean has been on.
  EXPECT_FALSE(due().count(J::autoClean));
  struct Case {
    const char* frequency;  // nullptr: absent
    double ago;
    bool due;
  };
  const Case cases[] = {
      {"daily", kDay, true},
      {"daily", kDay - 1, false},
      {nullptr, 7 * kDay, true},
      {nullptr, 7 * kDay - 1, false},
      {"Daily", 6 * kDay, false},  // not the word: weekly
      {"Daily", 7 * kDay, true},
      // 2 February plus a month is 2 March.
      {"monthly", 28 * kDay, true},
      {"monthly", 28 * kDay - 1, false},
  };
  for (const Case& c : cases) {
    if (c.frequency)
      d().set(AutoCleaner::kFrequency, c.frequency);
    else
      d().remove(AutoCleaner::kFrequency);
    d().set(AutoCleaner::kLastRun, kNow - c.ago);
    EXPECT_EQ(due().count(J::autoClean) == 1, c.due) << (c.frequency ? c.frequency : "absent") << " " << c.ago;
  }
  d().set(AutoCleaner::kEnabled, false);
  EXPECT_FALSE(due().count(J::autoClean));
}

TEST_F(AgentJobsTest, UpdateCheckIsDueAWeekAfterTheLastOne) {
  d().set(Updates::kLastCheckKey, date(kNow - 604800));
  EXPECT_FALSE(due().count(J::updates));  // the weekly check is off
  d().set("checkUpdatesWeekly", true);
  EXPECT_TRUE(due().count(J::updates));
  d().set(Updates::kLastCheckKey, date(kNow - 604799));
  EXPECT_FALSE(due().count(J::updates));
  d().set(Updates::kLastCheckKey, date(kNow + 604800));  // a clock set back
  EXPECT_FALSE(due().count(J::updates));
  // A number where a date belongs counts as no check yet.
  d().set(Updates::kLastCheckKey, kNow);
  EXPECT_TRUE(due().count(J::updates));
  d().remove(Updates::kLastCheckKey);
  EXPECT_TRUE(due().count(J::updates));
}

TEST_F(AgentJobsTest, LatchesOfAlarmsNotDueAreCleared) {
  EXPECT_EQ(Agent::latchesToClear({J::lowDisk, J::leftovers}),
            (std::vector<std::string>{"agent.alarm.batteryWorn", "agent.alarm.diskHealth"}));
  EXPECT_EQ(Agent::latchesToClear({}),
            (std::vector<std::string>{"agent.alarm.lowDisk", "agent.alarm.batteryWorn", "agent.alarm.diskHealth"}));
  EXPECT_TRUE(Agent::latchesToClear({J::lowDisk, J::batteryWorn, J::diskHealth}).empty());
}

}  // namespace
