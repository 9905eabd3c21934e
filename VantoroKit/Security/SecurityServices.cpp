// The model's real collaborators: the readers of this Mac, the installed
// apps, the disk, the Trash and the helper client (the Startup model's own).
#include <sys/stat.h>

#include "Platform/Files/Places.h"
#include "Platform/Services/Workspace.h"
#include "PlimsekKit/Shell.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Security/SecurityModel.h"

namespace {

// The app bundles, then Linux's installed apps as the same records: desktop
// entries and Flatpak apps, whose identifiers are reverse-domain names too.
// Removing one moves its entry file or its Flatpak folder.
std::vector<AppBundle> installedApps() {
  std::vector<AppBundle> apps = AppBundles::all(false);
  const Places::Roots linux = Places::current();
  for (Places::DesktopApplication& entry : Places::desktopApplications(linux)) {
    AppBundle app;
    app.url = std::move(entry.path);
    app.name = std::move(entry.name);
    app.bundleID = std::move(entry.identifier);
    apps.push_back(std::move(app));
  }
  for (Places::FlatpakApp& flatpak : Places::flatpakApps(linux)) {
    AppBundle app;
    app.url = std::move(flatpak.path);
    app.name = flatpak.identifier;
    app.bundleID = std::move(flatpak.identifier);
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
  // The desktop's own settings program stands in for the system's panes.
  s.openPane = [](const std::string& pane) { Workspace::openSettings(pane); };
  s.canOpenPane = [](const std::string& pane) { return Workspace::settingsCommand(pane).has_value(); };
  return s;
}
