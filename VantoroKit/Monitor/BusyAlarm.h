// The busy alarm: fires once after 150 consecutive ticks (five minutes at
// two seconds a tick) with the processor above 90%, and re-arms on the first
// calm tick.
//
// A plain value; the monitor keeps one on its own thread.
#pragma once

#include <optional>
#include <string>

#include "VantoroKit/Monitor/ProcessSampler.h"

struct BusyAlarm {
  static constexpr int kTicks = 150;
  static constexpr double kBusy = 0.9;
  static constexpr const char* kTitle = "Your Mac has been busy for 5 minutes";

  int busyTicks = 0;
  bool armed = true;

  // One tick's check; true when the alarm is to be raised now. With the
  // setting off the count restarts and the armed state is kept.
  bool tick(bool enabled, double cpu);

  // The notification text naming the process that uses the most processor
  // time, or pointing to the menu when there is none.
  static std::string body(const std::optional<ProcessUsage>& top);

  // The row with the largest cpu (the first of equal rows); absent for no rows.
  static std::optional<ProcessUsage> busiest(const std::vector<ProcessUsage>& rows);
};
