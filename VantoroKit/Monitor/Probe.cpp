/*
 * Turns the readings of KernelStats and PowerSupplies into the monitor's own types. Several
 * functions only pass a result on, while memory and battery choose between sources and fill gaps
 * with defaults. The root is handed down unchanged, so one fixture folder can serve them all.
 */
#include "VantoroKit/Monitor/Probe.h"

#include <time.h>

#include <algorithm>

#include "Platform/System/KernelStats.h"
#include "Platform/System/PowerSupplies.h"

std::optional<MemoryPressure> memoryPressureFrom(int raw) {
  switch (raw) {
    case 1:
      return MemoryPressure::normal;
    case 2:
      return MemoryPressure::warning;
    case 4:
      return MemoryPressure::critical;
    default:
      return std::nullopt;
  }
}

namespace Probe {

std::vector<MonitorMath::Ticks> coreTicks(const std::string& root) {
  std::vector<MonitorMath::Ticks> out;
  for (const auto& t : KernelStats::coreTicks(root)) out.push_back({t.busy, t.idle});
  return out;
}

Memory memory(const std::string& root) {
  Memory m;
  auto f = KernelStats::memory(root);
  // Without a valid reading total, used and compressed stay 0; swap and pressure are still taken,
  // as they do not depend on it.
  if (f.valid) {
    m.total = f.total;
    // Available can exceed total in odd readings, and the clamp keeps used from going negative.
    m.used = std::max<int64_t>(0, f.total - f.available);
    m.compressed = f.compressed;
  }
  m.swap = f.swapUsed;
  auto level = KernelStats::memoryPressureLevel(root);
  if (level && *level == 4)
    m.pressure = MemoryPressure::critical;
  else if (level && *level == 2)
    m.pressure = MemoryPressure::warning;
  return m;
}

MonitorMath::Counters network(const std::string& root) { return KernelStats::network(root); }

MonitorMath::Counters diskIO(const std::string& root) { return KernelStats::diskIO(root); }

std::optional<double> gpu(const std::string& root) { return KernelStats::gpuLoad(root); }

std::optional<Battery> battery(const std::string& root) {
  auto r = PowerSupplies::read(root);
  if (!r.battery) return std::nullopt;
  const auto& b = *r.battery;
  Battery out;
  // Percent of the full charge: the kernel's own figure, else now / full.
  int64_t current = 0, max = 100;
  // Each branch takes both figures from one unit, since energy over charge would be no ratio. With
  // max left at 100 the kernel's percentage passes through unchanged, and with no figures at all
  // the result is 0.
  if (b.capacityPercent) {
    current = *b.capacityPercent;
  } else if (b.energyNow && b.energyFull) {
    current = *b.energyNow;
    max = *b.energyFull;
  } else if (b.chargeNow && b.chargeFull) {
    current = *b.chargeNow;
    max = *b.chargeFull;
  }
  // Whole-number division drops the fraction: 41 of 60 gives 4100 / 60 = 68. A max below 1 skips
  // the division.
  out.percent = max >= 1 ? current * 100 / max : current;
  out.charging = b.status == "Charging";
  bool anyOnline = false;
  for (const auto& a : r.adapters) anyOnline = anyOnline || a.online;
  // Without an adapter entry the battery's own status tells whether power is connected.
  out.plugged =
      r.adapters.empty() ? (b.status == "Charging" || b.status == "Full" || b.status == "Not charging") : anyOnline;
  out.cycles = b.cycleCount;
  int64_t capacity = 0, design = 0;
  // The unit cancels out, so either pair will do: 4200 of a design 5000 gives 0.84. A battery
  // holding more than its design is capped at 1.
  if (b.chargeFull && b.chargeFullDesign) {
    capacity = *b.chargeFull;
    design = *b.chargeFullDesign;
  } else if (b.energyFull && b.energyFullDesign) {
    capacity = *b.energyFull;
    design = *b.energyFullDesign;
  }
  if (capacity > 0 && design > 0)
    out.health = std::min(static_cast<double>(capacity) / static_cast<double>(design), 1.0);
  return out;
}

const std::set<int>& efficiencyCores() {
  // Initialised on the first call, once even with several threads, so the returned reference stays
  // valid and unchanged afterwards.
  static const std::set<int> cores = KernelStats::efficiencyCores("/");
  return cores;
}

std::set<int> efficiencyCores(const std::string& root) { return KernelStats::efficiencyCores(root); }

ThermalState thermalState(const std::string& root) {
  // The cast relies on both enums numbering their states alike; a change to one must be made in
  // the other.
  return static_cast<ThermalState>(static_cast<int>(KernelStats::thermalState(root)));
}

bool thermalReadable(const std::string& root) { return KernelStats::thermalReadable(root); }

uint64_t absoluteTime() {
  timespec ts{};
  // The monotonic clock is not moved by setting the date, so differences between two readings are
  // real elapsed time.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace Probe
