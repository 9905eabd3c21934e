// The Health tool's readings as the engine's Job: one battery and one disk
// reading, today's battery point recorded in the history, the history
// loaded, and the readings handed on (the app hands them to the widget feed). One load at a time; the Health
// page's model and the smart scan share it.
//
// Thread-safe; load() returns at once. A run reports the readings as soon
// as they are taken, then ends with the history too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "VantoroKit/Core/Job.h"
#include "VantoroKit/Health/HealthHistory.h"
#include "VantoroKit/Health/HealthProbe.h"

class HealthJob {
 public:
  // Where the readings come from; tests pass fakes.
  struct Sources {
    std::function<std::optional<BatteryDetails>()> battery = [] { return HealthProbe::battery(); };
    std::function<std::optional<DiskHealth>()> disk = [] {
      // Where only root may open the drive, the approved helper reads it.
      return HealthProbe::disk("/", HealthProbe::smartctlPath, "", HealthProbe::helperReading());
    };
    HealthHistory* history = nullptr;  // HealthHistory::shared() when null
    // Called on the run's thread at the end of each load with the battery's
    // health fraction (0-1) and the disk reading, each absent when not read;
    // may be empty.
    std::function<void(std::optional<double> batteryHealth, const std::optional<DiskHealth>& disk)> published;
  };

  struct Readings {
    std::optional<BatteryDetails> battery;
    std::optional<DiskHealth> disk;
    std::vector<HealthPoint> history;  // loaded at the end of the run
  };
  using Runs = Job<Readings>;

  explicit HealthJob(Sources sources);

  Runs& runs() { return runs_; }
  bool running() const { return runs_.running(); }

  // Starts a load; false while one runs.
  bool load();

 private:
  Sources sources_;
  Runs runs_;  // last: its runs end before the rest goes
};
