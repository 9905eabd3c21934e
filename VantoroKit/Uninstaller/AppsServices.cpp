// The model's real collaborators: the scanner, the running applications, the
// helper client and the Trash.
#include "VantoroKit/Uninstaller/AppsModel.h"

#include "Platform/Apps/Flatpak.h"
#include "Platform/Apps/RunningApps.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Uninstaller/AppScanner.h"

namespace {

// Fills in every service except scan and leftovers, which both standard() overloads must add
// before returning. A std::function left empty throws std::bad_function_call when called.
AppsServices common() {
  AppsServices s;
  s.running = [](const AppEntry& app) {
    // An AppImage is matched by its file and a Flatpak app by its identifier among the running
    // ones; a bundle leaves the switch for the identifier lookup below it.
    switch (app.kind) {
      case AppEntry::Kind::appImage:
        return RunningApps::runsFile(app.url);
      case AppEntry::Kind::flatpak:
        return Flatpak::running().count(app.bundleID) > 0;
      case AppEntry::Kind::bundle:
        break;
    }
    return !RunningApps::withIdentifier(app.bundleID).empty();
  };
  s.removeFlatpak = [](const AppEntry& app) -> std::optional<std::string> {
    Flatpak::Outcome r =
        Flatpak::uninstall({.identifier = app.bundleID, .name = app.name, .installation = app.installation});
    // Success maps to an absent value, so callers read a present string as failure, even when the
    // message is empty.
    if (r.ok) return std::nullopt;
    return r.message;
  };
  s.adminApproved = [] { return Admin::approved(); };
  s.adminTrash = [](const std::vector<std::string>& paths) { return Admin::trash(paths); };
  s.rootPath = [](const std::string& path) { return Admin::rootPath(path); };
  s.trash = [](const std::vector<std::string>& urls, const std::unordered_map<std::string, int64_t>& sizes) {
    FS::TrashResult r = FS::trash(urls, sizes);
    return AppsServices::Trashed{r.freed, std::move(r.failed)};
  };
  return s;
}

}  // namespace

AppsServices AppsServices::standard() {
  AppsServices s = common();
  // The places follow the home folder of the moment.
  s.scan = [] { return AppScanner::all(); };
  // The snapshot of installed software is read inside the closure, so each search for files works
  // from a new one, not from one taken when the services were built.
  s.leftovers = [](const AppEntry& app, const std::set<std::string>& others) {
    return AppScanner::leftovers(app, others, AppScanner::defaultFolders(), InstalledSoftware::Snapshot::read());
  };
  return s;
}

AppsServices AppsServices::standard(std::vector<std::string> roots, std::vector<std::string> folders, bool linuxApps) {
  AppsServices s = common();
  // The closures hold their own copies of the folders, since the model keeps and calls them long
  // after this function has returned.
  s.scan = [roots, linuxApps] { return linuxApps ? AppScanner::all(roots) : AppScanner::apps(roots); };

  s.leftovers = [folders](const AppEntry& app, const std::set<std::string>& others) {
    return AppScanner::leftovers(app, others, folders);
  };
  return s;
}
