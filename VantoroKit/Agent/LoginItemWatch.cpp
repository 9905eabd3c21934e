#include "VantoroKit/Agent/LoginItemWatch.h"

#include <filesystem>

#include "Platform/Services/StartupEntries.h"

namespace fs = std::filesystem;

namespace LoginItemWatch {

std::vector<Place> places(const Places::Roots& r) {
  const auto [autostart, userUnits] = Places::systemAgentFolders(r);
  return {
      {(fs::path(r.home) / "Library/LaunchAgents").string(), "plist"},
      {Places::systemPath(r, "/Library/LaunchAgents"), "plist"},
      {Places::systemPath(r, "/Library/LaunchDaemons"), "plist"},
      {Places::userUnits(r), "service"},
      {Places::userUnits(r), "timer"},  // a timer starts its service on its own
      {Places::userAutostart(r), "desktop"},
      {autostart, "desktop"},
      {userUnits, "service"},
      {userUnits, "timer"},
      {Places::systemDaemons(r), "service"},
      {Places::systemDaemons(r), "timer"},
  };
}

std::set<std::string> current(const std::vector<Place>& places) {
  std::set<std::string> out;
  for (const Place& place : places) {
    if (place.extension == "desktop") {
      // An entry switched off ("Hidden=true", as the Startup page's switch
      // writes it in the user's folder) starts nothing: not an item.
      for (const StartupEntries::Entry& e : StartupEntries::autostart(place.folder))
        if (!e.disabled) out.insert(e.path);
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(place.folder, ec);
    // A folder that is missing or unreadable has no items.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.extension() == "." + place.extension) out.insert(p.string());
    }
  }
  return out;
}

std::set<std::string> added(const std::optional<std::set<std::string>>& before, const std::set<std::string>& now) {
  if (!before) return {};
  std::set<std::string> out;
  for (const std::string& p : now)
    if (!before->count(p)) out.insert(p);
  return out;
}

std::string name(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace LoginItemWatch
