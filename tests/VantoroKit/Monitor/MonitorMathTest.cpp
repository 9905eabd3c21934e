#include "VantoroKit/Monitor/MonitorMath.h"

#include <gtest/gtest.h>

#include "VantoroKit/Monitor/BusyAlarm.h"
#include "VantoroKit/Monitor/ProcessSampler.h"

namespace {

using MonitorMath::Ticks;

TEST(MonitorMath, UsageAcrossWrapAndEdgeCases) {
  std::vector<Ticks> before{{0xFFFFFF00u, 100}, {10, 10}};
  std::vector<Ticks> after{{0x00000100u, 612}, {10, 10}};  // core 0 wrapped: 512 busy, 512 idle
  EXPECT_DOUBLE_EQ(MonitorMath::usage(before, after), 0.5);
  EXPECT_DOUBLE_EQ(MonitorMath::usage(before, after, std::vector<int>{1}), 0.0);  // no tick passed
  EXPECT_DOUBLE_EQ(MonitorMath::usage(before, before), 0.0);
  EXPECT_DOUBLE_EQ(MonitorMath::usage(before, after, std::vector<int>{}), 0.0);
  EXPECT_DOUBLE_EQ(MonitorMath::usage(before, after, std::vector<int>{0, 7}), 0.5);  // 7 is beyond both
  EXPECT_DOUBLE_EQ(MonitorMath::usage({}, after), 0.0);
}

TEST(MonitorMath, DeltaWrapsOrClamps) {
  MonitorMath::Counters before{{"en0", {0xFFFFFFF0ull, 100}}, {"gone", {5, 5}}};
  MonitorMath::Counters after{{"en0", {0x10ull, 150}}, {"new", {1000, 1000}}};
  EXPECT_EQ(MonitorMath::delta(before, after, true), (std::pair<uint64_t, uint64_t>{0x20, 50}));
  // A disk counter that went down (a driver reset) adds nothing.
  MonitorMath::Counters disk0{{"nvme0n1", {5000, 100}}};
  MonitorMath::Counters disk1{{"nvme0n1", {10, 400}}};
  EXPECT_EQ(MonitorMath::delta(disk0, disk1, false), (std::pair<uint64_t, uint64_t>{0, 300}));
}

TEST(BusyAlarm, FiresOncePerBusySpell) {
  BusyAlarm alarm;
  int fired = 0;
  for (int i = 0; i < 149; ++i) fired += alarm.tick(true, 0.95);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(alarm.tick(true, 0.95));  // the 150th busy tick
  for (int i = 0; i < 400; ++i) fired += alarm.tick(true, 1.0);
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(alarm.tick(true, 0.9));  // exactly 0.9 is calm: re-armed
  EXPECT_TRUE(alarm.armed);
  EXPECT_EQ(alarm.busyTicks, 0);
  for (int i = 0; i < 150; ++i) fired += alarm.tick(true, 0.91);
  EXPECT_EQ(fired, 1);
}

TEST(BusyAlarm, SettingOffResetsCountButKeepsItDisarmed) {
  BusyAlarm alarm;
  for (int i = 0; i < 150; ++i) alarm.tick(true, 1.0);
  EXPECT_FALSE(alarm.armed);
  alarm.tick(false, 0.1);
  EXPECT_EQ(alarm.busyTicks, 0);
  EXPECT_FALSE(alarm.armed);  // only a calm tick with the setting on re-arms it
  int fired = 0;
  for (int i = 0; i < 200; ++i) fired += alarm.tick(true, 1.0);
  EXPECT_EQ(fired, 0);
  alarm.tick(true, 0.2);
  EXPECT_TRUE(alarm.armed);
}

TEST(BusyAlarm, BodyNamesTheBusiestProcess) {
  std::vector<ProcessUsage> rows{{1, "a", 10}, {2, "b", 80}, {3, "c", 80}};
  auto top = BusyAlarm::busiest(rows);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->pid, 2);  // the first of equal rows
  EXPECT_EQ(BusyAlarm::body(top), "b is using the most processor time. Quit it if you're not using it.");
  EXPECT_EQ(BusyAlarm::body(BusyAlarm::busiest({})), "Open Vantoro's menu to see what's using it.");
}

TEST(ProcessSampler, TopKeepsSampledOrderForEqualValues) {
  std::vector<ProcessUsage> rows{
      {1, "a", 5, 100}, {2, "b", 9, 300}, {3, "c", 1, 300}, {4, "d", 7, 300}, {5, "e", 3, 50}};
  auto byMemory = topProcesses(rows, true, 3);
  ASSERT_EQ(byMemory.size(), 3u);
  EXPECT_EQ(byMemory[0].pid, 2);
  EXPECT_EQ(byMemory[1].pid, 3);
  EXPECT_EQ(byMemory[2].pid, 4);
  auto byCpu = topProcesses(rows, false, 10);
  EXPECT_EQ(byCpu.size(), 5u);
  EXPECT_EQ(byCpu[0].pid, 2);
  EXPECT_EQ(byCpu[4].pid, 3);
}

TEST(ProcessSampler, DisplayNameContinuesCutShortNames) {
  struct Case {
    const char* shortName;
    const char* path;
    const char* want;
  } cases[] = {
      {"gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server", "gnome-shell-calendar-server"},
      {"gnome-shell-cal", "/usr/bin/other-program-name", "gnome-shell-cal"},
      {"bash", "/usr/bin/bash-static", "bash"},  // not cut: short names stand
      {"exactly15charss", "/opt/exactly15charss", "exactly15charss"},
      {"sshd: root@pts/", "sshd: root@pts/0", "sshd: root@pts/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessSampler::displayName(c.shortName, c.path), c.want) << c.path;
}

}  // namespace
