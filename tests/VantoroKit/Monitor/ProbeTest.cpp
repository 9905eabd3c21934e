#include "VantoroKit/Monitor/Probe.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/System/KernelStats.h"
#include "PlimsekKit/Shell.h"
#include "tests/CommaLocale.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"

namespace {

const std::string kFixtures = VANTORO_FIXTURES "/Monitor/";

TEST(Probe, CoreTicksFromFixture) {
  auto ticks = Probe::coreTicks(kFixtures + "laptop");
  ASSERT_EQ(ticks.size(), 12u);  // the aggregate "cpu" line is not a processor
  // cpu0: user 700000 + nice 100 + system 300000 + irq 0 + softirq 2000 + steal 0; idle 5100000 + iowait 4000.
  EXPECT_EQ(ticks[0].busy, 1002100u);
  EXPECT_EQ(ticks[0].idle, 5104000u);
  EXPECT_EQ(ticks[11].busy, 700000u + 13574 + 111 + 300000 + 8547 + 2011);
  EXPECT_TRUE(Probe::coreTicks(kFixtures + "missing").empty());
}

TEST(Probe, MemoryFromFixtures) {
  auto m = Probe::memory(kFixtures + "laptop");
  EXPECT_EQ(m.total, 16106216LL * 1024);
  EXPECT_EQ(m.used, (16106216LL - 4120448) * 1024);
  EXPECT_EQ(m.compressed, 262144LL * 1024);
  EXPECT_EQ(m.swap, (8388604LL - 6291452) * 1024);
  EXPECT_EQ(m.pressure, MemoryPressure::warning);  // some avg10 12.5 > 10, full 1.2 below 5

  // No MemAvailable (an old kernel) and no pressure file: free memory and normal pressure.
  auto old = Probe::memory(kFixtures + "arm-desktop");
  EXPECT_EQ(old.used, 5000000LL * 1024);
  EXPECT_EQ(old.swap, 0);
  EXPECT_EQ(old.pressure, MemoryPressure::normal);

  auto none = Probe::memory(kFixtures + "missing");
  EXPECT_EQ(none.total, 0);
  EXPECT_EQ(none.used, 0);

  // Kilobytes whose bytes pass int64_t are read as the most it holds, never as a negative.
  testenv::TempDir huge;
  testenv::writeFile(huge / "proc/meminfo", "MemTotal: 9223372036854775807 kB\nMemAvailable: 1 kB\n");
  const KernelStats::MemoryFigures figures = KernelStats::memory(huge.path());
  EXPECT_TRUE(figures.valid);
  EXPECT_EQ(figures.total, INT64_MAX);
  EXPECT_EQ(figures.available, 1024);
}

TEST(Probe, MemoryPressureLevels) {
  EXPECT_EQ(memoryPressureFrom(1), MemoryPressure::normal);
  EXPECT_EQ(memoryPressureFrom(2), MemoryPressure::warning);
  EXPECT_EQ(memoryPressureFrom(4), MemoryPressure::critical);
  EXPECT_EQ(memoryPressureFrom(3), std::nullopt);
  EXPECT_EQ(memoryPressureFrom(0), std::nullopt);
}

TEST(Probe, MemoryPressureDecimalsReadTheSameInACommaLocale) {
  testenv::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  struct Case {
    const char* text;
    MemoryPressure want;
  } cases[] = {
      {"some avg10=10.50 avg60=1.00 avg300=0.50 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
       MemoryPressure::warning},
      {"some avg10=10.50 avg60=1.00 avg300=0.50 total=1\nfull avg10=5.25 avg60=0.00 avg300=0.00 total=0\n",
       MemoryPressure::critical},
  };
  for (const auto& c : cases) {
    testenv::TempDir root;
    testenv::writeFile(root / "proc/pressure/memory", c.text);
    EXPECT_EQ(Probe::memory(root.path()).pressure, c.want) << c.text;
  }
}

TEST(Probe, NetworkSkipsLoopbackDownTunnelsAndBridges) {
  auto net = Probe::network(kFixtures + "laptop");
  MonitorMath::Counters want{{"wlp0s20f3", {4294967000ull, 812345678ull}}};
  EXPECT_EQ(net, want);
  auto arm = Probe::network(kFixtures + "arm-desktop");
  EXPECT_EQ(arm, (MonitorMath::Counters{{"end0", {500, 600}}}));
}

TEST(Probe, DiskIOCountsHardwareWholeDisksOnly) {
  auto io = Probe::diskIO(kFixtures + "laptop");
  MonitorMath::Counters want{{"nvme0n1", {40960000ull * 512, 81920000ull * 512}},
                             {"sda", {600000ull * 512, 2000ull * 512}}};
  EXPECT_EQ(io, want);
}

TEST(Probe, GraphicsLoadIsTheBusiestCard) {
  EXPECT_DOUBLE_EQ(Probe::gpu(kFixtures + "laptop").value_or(-1), 0.37);
  EXPECT_FALSE(Probe::gpu(kFixtures + "arm-desktop").has_value());
}

TEST(Probe, BatteryReadings) {
  auto laptop = Probe::battery(kFixtures + "laptop");
  ASSERT_TRUE(laptop.has_value());  // the mouse's battery is not the machine's
  EXPECT_EQ(laptop->percent, 81);
  EXPECT_FALSE(laptop->charging);
  EXPECT_FALSE(laptop->plugged);
  EXPECT_EQ(laptop->cycles, 312);
  EXPECT_NEAR(laptop->health.value_or(0), 45120000.0 / 57000000.0, 1e-12);

  // Charge counters only, more than the design capacity, an empty bay before it.
  auto charging = Probe::battery(kFixtures + "charging");
  ASSERT_TRUE(charging.has_value());
  EXPECT_EQ(charging->percent, 2310000 * 100 / 4620000);
  EXPECT_TRUE(charging->charging);
  EXPECT_TRUE(charging->plugged);
  EXPECT_EQ(charging->health, 1.0);

  EXPECT_FALSE(Probe::battery(kFixtures + "arm-desktop").has_value());
}

TEST(Probe, EfficiencyCores) {
  EXPECT_EQ(Probe::efficiencyCores(kFixtures + "laptop"), (std::set<int>{8, 9, 10, 11}));
  EXPECT_EQ(Probe::efficiencyCores(kFixtures + "arm-desktop"), (std::set<int>{0, 1, 2, 3}));
  EXPECT_TRUE(Probe::efficiencyCores(kFixtures + "charging").empty());
}

TEST(Probe, ThermalStateFromTripPoints) {
  EXPECT_EQ(Probe::thermalState(kFixtures + "laptop"), ThermalState::fair);          // 68 °C, throttles at 75
  EXPECT_EQ(Probe::thermalState(kFixtures + "arm-desktop"), ThermalState::serious);  // past its passive trip
  EXPECT_EQ(Probe::thermalState(kFixtures + "missing"), ThermalState::nominal);
}

// Nominal from no zone at all is no reading: only a zone's temperature makes one.
TEST(Probe, ThermalReadableOnlyWithAZoneTemperature) {
  EXPECT_TRUE(Probe::thermalReadable(kFixtures + "laptop"));
  EXPECT_TRUE(Probe::thermalReadable(kFixtures + "arm-desktop"));
  EXPECT_FALSE(Probe::thermalReadable(kFixtures + "missing"));

  testenv::TempDir root;
  std::filesystem::create_directories(root / "sys/class/thermal");
  EXPECT_FALSE(Probe::thermalReadable(root.path())) << "an empty thermal class, no hwmon";
  testenv::writeFile(root / "sys/class/thermal/cooling_device0/type", "Processor\n");
  testenv::writeFile(root / "sys/class/thermal/thermal_zone0/type", "acpitz\n");
  EXPECT_FALSE(Probe::thermalReadable(root.path())) << "a zone whose temperature can't be read";
  EXPECT_EQ(Probe::thermalState(root.path()), ThermalState::nominal);
  testenv::writeFile(root / "sys/class/thermal/thermal_zone0/temp", "41000\n");
  EXPECT_TRUE(Probe::thermalReadable(root.path()));
}

TEST(KernelStats, CpuListsAndOtherFigures) {
  struct Case {
    const char* text;
    std::set<int> want;
  } cases[] = {{"0-3,8,10-11\n", {0, 1, 2, 3, 8, 10, 11}}, {"5", {5}}, {"", {}}, {"3-1", {}}, {"x", {}}};
  for (const auto& c : cases) EXPECT_EQ(KernelStats::parseCpuList(c.text), c.want) << c.text;
  EXPECT_EQ(KernelStats::bootTime(kFixtures + "laptop"), 1761812345);
  EXPECT_FALSE(KernelStats::lowPowerProfile(kFixtures + "laptop"));
  EXPECT_TRUE(KernelStats::lowPowerProfile(kFixtures + "arm-desktop"));
}

TEST(ProbeLive, MemoryTotalEqualsFree) {
  std::string out = Shell::run("/usr/bin/free", {"-b"}, false, 10);
  std::istringstream in(out);
  std::string line;
  int64_t total = -1;
  while (std::getline(in, line)) {
    if (line.rfind("Mem:", 0) == 0) std::istringstream(line.substr(4)) >> total;
  }
  ASSERT_GT(total, 0) << out;
  EXPECT_EQ(Probe::memory().total, total);
}

TEST(ProbeLive, UsageStaysWithinZeroAndOne) {
  auto before = Probe::coreTicks();
  ASSERT_FALSE(before.empty());
  // Every core's counters moved on: each share has a span to be taken over.
  std::vector<MonitorMath::Ticks> after;
  ASSERT_TRUE(testenv::pollUntil([&] {
    after = Probe::coreTicks();
    if (after.size() != before.size()) return true;
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i].busy + after[i].idle == before[i].busy + before[i].idle) return false;
    return true;
  }));
  ASSERT_EQ(after.size(), before.size());
  double all = MonitorMath::usage(before, after);
  EXPECT_GE(all, 0.0);
  EXPECT_LE(all, 1.0);
  for (size_t i = 0; i < after.size(); ++i) {
    double one = MonitorMath::usage(before, after, std::vector<int>{int(i)});
    EXPECT_GE(one, 0.0);
    EXPECT_LE(one, 1.0);
  }
}

}  // namespace
