// The model's real collaborators: the scanner, the helper client, the Trash and the widget feed.
#include "VantoroKit/Junk/JunkModel.h"

#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/JunkScanner.h"

JunkServices JunkServices::standard() {
  JunkServices s;
  s.scan = JunkScanner::scan;
  // TODO: the helper client and the widget feed, once they are in the tree.
  s.adminApproved = [] { return false; };
  s.adminScanJunk = [] { return std::optional<std::vector<JunkCategory>>(); };
  s.adminTrash = [](const std::vector<std::string>&) { return std::optional<std::set<std::string>>(); };
  s.rootPath = [](const std::string& path) { return path; };
  s.trash = [](const std::vector<std::string>& urls,
               const std::unordered_map<std::string, int64_t>& sizes) {
    FS::TrashResult r = FS::trash(urls, sizes);
    return Trashed{r.freed, std::move(r.failed)};
  };
  s.widgetUpdate = [](int64_t) {};
  return s;
}

JunkModel::JunkModel(QObject* parent) : JunkModel(JunkServices::standard(), parent) {}
