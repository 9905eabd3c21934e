/*
 * Collects the application bundles in a folder and one level below it, by name alone.
 */
#include "VantoroKit/Leftovers/AppFolders.h"

#include "VantoroKit/Core/FastDir.h"

namespace AppFolders {
namespace {

void look(const std::string& folder, int depth, std::vector<std::string>& out) {
  FastDir::list(folder, [&](const DirEntry& e) {
    std::string path = folder + "/" + e.name;
    if (isBundleName(e.name)) {
      out.push_back(std::move(path));
    } else if (depth > 0) {
      // A file, or a folder that cannot be opened, lists nothing.
      look(path, depth - 1, out);
    }
  });
}

}  // namespace

bool isBundleName(std::string_view name) { return name.size() > 4 && name.ends_with(".app"); }

std::vector<std::string> bundles(const std::string& root) {
  std::vector<std::string> out;
  // A depth of 1 lets look() enter the root's entries, and theirs are read with 0 and not entered.
  // One trailing slash is cut because look() adds its own.
  look(root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root, 1, out);
  return out;
}

}  // namespace AppFolders
