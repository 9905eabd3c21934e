/*
 * Treats any path that leads to a folder as a bundle; when its Info.plist can't be read, the
 * Bundle still opens but has no values.
 */
#include "Platform/Apps/Bundles.h"

#include <sys/stat.h>

namespace Bundles {

std::optional<Bundle> open(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  const std::string info = path + (path.back() == '/' ? "" : "/") + "Contents/Info.plist";
  return Bundle{path, PlistFile::read(info)};
}

std::optional<std::string> identifier(const std::string& path) {
  auto b = open(path);
  return b ? b->identifier() : std::nullopt;
}

}  // namespace Bundles
