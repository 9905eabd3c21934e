#include "VantoroKit/Maintenance/MaintenanceTask.h"

#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"
#include "Platform/Text/Text.h"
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
       tools.applicationFolders.empty() ? Places::applicationFolders() : tools.applicationFolders)
    if (Files::kind(f) == Files::Kind::folder) folders.push_back(f);
  // Without a folder the tool would pick its own; nothing to rebuild then.
  if (folders.empty()) return false;
  return Shell::run(tools.updateDesktopDatabase, folders, true, kLaunchServicesTimeout) == "0";
}

}  // namespace MaintenanceTools
