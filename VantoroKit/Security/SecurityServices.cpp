// The model's real collaborators: the readers of this Mac, the installed
// apps, the disk, the Trash and the helper client (the Startup model's own).
#include <sys/stat.h>

#include "PlimsekKit/Shell.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Security/SecurityModel.h"

SecurityServices SecurityServices::standard() {
  const BackgroundServices startup = BackgroundServices::standard();
  SecurityServices s;
  s.adminApproved = startup.adminApproved;
  s.settings = [] { return MacSettings::read(); };
  s.permissions = [] { return Permissions::read(); };
  s.extensions = [] { return BrowserExtensions::scan(); };
  s.managed = [] { return ConfigProfiles::managed(); };
  s.apps = [] { return AppBundles::all(false); };
  s.exists = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  };
  s.trash = startup.trash;
  s.adminTrash = startup.adminTrash;
  s.rootPath = startup.rootPath;
  // No time-out: the helper answers or its connection fails.
  s.adminProfiles = [] { return Admin::output("profiles"); };
  s.userProfiles = [] { return Shell::run(ConfigProfiles::kTool, {"list"}, false, 60); };
  s.openPane = [](const std::string& pane) { MacSettings::open(pane); };
  return s;
}
