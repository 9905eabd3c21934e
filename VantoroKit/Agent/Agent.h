// The background agent's pass: which jobs are due, the daily battery
// reading, three alarms that fire once per episode (low disk space, worn
// battery, failing disk), notices of leftovers, new login items, what the
// scheduled clean freed and available updates, the scheduled clean and the
// weekly update check, then the widget snapshot. What it remembers between
// runs is kept in settings whose keys begin "agent.".
//
// run() blocks its caller until the pass is complete; the junk is measured
// on a thread of lowered priority meanwhile. It needs no event loop, shows
// nothing but notifications and reports no error. The agent drives engines
// only: what the pass stores and decides lives in them (the scheduled
// clean's, AutoCleaner; the update check's, Updates).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/JunkCategory.h"
#include "VantoroKit/Health/HealthProbe.h"
#include "VantoroKit/Leftovers/Leftovers.h"
#include "VantoroKit/Updates/Updates.h"

namespace Agent {

// Settings the pass keeps between runs.
inline constexpr const char* kInstalledApps = "agent.installedApps";  // texts: lower-cased identifiers
// Texts: lower-cased ids of the software the system's records showed as removed (Leftovers::removedApps).
inline constexpr const char* kRemovedSoftware = "agent.removedSoftware";
inline constexpr const char* kLoginItems = "agent.loginItems";      // texts: paths of startup files
inline constexpr const char* kJunkMeasured = "agent.junkMeasured";  // seconds since 1970
// The low-disk threshold in whole gigabytes (10 when absent or not an integer).
inline constexpr const char* kWarnLowDiskGB = "warnLowDiskGB";
inline constexpr int64_t kDefaultLowDiskGB = 10;
// Leftovers of this size or less are not worth a notice.
inline constexpr int64_t kLeftoversFloor = 5'000'000;
// The safe junk is measured again after this long (or after a scheduled clean).
inline constexpr double kJunkMeasureAge = 21600;

// What the pass calls outside itself; standard() gives the real ones, and
// tests replace those that read the machine. Each is called on the thread
// that called run(), unless it says otherwise.
struct Services {
  std::function<double()> now;  // seconds since 1970
  std::function<std::optional<BatteryDetails>()> battery;
  std::function<FS::VolumeStats()> volume;  // the volume of "/"
  std::function<std::optional<DiskHealth>()> disk;
  // The installed software, read once per pass and handed to the three
  // questions of the leftovers check below.
  std::function<InstalledSoftware::Snapshot()> installedSoftware;
  using Installed = const InstalledSoftware::Snapshot&;
  std::function<std::set<std::string>(Installed)> installedIDs;     // lower-cased
  std::function<std::set<std::string>(Installed)> removedSoftware;  // lower-cased
  std::function<std::vector<LeftoverGroup>(const std::set<std::string>& installedIDs, Installed)> leftovers;
  std::function<std::set<std::string>()> loginItems;
  std::function<std::vector<JunkCategory>()> cleanJunk;  // the scheduled clean's junk scan
  std::function<UpdatesServices()> updates;              // for the weekly check
  std::function<std::vector<JunkCategory>()> junk;       // measuring the safe junk: another thread, lowered priority
  std::function<void(std::optional<int64_t> junk, std::optional<double> battery, const std::optional<DiskHealth>& disk)>
      widget;
  std::function<bool(const std::string& title, const std::string& body)> notify;  // true when shown

  static Services standard();
};

// One pass over the standard settings domain.
void run();
void run(const Services& services);

}  // namespace Agent
