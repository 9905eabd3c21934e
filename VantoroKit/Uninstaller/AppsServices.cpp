// The model's real collaborators: the scanner, the running applications, the
// helper client and the Trash.
#include "VantoroKit/Uninstaller/AppsModel.h"

#include "Platform/Apps/RunningApps.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Uninstaller/AppScanner.h"

namespace {

AppsServices common() {
  AppsServices s;
  s.running = [](const std::string& id) { return !RunningApps::withIdentifier(id).empty(); };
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
  s.scan = [] { return AppScanner::apps(); };
  s.leftovers = [](const AppEntry& app, const std::set<std::string>& others) {
    return AppScanner::leftovers(app, others);
  };
  return s;
}

AppsServices AppsServices::standard(std::vector<std::string> roots, std::vector<std::string> folders) {
  AppsServices s = common();
  s.scan = [roots] { return AppScanner::apps(roots); };
  s.leftovers = [folders](const AppEntry& app, const std::set<std::string>& others) {
    return AppScanner::leftovers(app, others, folders);
  };
  return s;
}
