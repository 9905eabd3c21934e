// The five maintenance tasks (the fixed table the page lists) and the two
// system tools the Maintenance tool runs as the user: the count of local
// Time Machine snapshots and the rebuild of the Launch Services database.
// The other tasks run through the helper (Admin::maintenance) or TrashBin.
//
// Stateless; the tool runs block (callers keep them off the main thread)
// and may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct MaintenanceTask {
  std::string id;                      // the task's key; for helper tasks also the helper operation
  std::string name;                    // the row title
  std::string icon;                    // a symbol name
  std::string detail;                  // the line under the title
  bool needsAdmin = false;             // runs through the helper and needs its approval
  std::optional<std::string> confirm;  // asked before running, when present

  // "trash", "flushdns", "reindex", "launchservices", "thin", in that order.
  static const std::vector<MaintenanceTask>& all();
};

namespace MaintenanceTools {

// Where the tools are; tests put stand-ins there.
struct Paths {
  std::string tmutil = "/usr/bin/tmutil";
  std::string lsregister =
      "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";
  // Linux keeps the desktop's database of which app opens what with this tool.
  std::string updateDesktopDatabase = "/usr/bin/update-desktop-database";
  // The folders whose databases it rebuilds; empty: Places::applicationFolders().
  std::vector<std::string> applicationFolders;
};

// A hung tool must not keep a task running: each gets this long.
inline constexpr double kSnapshotsTimeout = 30;
inline constexpr double kLaunchServicesTimeout = 600;

// The lines of "tmutil listlocalsnapshots /" that name a Time Machine
// snapshot; 0 when the tool is missing, fails or prints nothing.
int snapshots(const Paths& tools = {});

// Rebuilds the Launch Services database with lsregister (-kill -r, the
// local, system and user domains); where it is missing, the desktop's
// database of the user's and the system's applications folders that exist.
// True when the tool ended with status 0.
bool rebuildLaunchServices(const Paths& tools = {});

}  // namespace MaintenanceTools
