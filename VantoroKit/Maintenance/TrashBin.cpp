#include "VantoroKit/Maintenance/TrashBin.h"

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Trash.h"
#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"

namespace TrashBin {

std::string folder() { return Trash::homeTrash() + "/files"; }

std::vector<std::string> items() {
  std::vector<std::string> out;
  const std::string files = folder();
  int fd = BulkDir::open(files.c_str());
  if (fd < 0) return out;
  auto sink = [&](const BulkDir::Entry& e) {
    if (e.name != ".DS_Store") out.push_back(files + "/" + std::string(e.name));
  };
  BulkDir::list(fd, 0, 0, sink);
  BulkDir::close(fd);
  return out;
}

int64_t size() {
  int64_t total = 0;
  for (int64_t s : FS::sizes(items())) total += s;
  return total;
}

std::map<std::string, int64_t> measure(const std::vector<std::string>& list) {
  std::map<std::string, int64_t> sizes;
  const std::vector<int64_t> measured = FS::sizes(list);
  for (size_t i = 0; i < list.size(); ++i) sizes.emplace(list[i], measured[i]);
  return sizes;
}

Deleted remove(const std::vector<std::string>& list, const std::map<std::string, int64_t>& sizes) {
  Deleted out;
  for (const std::string& item : list) {
    if (Files::removeItem(item)) {
      auto it = sizes.find(item);
      if (it != sizes.end()) out.freed += it->second;
      Trash::forgetRecord(item);
    } else if (Files::kind(item) == Files::Kind::missing) {
      // Gone before we came to it (another program emptied it): nothing freed, nothing left.
    } else {
      out.stuck.push_back(item);
    }
  }
  return out;
}

Emptied empty() {
  const std::vector<std::string> list = items();
  const std::map<std::string, int64_t> sizes = measure(list);
  Deleted d = remove(list, sizes);
  if (!d.stuck.empty() && Admin::approved()) {
    if (auto deleted = Admin::emptyTrash(d.stuck)) {
      std::erase_if(d.stuck, [&](const std::string& item) {
        if (!deleted->count(Admin::rootPath(item))) return false;
        auto it = sizes.find(item);
        if (it != sizes.end()) d.freed += it->second;
        return true;
      });
    }
  }
  NotificationCenter::post(kVantoroDidClean);
  return {d.freed, int64_t(d.stuck.size())};
}

}  // namespace TrashBin
