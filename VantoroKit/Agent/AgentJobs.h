// The background agent's jobs and the rule that says which are due at the
// start of a pass, from the clock and the settings the agent shares with the
// app; and the latches of its three alarms.
//
// Stateless; callable from any thread. Nothing here writes a setting.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "Platform/Text/Calendar.h"

class Settings;

enum class AgentJob { history, lowDisk, autoClean, updates, batteryWorn, diskHealth, leftovers, loginItems };

namespace AgentJobs {

// Settings read by the rule; each names the default it assumes.
inline constexpr const char* kWarnLowDisk = "warnLowDisk";                // on unless a stored Boolean says off
inline constexpr const char* kCheckUpdatesWeekly = "checkUpdatesWeekly";  // off
inline constexpr const char* kWarnBatteryWorn = "warnBatteryWorn";        // off
inline constexpr const char* kWarnDiskHealth = "warnDiskHealth";          // off
inline constexpr const char* kWarnLeftovers = "warnLeftovers";            // as kWarnLowDisk
inline constexpr const char* kWarnLoginItems = "warnLoginItems";          // as kWarnLowDisk
// A check is due again this long after the last one.
inline constexpr double kUpdatesInterval = 604800;

// The jobs due at `now` (seconds since 1970). `historyDue`: today's battery
// reading is still missing (HealthHistory::due). The scheduled clean's
// period is counted in `calendar`.
std::set<AgentJob> due(double now, const Settings& defaults, bool historyDue,
                       const Calendar& calendar = Calendar::current());

// The stored value when it is a Boolean; on when absent or of another type.
bool onUnlessOff(const Settings& defaults, const std::string& key);

}  // namespace AgentJobs

namespace Agent {

struct Alarm {
  AgentJob job;
  const char* latch;  // Boolean setting: true while the alarm is raised
};

inline constexpr std::array<Alarm, 3> alarms{{
    {AgentJob::lowDisk, "agent.alarm.lowDisk"},
    {AgentJob::batteryWorn, "agent.alarm.batteryWorn"},
    {AgentJob::diskHealth, "agent.alarm.diskHealth"},
}};

// The latches of the alarms whose job is not in `due`, in table order: the
// pass removes them first, so an alarm switched off and on can fire anew.
std::vector<std::string> latchesToClear(const std::set<AgentJob>& due);

}  // namespace Agent
