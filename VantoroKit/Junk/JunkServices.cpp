// The real collaborators of the junk work: the scanner, the helper client and the Trash. The widget is
// fed by whoever shows the results (the application), so the junk work knows no widget.
#include "VantoroKit/Junk/JunkJob.h"

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/JunkScanner.h"

JunkServices JunkServices::standard() {
  JunkServices s;
  s.scan = JunkScanner::scan;
  s.adminApproved = [] { return Admin::approved(); };
  s.adminScanJunk = [] { return Admin::scanJunk(); };
  s.adminTrash = [](const std::vector<std::string>& paths) { return Admin::trash(paths); };
  s.rootPath = [](const std::string& path) { return Admin::rootPath(path); };
  s.trash = [](const std::vector<std::string>& urls, const std::unordered_map<std::string, int64_t>& sizes) {
    // A folder that holds what stays goes by its proved parts (the rest of a folder's parts among them).
    FS::TrashResult r = FS::trash(JunkScanner::takeable(urls), sizes);
    return Trashed{r.freed, std::move(r.failed)};
  };
  return s;
}
