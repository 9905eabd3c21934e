/*
 * Looks up an application's name by trying the XDG data folders in priority order and reading
 * "Name=" from the entry's main group. An entry without a usable name doesn't end the search; the
 * next folder is tried.
 */
#include "Platform/Applications.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/Paths.h"

namespace Applications {

std::optional<std::string> displayName(const std::string& identifier) {
  if (identifier.empty() || identifier.find('/') != std::string::npos) return std::nullopt;
  std::vector<std::string> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset.
  dirs.push_back(dataHome && *dataHome == '/' ? std::string(dataHome) : Paths::home() + "/.local/share");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
  std::string dir;
  while (std::getline(list, dir, ':'))
    if (!dir.empty()) dirs.push_back(dir);
  for (const auto& d : dirs) {
    std::ifstream in(d + "/applications/" + identifier + ".desktop");
    if (!in) continue;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
      // Each group header switches reading on or off, so a "Name=" under "[Desktop Action new]" is
      // not taken.
      if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
      else if (inEntry && line.rfind("Name=", 0) == 0 && line.size() > 5) return line.substr(5);
    }
  }
  return std::nullopt;
}

}  // namespace Applications
