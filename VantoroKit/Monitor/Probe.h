// Raw readings of the running machine: processor ticks, memory and pressure,
// interface and disk counters, graphics load, the internal battery, the
// efficiency cores and the thermal state.
//
// Stateless apart from the efficiency cores of the live machine, computed
// once; callable from any thread. Every reading takes the root of the /proc
// and /sys trees it reads ("/" live, a fixture folder in tests) and never
// fails loudly: what cannot be read is 0, empty or absent.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Monitor/MonitorMath.h"

// The kernel's memory pressure levels.
enum class MemoryPressure { normal = 1, warning = 2, critical = 4 };

// Absent for any number other than 1, 2 or 4.
std::optional<MemoryPressure> memoryPressureFrom(int raw);

// The system's thermal state, as the platform grades it.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

namespace Probe {

struct Memory {
  int64_t used = 0;        // bytes in use: total minus what can be had without swapping
  int64_t total = 0;       // physical memory
  int64_t compressed = 0;  // compressed swap cache (zswap) in memory
  int64_t swap = 0;        // swap in use
  MemoryPressure pressure = MemoryPressure::normal;
};

struct Battery {
  int64_t percent = 0;
  bool charging = false;
  bool plugged = false;  // on external power
  std::optional<int64_t> cycles;
  std::optional<double> health;  // full-charge / design capacity, at most 1
};

// One entry per logical processor, in processor order; empty on failure.
std::vector<MonitorMath::Ticks> coreTicks(const std::string& root = "/");

Memory memory(const std::string& root = "/");

// Interface name -> (bytes received, bytes sent); up, non-loopback, non-tunnel interfaces only.
MonitorMath::Counters network(const std::string& root = "/");

// Disk -> (bytes read, bytes written), hardware-backed whole disks only.
MonitorMath::Counters diskIO(const std::string& root = "/");

// Graphics load 0-1; absent where no driver reports one.
std::optional<double> gpu(const std::string& root = "/");

// Absent when the machine has no internal battery.
std::optional<Battery> battery(const std::string& root = "/");

// Logical processor numbers of the efficiency cores of this machine (computed once).
const std::set<int>& efficiencyCores();
std::set<int> efficiencyCores(const std::string& root);

ThermalState thermalState(const std::string& root = "/");

// Whether the machine has a temperature sensor the thermal state reads; a
// machine without one reads nominal, which says nothing.
bool thermalReadable(const std::string& root = "/");

// Monotonic time in nanoseconds (the absolute time of the monitor and the sampler).
uint64_t absoluteTime();

}  // namespace Probe
