// The real collaborators of the junk work: the scanner, the helper client, the Trash and the widget feed.
#include "VantoroKit/Junk/JunkJob.h"

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Widget/WidgetFeed.h"

JunkServices JunkServices::standard() {
  JunkServices s;
  s.scan = JunkScanner::scan;
  s.adminApproved = [] { return Admin::approved(); };
  s.adminScanJunk = [] { return Admin::scanJunk(); };
  s.adminTrash = [](const std::vector<std::string>& paths) { return Admin::trash(paths); };
  s.rootPath = [](const std::string& path) { return Admin::rootPath(path); };
  s.trash = [](const std::vector<std::string>& urls, const std::unordered_map<std::string, int64_t>& sizes) {
    FS::TrashResult r = FS::trash(urls, sizes);
    return Trashed{r.freed, std::move(r.failed)};
  };
  s.widgetUpdate = [](int64_t junk) { WidgetFeed::update(junk, std::nullopt, std::nullopt); };
  return s;
}
