// Test helper: a system monitor over readings the test sets, ticking only
// when told (no timer, no real sleep).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "VantoroKit/Monitor/SystemMonitor.h"

namespace testenv {

struct FakeReadings {
  std::mutex mu;
  std::vector<MonitorMath::Ticks> ticks{{0, 0}, {0, 0}};  // guarded by mu
  FS::VolumeStats volume{0, 0, 0};                        // guarded by mu
  Probe::Memory memory{0, 0, 0, 0, MemoryPressure::normal};
  ThermalState thermal = ThermalState::nominal;
  std::atomic<int> volumeReads{0};
  std::atomic<int> heavyReadings{0};
  std::atomic<bool> holdHeavy{false};  // a heavy reading runs on only once this is cleared

  // Moves every core on by `busy` and `idle` ticks.
  void load(uint32_t busy, uint32_t idle) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& t : ticks) {
      t.busy += busy;
      t.idle += idle;
    }
  }
  void setVolume(FS::VolumeStats v) {
    std::lock_guard<std::mutex> lock(mu);
    volume = v;
  }

  SystemMonitor::Sources sources() {
    SystemMonitor::Sources s;
    s.coreTicks = [this] {
      std::lock_guard<std::mutex> lock(mu);
      return ticks;
    };
    s.memory = [this] { return memory; };
    s.thermal = [this] { return thermal; };
    s.volume = [this] {
      ++volumeReads;
      std::lock_guard<std::mutex> lock(mu);
      return volume;
    };
    s.network = [] { return MonitorMath::Counters{}; };
    s.diskIO = [] { return MonitorMath::Counters{}; };
    s.gpu = [] { return std::optional<double>(); };
    s.battery = [this] {
      while (holdHeavy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++heavyReadings;
      return std::optional<Probe::Battery>();
    };
    s.efficiencyCores = [] { return std::set<int>{}; };
    s.now = [] { return uint64_t{1'000'000'000}; };
    s.sleep = [](double) {};
    s.warnBusyCPU = [] { return false; };
    s.timer = false;
    return s;
  }
};

}  // namespace testenv
