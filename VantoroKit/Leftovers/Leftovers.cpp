#include "VantoroKit/Leftovers/Leftovers.h"

#include <algorithm>
#include <map>
#include <unordered_set>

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

}  // namespace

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
  for (Places::DesktopApplication& app : Places::desktopApplications(linux)) out.insert(std::move(app.identifier));
  for (Places::FlatpakApp& app : Places::flatpakApps(linux)) out.insert(std::move(app.identifier));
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
  for (auto& [key, g] : groups) out.push_back(std::move(g));
  return out;
}

}  // namespace Leftovers
