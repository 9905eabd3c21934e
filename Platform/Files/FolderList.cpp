#include "Platform/Files/FolderList.h"

#include <algorithm>
#include <filesystem>

namespace Files {

std::vector<Child> children(const std::string& folder, bool sorted) {
  namespace fs = std::filesystem;
  std::vector<Child> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    fs::file_status st = it->symlink_status(sec);
    Kind k = sec                       ? Kind::other
             : fs::is_directory(st)    ? Kind::folder
             : fs::is_regular_file(st) ? Kind::file
             : fs::is_symlink(st)      ? Kind::link
                                       : Kind::other;
    out.push_back({it->path().filename().string(), it->path().string(), k});
  }
  if (sorted) std::sort(out.begin(), out.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
  return out;
}

std::string joinPath(const std::string& folder, const std::string& rel) {
  if (folder.empty() || folder.back() == '/') return folder + rel;
  return folder + "/" + rel;
}

}  // namespace Files
