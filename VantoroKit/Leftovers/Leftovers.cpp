#include "VantoroKit/Leftovers/Leftovers.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "Platform/Apps/SystemPackages.h"
#include "VantoroKit/Recognition/KeptStores.h"

#include "Platform/Apps/Bundles.h"
#include "Platform/Apps/RunningApps.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Leftovers/AppFolders.h"

std::string LeftoverGroup::name() const {
  if (!title.empty()) return title;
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

std::string lowered(const std::string& s) { return Text::lowercased(s); }

}  // namespace

std::vector<RemovedApp> removedApps(const InstalledSoftware::Snapshot& installed) {
  const Places::Roots& linux = installed.roots();
  std::map<std::string, RemovedApp> found;
  auto package = [&](const std::string& name) {
    RemovedApp& app = found[name];
    app.id = name;
    app.names.insert(lowered(name));
    for (const std::string& program : SystemPackages::debPrograms(name, linux)) app.names.insert(lowered(program));
  };
  for (const SystemPackages::DpkgRecord& rec : SystemPackages::dpkgRecords(linux))
    if (rec.state == "config-files") package(rec.package);
  for (const std::string& name : SystemPackages::aptRemoved(linux))
    if (!installed.packages().contains(name)) package(name);
  for (const InstalledSoftware::Entry& e : installed.entries()) {
    if (e.installed()) continue;
    RemovedApp& app = found[e.app.identifier];
    app.id = e.app.identifier;
    if (app.title.empty()) app.title = e.app.shownName;
    for (const std::string* name : {&e.app.identifier, &e.app.name, &e.app.startupWMClass})
      if (!name->empty()) app.names.insert(lowered(*name));
    if (e.command) {
      const std::string& program = e.command->program;
      app.names.insert(lowered(program.substr(program.rfind('/') + 1)));
    }
  }
  std::vector<RemovedApp> out;
  for (auto& [id, app] : found) {
    // Installed again, or by other means: never both installed and removed.
    if (installed.carries(lowered(id))) continue;
    out.push_back(std::move(app));
  }
  return out;
}

bool claimable(std::string_view name, const InstalledSoftware::Snapshot& installed) {
  return !KeptStores::kept(name) && !installed.carries(Text::lowercased(name));
}

std::vector<LeftoverGroup> linuxLeftovers(const std::vector<RemovedApp>& removed,
                                          const InstalledSoftware::Snapshot& installed) {
  const Places::Roots& linux = installed.roots();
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
    g.title = app.title;
    std::vector<std::string> paths;
    for (const auto& [name, path] : folders) {
      if (!app.names.contains(name) || !claimable(name, installed)) continue;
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

std::set<std::string> installedIDs(const std::vector<std::string>& roots, const InstalledSoftware::Snapshot& linux,
                                   const std::string& machine) {
  std::set<std::string> out;
  for (const std::string& root : roots) {
    for (const std::string& path : AppFolders::bundles(root))
      if (auto id = Bundles::identifier(path)) out.insert(std::move(*id));
  }
  // Applications started from elsewhere (a disk image, Downloads).
  for (RunningApps::App& app : RunningApps::list(machine)) out.insert(std::move(app.identifier));
  for (const std::string& id : linux.identifiers()) out.insert(id);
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
                                const InstalledSoftware::Snapshot& linux) {
  std::unordered_set<std::string> lowered;
  for (const std::string& id : installed) lowered.insert(Text::lowercased(id));

  struct Found {
    std::string id;
    std::string path;
  };
  std::vector<Found> found;
  auto consider = [&](const std::string& name, std::string path) {
    auto id = bundleID(name);
    if (id && isLeftover(*id, lowered) && claimable(*id, linux)) found.push_back({std::move(*id), std::move(path)});
  };
  for (const char* place : places) {
    const std::string folder = library + "/" + place;
    FastDir::list(folder, [&](const DirEntry& e) { consider(e.name, folder + "/" + e.name); });
  }
  for (Places::LeftoverFolder& f : Places::leftoverFolders(linux.roots())) consider(f.identifier, std::move(f.path));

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
  // A removed entry names its app as the desktop showed it, also where its
  // folders are named by identifier (a Flatpak app's "~/.var/app/<id>").
  const std::vector<RemovedApp> removed = removedApps(linux);
  std::map<std::string, std::string> titles;  // lower-cased name -> title
  for (const RemovedApp& app : removed)
    if (!app.title.empty())
      for (const std::string& name : app.names) titles.emplace(name, app.title);

  // The map's byte order of composed UTF-8 is code-point order.
  std::vector<LeftoverGroup> out;
  out.reserve(groups.size());
  std::set<std::string> held;
  for (auto& [key, g] : groups) {
    for (const FileItem& item : g.items) held.insert(item.url);
    if (auto t = titles.find(Text::lowercased(g.id)); t != titles.end()) g.title = t->second;
    out.push_back(std::move(g));
  }
  for (LeftoverGroup& g : linuxLeftovers(removed, linux)) {
    std::erase_if(g.items, [&](const FileItem& item) { return held.contains(item.url); });
    if (!g.items.empty()) out.push_back(std::move(g));
  }
  return out;
}

}  // namespace Leftovers
