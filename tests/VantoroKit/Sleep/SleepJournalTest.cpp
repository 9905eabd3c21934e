#include "VantoroKit/Sleep/SleepJournal.h"

#include <gtest/gtest.h>

#include "tests/TestEnv.h"

namespace {

const std::string kFixtures = VANTORO_FIXTURES;

// The fixture's times (UTC).
constexpr double kNightStart = 1761777667;  // 2025-10-29 22:41:07, suspend
constexpr double kTimedWake = 1761784867;   // 00:41:07, on to hibernation
constexpr double kUserWake = 1761808360;    // 07:12:40

std::vector<Journal::Entry> journal() {
  return Journal::parseExport(testenv::readFile(kFixtures + "/Sleep/journal-export.txt"));
}

SleepLog::AppName noApps() {
  return [](const std::string&) { return std::optional<std::string>(); };
}

TEST(SleepJournal, ANightOfSuspendThenHibernate) {
  auto events = SleepJournal::events(journal(), ChargeHistory::read(kFixtures + "/Sleep/upower"));
  // systemd-sleep's entries only: the kernel's are passed over while those are there.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[2].kind, "Sleep");
  EXPECT_EQ(events[2].text, "Entering Sleep state due to 'suspend-then-hibernate' Using Batt (Charge:82%)");
  EXPECT_EQ(events[3].date, kTimedWake);
  EXPECT_FALSE(SleepLog::userWake(events[3].text));
  EXPECT_TRUE(SleepLog::userWake(events[5].text));

  // The noon nap is too short; the night runs through the timed wake to the user's.
  auto night = SleepLog::lastSleep(events, 3600, noApps());
  ASSERT_TRUE(night);
  EXPECT_EQ(night->start, kNightStart);
  EXPECT_EQ(night->end, kUserWake);
  EXPECT_TRUE(night->onBattery);
  EXPECT_EQ(night->chargeStart, 82);
  EXPECT_EQ(night->chargeEnd, 75);         // the daemon's first sample after the wake
  EXPECT_EQ(night->pluggedIn, kUserWake);  // which found the charger connected
  EXPECT_TRUE(night->wakes.empty());

  // Without a charge history the levels are unknown, and the page says "Plugged in".
  auto bare = SleepLog::lastSleep(SleepJournal::events(journal(), {}), 3600, noApps());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->start, kNightStart);
  EXPECT_FALSE(bare->onBattery);
  EXPECT_FALSE(bare->chargeStart);
  EXPECT_FALSE(bare->pluggedIn);
}

TEST(SleepJournal, KernelEntriesWhenSystemdSleepLeftNone) {
  auto entries = Journal::parseExport(
      "__REALTIME_TIMESTAMP=1000000000\n_TRANSPORT=kernel\nMESSAGE=PM: suspend entry (s2idle)\n\n"
      "__REALTIME_TIMESTAMP=9000000000\n_TRANSPORT=kernel\nMESSAGE=PM: suspend exit\n\n"
      "__REALTIME_TIMESTAMP=9100000000\n_TRANSPORT=journal\nMESSAGE=PM: suspend entry (deep)\n\n"  // not the kernel's
      "__REALTIME_TIMESTAMP=20000000000\n_TRANSPORT=kernel\nMESSAGE=PM: hibernation: hibernation entry\n\n"
      "__REALTIME_TIMESTAMP=30000000000\n_TRANSPORT=kernel\nMESSAGE=PM: hibernation: hibernation exit\n\n");
  auto events = SleepJournal::events(entries, {{0, 40, "discharging"}, {19000, 35, "discharging"}});
  ASSERT_EQ(events.size(), 4u);
  auto night = SleepLog::lastSleep(events, 3600, noApps());
  ASSERT_TRUE(night);
  EXPECT_EQ(night->start, 20000);
  EXPECT_EQ(night->end, 30000);
  EXPECT_TRUE(night->onBattery);
  EXPECT_EQ(night->chargeStart, 35);
  EXPECT_EQ(night->chargeEnd, 35);  // no sample after the wake: the last one holds
}

TEST(SleepJournal, LocksHeldSinceTheLaterOfTheirStartAndTheLastWake) {
  using I = SleepInhibitors::Inhibitor;
  const double now = kUserWake + 3 * 3600;
  std::vector<I> locks{
      {"sleep", "Backup Tool", "", "block", 1000, 10, kUserWake - 7200},          // counted from the wake
      {"idle", "Video Player", "", "block", 1000, 11, kUserWake + 3600},          // from its start
      {"shutdown:sleep", "", "", "block", 0, 12, kUserWake + 7200},               // no name of its own
      {"sleep", "NetworkManager", "", "delay", 0, 13, kUserWake - 7200},          // only delays sleep
      {"handle-lid-switch", "Desktop", "", "block", 1000, 14, kUserWake - 7200},  // not a sleep lock
      {"sleeping", "Odd", "", "block", 1000, 15, kUserWake - 7200},               // whole words only
      {"sleep", "Gone", "", "block", 1000, 16, std::nullopt},                     // its holder has ended
  };
  auto events = SleepJournal::events(journal(), {});
  auto held = SleepJournal::held(locks, events, now);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].name, "Backup Tool");
  EXPECT_EQ(held[0].start, kUserWake);
  EXPECT_EQ(held[1].start, kUserWake + 3600);
  EXPECT_EQ(held[2].name, "Process 12");

  // Beside the log's own lines; the period starts no earlier than `since`.
  auto holders = SleepLog::keptAwake(events, now - 9000, 300, held);
  ASSERT_EQ(holders.size(), 3u);
  EXPECT_EQ(holders[0], (SleepLog::Holder{"Backup Tool", 9000, false}));
  EXPECT_EQ(holders[1], (SleepLog::Holder{"Video Player", 7200, false}));
  EXPECT_EQ(holders[2], (SleepLog::Holder{"Process 12", 3600, false}));
}

}  // namespace
