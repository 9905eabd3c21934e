#include "VantoroKit/Maintenance/MaintenanceTask.h"

#include <set>

#include "Platform/Apps/Applications.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"
#include "Platform/Services/StartupEntries.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Words.h"
#include "PlimsekKit/Shell.h"

const std::vector<MaintenanceTask>& MaintenanceTask::all() {
  static const std::vector<MaintenanceTask> tasks = {
      {"trash", "Empty Trash", "trash", "Including items Finder can't delete", false,
       "Items in the Trash are deleted for good."},
      {"flushdns", "Flush DNS Cache", "network", "Fixes stale website addresses", true, std::nullopt},
      {"reindex", "Reindex Spotlight", "magnifyingglass", "Fixes search; runs for a while", true, std::nullopt},
      {"launchservices", "Rebuild Launch Services", "arrow.up.forward.app", "Fixes duplicate “Open With” entries",
       false, std::nullopt},
      {"thin", "Thin Time Machine Snapshots", "clock.arrow.circlepath", "Local snapshots only; backup disk untouched",
       true, "Local Time Machine snapshots on this Mac are removed. Backups on your backup disk are kept."},
  };
  return tasks;
}

namespace MaintenanceTools {

int snapshots(const Paths& tools) {
  const std::string out = Shell::run(tools.tmutil, {"listlocalsnapshots", "/"}, false, kSnapshotsTimeout);
  int count = 0;
  for (std::string_view line : Text::pieces(out, '\n'))
    if (line.find("com.apple.TimeMachine") != std::string_view::npos) ++count;
  return count;
}

bool rebuildLaunchServices(const Paths& tools) {
  if (Files::isExecutableFile(tools.lsregister))
    return Shell::run(tools.lsregister, {"-kill", "-r", "-domain", "local", "-domain", "system", "-domain", "user"},
                      true, kLaunchServicesTimeout) == "0";
  std::vector<std::string> folders;
  for (const std::string& f :
       tools.applicationFolders.empty() ? Applications::applicationFolders() : tools.applicationFolders)
    if (Files::kind(f) == Files::Kind::folder) folders.push_back(f);
  // Without a folder the tool would pick its own; nothing to rebuild then.
  if (folders.empty()) return false;
  return Shell::run(tools.updateDesktopDatabase, folders, true, kLaunchServicesTimeout) == "0";
}

const std::vector<std::string>& resolverUnits() {
  static const std::vector<std::string> units{"systemd-resolved.service", "nscd.service", "dnsmasq.service",
                                              "unbound.service"};
  return units;
}

std::vector<std::string> runningResolvers(std::string_view listUnitsOutput) {
  const std::set<std::string> running = StartupEntries::runningUnits(listUnitsOutput);
  std::vector<std::string> out;
  for (const std::string& unit : resolverUnits())
    if (running.count(unit)) out.push_back(unit);
  return out;
}

std::vector<std::string> runningResolvers(const Paths& tools) {
  return runningResolvers(Shell::run(tools.systemctl, StartupEntries::runningArguments(false), false, kProbeTimeout));
}

std::vector<SearchIndexer> searchIndexers(const Paths& tools) {
  const std::string path = tools.searchPath.empty() ? Files::searchPath() : tools.searchPath;
  std::vector<SearchIndexer> out;
  // GNOME's indexer took the name localsearch; tracker3 is the older command of the same.
  for (const char* program : {"localsearch", "tracker3"}) {
    if (auto found = Files::findExecutable(program, path)) {
      out.push_back({"tracker", {*found, {"reset", "--filesystem"}}, Command{*found, {"daemon", "--start"}}});
      break;
    }
  }
  // balooctl's purge stops the indexer, drops its index and starts it again.
  for (const char* program : {"balooctl6", "balooctl"}) {
    if (auto found = Files::findExecutable(program, path)) {
      out.push_back({"baloo", {*found, {"purge"}}, std::nullopt});
      break;
    }
  }
  return out;
}

bool rebuildSearchIndex(const Paths& tools) {
  const std::vector<SearchIndexer> indexers = searchIndexers(tools);
  bool ok = !indexers.empty();
  for (const SearchIndexer& i : indexers) {
    ok = Shell::run(i.rebuild.program, i.rebuild.args, true, kSearchIndexTimeout) == "0" && ok;
    // Started again even after a failed drop: the search must not stay off.
    if (i.start) Shell::run(i.start->program, i.start->args, true, kProbeTimeout);
  }
  return ok;
}

std::vector<MaintenanceTask> offered(const Paths& tools, const std::vector<std::string>& resolvers,
                                     const std::vector<SearchIndexer>& indexers) {
  std::vector<MaintenanceTask> out;
  for (const MaintenanceTask& t : MaintenanceTask::all()) {
    if (t.id == "flushdns" && !Files::isExecutableFile(tools.dscacheutil) && resolvers.empty()) continue;
    if (t.id == "thin" && !Words::has(Words::Facility::timeMachine)) continue;
    if (t.id == "reindex" && !Words::has(Words::Facility::spotlight)) {
      if (indexers.empty()) continue;
      // The desktop's index is the user's own: no helper.
      MaintenanceTask own = t;
      own.needsAdmin = false;
      out.push_back(std::move(own));
      continue;
    }
    out.push_back(t);
  }
  return out;
}

std::vector<MaintenanceTask> offered(const Paths& tools) {
  return offered(tools, runningResolvers(tools), searchIndexers(tools));
}

}  // namespace MaintenanceTools
