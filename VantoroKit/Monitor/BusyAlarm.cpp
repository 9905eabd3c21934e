/*
 * Counts busy ticks in a row to raise one alarm per busy spell, and picks and words the process it
 * names.
 */
#include "VantoroKit/Monitor/BusyAlarm.h"

bool BusyAlarm::tick(bool enabled, double cpu) {
  if (!enabled) {
    // armed is left alone, so toggling the setting within one busy spell cannot raise a second
    // alarm.
    busyTicks = 0;
    return false;
  }
  if (cpu > kBusy) {
    ++busyTicks;
    if (armed && busyTicks >= kTicks) {
      armed = false;
      return true;
    }
    return false;
  }
  busyTicks = 0;
  armed = true;
  return false;
}

std::string BusyAlarm::body(const std::optional<ProcessUsage>& top) {
  if (!top) return "Open Vantoro's menu to see what's using it.";
  return top->name + " is using the most processor time. Quit it if you're not using it.";
}

std::optional<ProcessUsage> BusyAlarm::busiest(const std::vector<ProcessUsage>& rows) {
  std::optional<ProcessUsage> best;
  for (const auto& r : rows)
    if (!best || r.cpu > best->cpu) best = r;
  return best;
}
