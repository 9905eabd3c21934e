// The real collaborators of the Security work: the readers of this Mac, the
// installed apps, the disk, the Trash and the helper client (the Startup
// work's own).
#include <sys/stat.h>

#include "Platform/Apps/Applications.h"
#include "Platform/Files/Files.h"
#include "Platform/Services/Workspace.h"
#include "PlimsekKit/Shell.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Security/SecurityJob.h"

namespace {

// The app bundles, then Linux's installed apps as the same records
// (Applications::installed: AppImages, Flatpak apps, desktop entries).
// Removing one moves its file: the AppImage, the Flatpak app's folder, the entry.
std::vector<AppBundle> installedApps() {
  std::vector<AppBundle> apps = AppBundles::all(false);
  for (Applications::Installed& installed : Applications::installed()) {
    // A Flatpak app of another installation has no folder we know: with no
    // file, a removal would move nothing and still read as done.
    if (installed.path.empty()) continue;
    AppBundle app;
    app.url = std::move(installed.path);
    app.name = std::move(installed.name);
    app.bundleID = std::move(installed.identifier);
    apps.push_back(std::move(app));
  }
  return apps;
}

}  // namespace

SecurityServices SecurityServices::standard() {
  const BackgroundServices startup = BackgroundServices::standard();
  SecurityServices s;
  s.adminApproved = startup.adminApproved;
  s.settings = [] { return MacSettings::read(); };
  s.permissions = [] { return Permissions::read(); };
  s.extensions = [] { return BrowserExtensions::scan(); };
  s.managed = [] { return ConfigProfiles::managed(); };
  s.apps = installedApps;
  s.exists = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  };
  s.trash = startup.trash;
  s.adminTrash = startup.adminTrash;
  s.rootPath = startup.rootPath;
  // No time-out: the helper answers or its connection fails.
  s.adminProfiles = [] { return Admin::output("profiles"); };
  s.userProfiles = [] { return Shell::run(ConfigProfiles::kTool, {"list"}, false, 60); };
  s.forced = [](const std::vector<BrowserExtension>& extensions) -> std::optional<ConfigProfiles::Forced> {
    if (Files::isExecutableFile(ConfigProfiles::kTool)) return std::nullopt;
    return ConfigProfiles::forced(extensions);
  };
  // The desktop's own settings program stands in for the system's panes.
  s.openPane = [](const std::string& pane) { Workspace::openSettings(pane); };
  s.canOpenPane = [](const std::string& pane) { return Workspace::settingsCommand(pane).has_value(); };
  return s;
}
