// The five maintenance tasks (the fixed table the page lists), which of them
// this system offers, and the system tools the Maintenance tool runs as the
// user: the count of local Time Machine snapshots, the rebuild of the Launch
// Services database and, on Linux, the rebuild of the desktop's search index.
// The other tasks run through the helper (Admin::maintenance) or TrashBin.
//
// On Linux a task is offered only where its work can be done: flushing DNS
// where a resolver cache runs (systemd-resolved, nscd, dnsmasq or unbound,
// by their running units; the helper flushes each its own way), rebuilding
// the search index where the desktop's indexer is installed (tracker's
// localsearch or tracker3, KDE's balooctl6 or balooctl, found on the PATH),
// which the user's own command does, without the helper.
//
// Stateless; the tool runs block (callers keep them off the main thread)
// and may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MaintenanceTask {
  std::string id;                      // the task's key; for helper tasks also the helper operation
  std::string name;                    // the row title
  std::string icon;                    // a symbol name
  std::string detail;                  // the line under the title
  bool needsAdmin = false;             // runs through the helper and needs its approval
  std::optional<std::string> confirm;  // asked before running, when present
  bool operator==(const MaintenanceTask&) const = default;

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
  // The folders whose databases it rebuilds; empty: Applications::applicationFolders().
  std::vector<std::string> applicationFolders;
  // The tools whose presence says the helper's flush and reindex do their work here.
  std::string dscacheutil = "/usr/bin/dscacheutil";
  // Linux: which services run, and the folders the desktop search's tools are
  // looked for in (empty: $PATH).
  std::string systemctl = "/bin/systemctl";
  std::string searchPath;
};

// A hung tool must not keep a task running: each gets this long.
inline constexpr double kSnapshotsTimeout = 30;
inline constexpr double kLaunchServicesTimeout = 600;
inline constexpr double kProbeTimeout = 30;
inline constexpr double kSearchIndexTimeout = 600;

// The lines of "tmutil listlocalsnapshots /" that name a Time Machine
// snapshot; 0 when the tool is missing, fails or prints nothing.
int snapshots(const Paths& tools = {});

// Rebuilds the Launch Services database with lsregister (-kill -r, the
// local, system and user domains); where it is missing, the desktop's
// database of the user's and the system's applications folders that exist.
// True when the tool ended with status 0.
bool rebuildLaunchServices(const Paths& tools = {});

// ---- Linux's resolver caches and desktop search

// The units of the resolver caches the helper knows how to flush, in its order.
const std::vector<std::string>& resolverUnits();

// The resolver caches among the running services that `systemctl
// list-units` printed (StartupEntries::runningArguments), in resolverUnits()'
// order.
std::vector<std::string> runningResolvers(std::string_view listUnitsOutput);

// The resolver caches that run now; empty without systemctl.
std::vector<std::string> runningResolvers(const Paths& tools);

// One program and its arguments.
struct Command {
  std::string program;  // absolute
  std::vector<std::string> args;
  bool operator==(const Command&) const = default;
};

// A desktop search indexer that is installed: the command that drops its
// index (which it rebuilds as it starts again) and the one that starts it
// again where dropping stopped it.
struct SearchIndexer {
  std::string name;  // "tracker", "baloo"
  Command rebuild;
  std::optional<Command> start;
  bool operator==(const SearchIndexer&) const = default;
};

// The indexers found on the search path: GNOME's (localsearch, else
// tracker3) and KDE's (balooctl6, else balooctl), in that order.
std::vector<SearchIndexer> searchIndexers(const Paths& tools = {});

// Runs each installed indexer's rebuild, then its start; true when every
// rebuild ended with status 0, false with none installed.
bool rebuildSearchIndex(const Paths& tools = {});

// ---- what this system offers

// The tasks of the table this system offers, in the table's order, as it
// runs them: the flush where a resolver cache runs (here, `resolvers`) or the
// directory service's tool is there; the reindex where Spotlight is, or the
// desktop search as the user's own task (needsAdmin false) where `indexers`
// has one; the snapshots' thinning only where Time Machine is.
std::vector<MaintenanceTask> offered(const Paths& tools, const std::vector<std::string>& resolvers,
                                     const std::vector<SearchIndexer>& indexers);

// The same, asking the system which resolvers run and which indexers are installed.
std::vector<MaintenanceTask> offered(const Paths& tools);

}  // namespace MaintenanceTools
