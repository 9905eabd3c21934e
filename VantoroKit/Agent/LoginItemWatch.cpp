#include "VantoroKit/Agent/LoginItemWatch.h"

#include <filesystem>

#include "Platform/Files/Files.h"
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
    const std::string extension = "." + place.extension;
    const bool units = place.extension == "service" || place.extension == "timer";
    std::error_code ec;
    fs::directory_iterator it(place.folder, ec);
    // A folder that is missing or unreadable has no items.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().string();
      if (p.extension() != extension) continue;
      // A template ("name@.service") starts nothing by itself: its instances
      // do, each by the link that enables it.
      if (!units || !name.ends_with("@" + extension)) out.insert(p.string());
    }
    if (!units) continue;
    for (fs::directory_iterator sub(place.folder, ec); !ec && sub != fs::directory_iterator(); sub.increment(ec)) {
      const std::string folder = sub->path().filename().string();
      if (!folder.ends_with(".wants") && !folder.ends_with(".requires") && !folder.ends_with(".upholds")) continue;
      std::error_code inner;
      for (fs::directory_iterator link(sub->path(), inner); !inner && link != fs::directory_iterator();
           link.increment(inner)) {
        const std::string name = link->path().filename().string();
        if (link->path().extension() == extension && !StartupEntries::templateOf(name).empty() &&
            fs::exists(place.folder + "/" + StartupEntries::templateOf(name)))
          out.insert(link->path().string());
      }
    }
  }
  return out;
}

namespace {

// The folder of units a listed path belongs to: an instance's link lies in
// one of its install folders ("default.target.wants").
fs::path unitFolder(const fs::path& path) {
  const fs::path parent = path.parent_path();
  const std::string name = parent.filename().string();
  if (name.ends_with(".wants") || name.ends_with(".requires") || name.ends_with(".upholds"))
    return parent.parent_path();
  return parent;
}

}  // namespace

std::set<std::string> added(const std::optional<std::set<std::string>>& before, const std::set<std::string>& now) {
  if (!before) return {};
  std::set<std::string> out;
  for (const std::string& p : now)
    if (!before->count(p)) out.insert(p);
  return out;
}

std::set<std::string> jobs(const std::set<std::string>& added, const std::set<std::string>& now) {
  // The services the timers of `now` start, by their folder of units and name.
  std::set<std::string> started;
  for (const std::string& p : now) {
    const fs::path timer(p);
    if (timer.extension() != ".timer") continue;
    std::string service = timer.stem().string() + ".service";
    Files::ReadResult read = Files::readRegular(p, StartupEntries::kMaxBytes, Files::Links::follow);
    if (read.error == 0) {
      if (auto unit = StartupEntries::unitFile(read.data).timerUnit) {
        // "Unit=sync@%i.service" names its service by the timer's own name.
        StartupEntries::Specifiers own;
        own.unit = timer.filename().string();
        service = StartupEntries::expandSpecifiers(*unit, own).value_or(*unit);
      }
    }
    if (service.find('/') == std::string::npos) started.insert((unitFolder(timer) / service).string());
  }
  std::set<std::string> out;
  for (const std::string& p : added) {
    const fs::path path(p);
    if (!started.count((unitFolder(path) / path.filename()).string())) out.insert(p);
  }
  return out;
}

std::string name(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace LoginItemWatch
