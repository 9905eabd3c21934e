#include "VantoroKit/Agent/AgentJobs.h"

#include <chrono>
#include <variant>

#include "Platform/Services/Settings.h"
#include "VantoroKit/AutoClean/AutoCleaner.h"
#include "VantoroKit/Updates/Updates.h"

namespace AgentJobs {

bool onUnlessOff(const Settings& defaults, const std::string& key) {
  std::optional<SettingsValue> value = defaults.get(key);
  if (!value) return true;
  if (const bool* b = std::get_if<bool>(&value->value)) return *b;
  return true;
}

namespace {

bool updatesDue(double now, const Settings& defaults) {
  if (!defaults.getBool(kCheckUpdatesWeekly, false)) return false;
  // Anything but a date (a number, say) counts as no check yet.
  std::optional<SettingsDate> last = Updates::lastCheck(defaults);
  if (!last) return true;
  const double lastSeconds = std::chrono::duration<double>(last->time_since_epoch()).count();
  // A date in the future gives a negative age: not due.
  return now - lastSeconds >= kUpdatesInterval;
}

}  // namespace

std::set<AgentJob> due(double now, const Settings& defaults, bool historyDue, const Calendar& calendar) {
  std::set<AgentJob> out;
  if (historyDue) out.insert(AgentJob::history);
  if (onUnlessOff(defaults, kWarnLowDisk)) out.insert(AgentJob::lowDisk);
  // No stamp yet means never: switching Auto Clean on writes the first one.
  if (std::optional<double> next = AutoCleaner::nextRun(defaults, calendar); next && now >= *next)
    out.insert(AgentJob::autoClean);
  if (updatesDue(now, defaults)) out.insert(AgentJob::updates);
  if (defaults.getBool(kWarnBatteryWorn, false)) out.insert(AgentJob::batteryWorn);
  if (defaults.getBool(kWarnDiskHealth, false)) out.insert(AgentJob::diskHealth);
  if (onUnlessOff(defaults, kWarnLeftovers)) out.insert(AgentJob::leftovers);
  if (onUnlessOff(defaults, kWarnLoginItems)) out.insert(AgentJob::loginItems);
  return out;
}

}  // namespace AgentJobs

namespace Agent {

std::vector<std::string> latchesToClear(const std::set<AgentJob>& due) {
  std::vector<std::string> out;
  for (const Alarm& a : alarms)
    if (!due.count(a.job)) out.emplace_back(a.latch);
  return out;
}

}  // namespace Agent
