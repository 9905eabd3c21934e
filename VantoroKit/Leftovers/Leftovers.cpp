#include "VantoroKit/Leftovers/Leftovers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "Platform/Files/Files.h"
#include "Platform/Files/SystemPackages.h"

#include "Platform/Apps/Applications.h"
#include "Platform/Apps/Bundles.h"
#include "Platform/Apps/RunningApps.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Leftovers/AppFolders.h"

std::string LeftoverGroup::name() const {
  std::string_view last = id;
  std::string_view rest = id;
  // The last part that is not empty; the whole identifier when every part is.
  while (!rest.empty()) {
    const size_t dot = rest.rfind('.');
    const std::string_view part = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    if (!part.empty()) {
      last = part;
      break;
    }
    rest = rest.substr(0, dot);
  }
  return Text::capitalized(last);
}

int64_t LeftoverGroup::selectedSize() const {
  int64_t sum = 0;
  for (const FileItem& item : items)
    if (item.selected) sum += item.size;
  return sum;
}

namespace Leftovers {
namespace {

bool allowed(const Text::Character& c) {
  return c.text == "-" || c.text == "_" || Text::isAlphabetic(c.first) || Text::isNumeric(c.first);
}

// Whether an entry's identifier is reported, given the installed ones lower-cased.
bool isLeftover(const std::string& id, const std::unordered_set<std::string>& installed) {
  const std::string lower = Text::lowercased(id);
  if (lower.starts_with("com.apple.") || installed.contains(lower)) return false;
  // A sub-identifier of an installed app (its agent, an extension); only this
  // direction counts: a shorter prefix of an installed identifier is reported.
  for (const std::string& i : installed)
    if (lower.size() > i.size() && lower.starts_with(i) && lower[i.size()] == '.') return false;
  return true;
}

constexpr std::array kDesktopFolders{"dconf",
                                     "pulse",
                                     "autostart",
                                     "systemd",
                                     "fontconfig",
                                     "environment.d",
                                     "menus",
                                     "applications",
                                     "icons",
                                     "fonts",
                                     "themes",
                                     "mime",
                                     "sounds",
                                     "keyrings",
                                     "trash",
                                     "gnome-session",
                                     "gnome-shell",
                                     "nautilus",
                                     "ibus",
                                     "xdg-desktop-portal",
                                     "flatpak",
                                     "pipewire",
                                     "wireplumber",
                                     "dbus-1",
                                     "session",
                                     "xorg",
                                     "gvfs-metadata",
                                     "tracker3",
                                     "goa-1.0",
                                     "evolution",
                                     "user-dirs",
                                     "gnupg",
                                     "ssh",
                                     "pki",
                                     "password-store",
                                     "config",
                                     "local",
                                     "cache",
                                     "var",
                                     "mozilla",
                                     "thumbnails",
                                     "recently-used",
                                     "mesa_shader_cache",
                                     "at-spi",
                                     "kde",
                                     "kdeconnect",
                                     "plasma",
                                     "xfce4",
                                     "lxsession",
                                     "cinnamon",
                                     "mate",
                                     "vantoro"};

std::string lowered(const std::string& s) { return Text::lowercased(s); }

// Whether the program of an "Exec" line is there: an absolute path under
// the system root, a bare name on PATH under it; one we cannot place counts as there.
bool programPresent(const std::string& exec, const Places::Roots& r) {
  auto program = Places::execProgram(exec, "");
  if (!program) return true;
  if (!program->path.empty()) return Files::isExecutableFile(Places::systemPath(r, program->path));
  if (program->name.empty() || program->written.find('/') != std::string::npos) return true;
  const std::string root = Places::systemPath(r, "/");
  return Files::findExecutable(program->name, Places::searchPath(), root.substr(0, root.size() - 1)).has_value();
}

void addEntryNames(const Places::DesktopApplication& app, std::set<std::string>& to) {
  to.insert(lowered(app.identifier));
  if (!app.name.empty()) to.insert(lowered(app.name));
  if (!app.startupWMClass.empty()) to.insert(lowered(app.startupWMClass));
  if (auto program = Places::execProgram(app.exec, "")) to.insert(lowered(program->name));
}

}  // namespace

bool isDesktopFolder(const std::string& lowerName) {
  if (lowerName.starts_with("gtk-") || lowerName.starts_with("qt") || lowerName.starts_with("kde")) return true;
  return std::find(kDesktopFolders.begin(), kDesktopFolders.end(), lowerName) != kDesktopFolders.end();
}

std::vector<RemovedApp> removedApps(const Places::Roots& linux) {
  std::map<std::string, std::set<std::string>> found;
  auto package = [&](const std::string& name) {
    std::set<std::string>& names = found[name];
    names.insert(lowered(name));
    for (const std::string& program : SystemPackages::debPrograms(name, linux)) names.insert(lowered(program));
  };
  std::set<std::string> installedDebs;
  for (const SystemPackages::DpkgRecord& rec : SystemPackages::dpkgRecords(linux)) {
    if (rec.state == "installed") installedDebs.insert(rec.package);
    if (rec.state == "config-files") package(rec.package);
  }
  for (const std::string& name : SystemPackages::aptRemoved(linux))
    if (!installedDebs.contains(name)) package(name);
  std::vector<Places::DesktopApplication> entries = Places::desktopApplications(linux);
  for (Places::DesktopApplication& app : Places::autostartEntries(linux)) entries.push_back(std::move(app));
  for (const Places::DesktopApplication& app : entries) {
    if (app.exec.empty() || programPresent(app.exec, linux)) continue;
    addEntryNames(app, found[app.identifier]);
  }
  std::vector<RemovedApp> out;
  for (auto& [id, names] : found) out.push_back({id, std::move(names)});
  return out;
}

std::set<std::string> installedNames(const Places::Roots& linux) {
  std::set<std::string> out;
  for (const std::string& name : SystemPackages::installedDebs(linux)) out.insert(lowered(name));
  for (const Places::DesktopApplication& app : Places::desktopApplications(linux))
    if (programPresent(app.exec, linux)) addEntryNames(app, out);
  // AppImages and Flatpak apps by the one list; a desktop entry counts above
  // only while its program is there.
  for (const Applications::Installed& app : Applications::installed(linux)) {
    if (app.kind == Applications::Installed::Kind::desktopEntry) continue;
    out.insert(lowered(app.identifier));
    out.insert(lowered(app.name));
  }
  return out;
}

std::vector<LeftoverGroup> linuxLeftovers(const std::vector<RemovedApp>& removed,
                                          const std::set<std::string>& installed, const Places::Roots& linux) {
  std::vector<LeftoverGroup> out;
  if (removed.empty()) return out;
  // Candidate folders with the name they answer to.
  std::vector<std::pair<std::string, std::string>> folders;
  for (const std::string& dir : {linux.configHome, linux.dataHome, linux.cacheHome}) {
    FastDir::list(dir, [&](const DirEntry& e) {
      if (e.type == FastDir::kDirectory) folders.push_back({lowered(e.name), dir + "/" + e.name});
    });
  }
  FastDir::list(linux.home, [&](const DirEntry& e) {
    if (e.type == FastDir::kDirectory && e.name.size() > 1 && e.name[0] == '.')
      folders.push_back({lowered(e.name.substr(1)), linux.home + "/" + e.name});
  });
  std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::set<std::string> taken;
  for (const RemovedApp& app : removed) {
    LeftoverGroup g;
    g.id = app.id;
    std::vector<std::string> paths;
    for (const auto& [name, path] : folders) {
      if (!app.names.contains(name) || installed.contains(name) || isDesktopFolder(name)) continue;
      if (taken.insert(path).second) paths.push_back(path);
    }
    if (paths.empty()) continue;
    const std::vector<int64_t> sizes = FS::sizes(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
      FileItem item;
      item.url = paths[i];
      item.size = sizes[i];
      g.items.push_back(std::move(item));
    }
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<std::string> defaultRoots() {
  return {"/Applications", "/System/Applications", FS::home() + "/Applications"};
}

std::set<std::string> installedIDs(const std::vector<std::string>& roots, const Places::Roots& linux) {
  std::set<std::string> out;
  for (const std::string& root : roots) {
    for (const std::string& path : AppFolders::bundles(root))
      if (auto id = Bundles::identifier(path)) out.insert(std::move(*id));
  }
  // Applications started from elsewhere (a disk image, Downloads).
  for (RunningApps::App& app : RunningApps::list()) out.insert(std::move(app.identifier));
  for (Applications::Installed& app : Applications::installed(linux)) out.insert(std::move(app.identifier));
  return out;
}

std::optional<std::string> bundleID(std::string_view name) {
  if (!Utf8::valid(name)) return std::nullopt;
  for (std::string_view suffix : {".plist", ".savedState", ".binarycookies"})
    if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  // Parts are split at dots that stand as characters of their own; a dot
  // carrying a combining mark is a character that is not allowed.
  size_t parts = 1;
  bool partEmpty = true;
  for (const Text::Character& c : Text::characters(name)) {
    if (c.text == ".") {
      if (partEmpty) return std::nullopt;
      ++parts;
      partEmpty = true;
    } else if (allowed(c)) {
      partEmpty = false;
    } else {
      return std::nullopt;
    }
  }
  if (partEmpty || parts < 3) return std::nullopt;
  return std::string(name);
}

std::vector<LeftoverGroup> find(const std::string& library, const std::set<std::string>& installed,
                                const Places::Roots& linux) {
  std::unordered_set<std::string> lowered;
  for (const std::string& id : installed) lowered.insert(Text::lowercased(id));

  struct Found {
    std::string id;
    std::string path;
  };
  std::vector<Found> found;
  auto consider = [&](const std::string& name, std::string path) {
    auto id = bundleID(name);
    if (id && isLeftover(*id, lowered)) found.push_back({std::move(*id), std::move(path)});
  };
  for (const char* place : places) {
    const std::string folder = library + "/" + place;
    FastDir::list(folder, [&](const DirEntry& e) { consider(e.name, folder + "/" + e.name); });
  }
  for (Places::LeftoverFolder& f : Places::leftoverFolders(linux)) consider(f.identifier, std::move(f.path));

  // Only what passed every rule is measured.
  std::vector<std::string> paths;
  for (const Found& f : found) paths.push_back(f.path);
  const std::vector<int64_t> sizes = FS::sizes(paths);

  // Keyed by the composed identifier: canonically equal spellings are one identifier.
  std::map<std::string, LeftoverGroup> groups;
  for (size_t i = 0; i < found.size(); ++i) {
    LeftoverGroup& g = groups[Text::composed(found[i].id)];
    if (g.id.empty()) g.id = found[i].id;
    FileItem item;
    item.url = std::move(found[i].path);
    item.size = sizes[i];
    g.items.push_back(std::move(item));
  }
  // The map's byte order of composed UTF-8 is code-point order.
  std::vector<LeftoverGroup> out;
  out.reserve(groups.size());
  std::set<std::string> held;
  for (auto& [key, g] : groups) {
    for (const FileItem& item : g.items) held.insert(item.url);
    out.push_back(std::move(g));
  }
  for (LeftoverGroup& g : linuxLeftovers(removedApps(linux), installedNames(linux), linux)) {
    std::erase_if(g.items, [&](const FileItem& item) { return held.contains(item.url); });
    if (!g.items.empty()) out.push_back(std::move(g));
  }
  return out;
}

}  // namespace Leftovers
