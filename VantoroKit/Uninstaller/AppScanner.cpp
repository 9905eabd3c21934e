#include "VantoroKit/Uninstaller/AppScanner.h"

#include <algorithm>
#include <array>

#include "Platform/Apps/AppImages.h"
#include "Platform/Apps/Applications.h"
#include "Platform/Apps/Bundles.h"
#include "Platform/Apps/Flatpak.h"
#include "Platform/Apps/IconTheme.h"
#include "Platform/Files/Packages.h"
#include "Platform/Files/Places.h"
#include "Platform/Text/Locale.h"
#include "Platform/Text/Text.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Recognition/KeptStores.h"

namespace AppScanner {
namespace {

constexpr std::array kLibraryFolders{
    "Application Support", "Caches",           "Preferences",  "Logs",   "Saved Application State",
    "Containers",          "Group Containers", "HTTPStorages", "WebKit", "Cookies",
    "LaunchAgents"};

std::string join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// "X.app" with a name before the extension; ".app" alone is a hidden file.
bool hasAppExtension(std::string_view name) { return name.size() > 4 && name.ends_with(".app"); }

// `s` begins with `x`, then `separator` as a character of its own (no mark joined to it).
bool beginsWithThen(std::string_view s, std::string_view x, char separator) {
  return s.size() > x.size() && s.starts_with(x) && s[x.size()] == separator &&
         Text::startsCharacter(s.substr(x.size() + 1));
}

// Where the first "." of `s` stands as a character; npos when none does.
size_t firstDot(std::string_view s) {
  for (size_t at = s.find('.'); at != std::string_view::npos; at = s.find('.', at + 1))
    if (Text::startsCharacter(s.substr(at + 1))) return at;
  return std::string_view::npos;
}

void sortByName(std::vector<AppEntry>& apps) {
  Locale::NameCollator order;
  std::stable_sort(apps.begin(), apps.end(),
                   [&](const AppEntry& a, const AppEntry& b) { return order.less(a.name, b.name); });
}

}  // namespace

bool fits(std::string_view s, std::string_view x) {
  if (s == x || beginsWithThen(s, x, '.') || beginsWithThen(s, x, '-') || beginsWithThen(s, x, '_')) return true;
  const size_t dot = firstDot(s);
  if (dot == std::string_view::npos) return false;
  const std::string_view rest = s.substr(dot + 1);
  return rest == x || beginsWithThen(rest, x, '.');
}

std::vector<std::string> defaultRoots() { return {"/Applications", join(FS::home(), "Applications")}; }

std::vector<std::string> find(const std::string& folder, int depth) {
  std::vector<std::string> out;
  FastDir::list(folder, [&](const DirEntry& e) {
    std::string path = join(folder, e.name);
    if (hasAppExtension(e.name)) {
      out.push_back(std::move(path));
    } else if (depth > 0 && e.type == FastDir::kDirectory && !Packages::isPackage(path)) {
      // A link to a folder lists as a link, so it is never entered.
      for (std::string& inner : find(path, depth - 1)) out.push_back(std::move(inner));
    }
  });
  return out;
}

std::vector<AppEntry> apps(const std::vector<std::string>& roots) {
  std::vector<AppEntry> out;
  for (const std::string& root : roots) {
    for (std::string& path : find(root, 2)) {
      auto bundle = Bundles::open(path);
      if (!bundle) continue;
      auto id = bundle->identifier();
      if (!id || id->starts_with("com.apple.")) continue;
      AppEntry e;
      const std::string file = path.substr(path.rfind('/') + 1);
      e.name = bundle->value("CFBundleName").value_or(file.substr(0, file.size() - 4));
      e.bundleID = std::move(*id);
      e.icon = path;
      e.url = std::move(path);
      out.push_back(std::move(e));
    }
  }
  std::vector<std::string> urls;
  for (const AppEntry& e : out) urls.push_back(e.url);
  const std::vector<int64_t> sizes = FS::sizes(urls);
  for (size_t i = 0; i < out.size(); ++i) out[i].size = sizes[i];
  sortByName(out);
  return out;
}

std::vector<AppEntry> linuxApps(const Places::Roots& roots) {
  std::vector<AppEntry> out;
  for (AppImages::AppImage& a : AppImages::list(roots)) {
    // An image outside the home or of another account is not the user's to
    // remove, whatever an entry of the user's says (any program can write one).
    const AppImages::Removal removal = AppImages::removal(a.path, roots);
    if (removal == AppImages::Removal::none) continue;
    AppEntry e;
    e.kind = AppEntry::Kind::appImage;
    e.link = removal == AppImages::Removal::link;
    e.name = std::move(a.name);
    e.bundleID = std::move(a.identifier);
    e.icon = a.path;
    e.url = std::move(a.path);
    e.desktopEntry = std::move(a.desktopEntry);
    e.iconFile = IconTheme::lookup(a.icon, roots);
    e.iconName = std::move(a.icon);
    out.push_back(std::move(e));
  }
  std::vector<std::string> urls;
  for (const AppEntry& e : out) urls.push_back(e.url);
  const std::vector<int64_t> sizes = FS::sizes(urls);
  for (size_t i = 0; i < out.size(); ++i) out[i].size = sizes[i];
  if (auto flatpaks = Flatpak::installed()) {
    for (Flatpak::App& a : *flatpaks) {
      AppEntry e;
      e.kind = AppEntry::Kind::flatpak;
      e.url = Applications::flatpakFolder(a.identifier, a.installation, roots);
      e.icon = e.url;
      e.name = std::move(a.name);
      e.bundleID = std::move(a.identifier);
      e.installation = std::move(a.installation);
      // Deployments share files with their runtimes by hard links: the tool's figure, not a walk.
      e.size = a.size;
      out.push_back(std::move(e));
    }
  }
  sortByName(out);
  return out;
}

std::vector<AppEntry> all(const std::vector<std::string>& roots) {
  std::vector<AppEntry> out = apps(roots);
  for (AppEntry& e : linuxApps()) out.push_back(std::move(e));
  sortByName(out);
  return out;
}

std::vector<std::string> defaultFolders() {
  std::vector<std::string> out;
  const std::string library = join(FS::home(), "Library");
  for (const char* name : kLibraryFolders) out.push_back(join(library, name));
  for (const std::string& folder : Places::appFileFolders()) out.push_back(folder);
  return out;
}

std::set<InstalledSoftware::Owner> owners(const AppEntry& app, const Places::Roots& roots) {
  switch (app.kind) {
    case AppEntry::Kind::appImage:
      return {InstalledSoftware::appImageOwner(app.url), InstalledSoftware::programOwner(app.url, roots)};
    case AppEntry::Kind::flatpak:
      return {{InstalledSoftware::Owner::Kind::flatpak, app.bundleID}};
    case AppEntry::Kind::bundle:
      break;
  }
  return {};
}

std::vector<FileItem> leftovers(const AppEntry& app, const std::set<std::string>& otherApps,
                                const std::vector<std::string>& folders, const Places::Roots& roots) {
  return leftovers(app, otherApps, folders, InstalledSoftware::Snapshot::read(roots));
}

std::vector<FileItem> leftovers(const AppEntry& app, const std::set<std::string>& otherApps,
                                const std::vector<std::string>& folders, const InstalledSoftware::Snapshot& installed) {
  const Places::Roots& roots = installed.roots();
  const std::set<InstalledSoftware::Owner> itself = owners(app, roots);
  const std::string appKey = Text::lowercased(app.bundleID);
  const std::string nameKey = Text::lowercased(app.name);
  // An empty identifier would fit every hidden entry and every name beginning "-" or "_".
  const bool byIdentifier = !appKey.empty();
  const bool byName = Text::characterCount(nameKey) >= 4;
  // The longer identifiers of the other apps, each of which may take an entry away.
  std::vector<std::string> longer;
  if (byIdentifier) {
    const size_t length = Text::characterCount(appKey);
    for (const std::string& other : otherApps)
      if (Text::characterCount(other) > length) longer.push_back(Text::lowercased(other));
  }

  std::vector<FileItem> out;
  for (const std::string& folder : folders) {
    FastDir::list(folder, [&](const DirEntry& e) {
      const std::string entryName = Text::lowercased(e.name);
      std::string_view entryStem = entryName;
      if (entryStem.ends_with(".plist")) entryStem.remove_suffix(6);
      bool ticked = byIdentifier && fits(entryStem, appKey);
      if (ticked) {
        ticked = std::none_of(longer.begin(), longer.end(), [&](const std::string& o) { return fits(entryStem, o); });
      }
      const bool named = byName && (entryName == nameKey || beginsWithThen(entryName, nameKey, '.'));
      if (!ticked && !named) return;
      // Secrets and shared stores never go with an app, nor what other installed software uses.
      if (KeptStores::kept(entryStem) || installed.carries(entryStem, itself)) return;
      FileItem row;
      row.url = join(folder, e.name);
      row.selected = ticked;
      out.push_back(std::move(row));
    });
  }
  if (app.kind == AppEntry::Kind::appImage) {
    // What desktop integration made for the image goes with it; Flatpak removes its own exports.
    std::vector<std::string> made = AppImages::iconFiles({.icon = app.iconName}, roots);
    if (!app.desktopEntry.empty()) made.insert(made.begin(), app.desktopEntry);
    for (std::string& path : made) {
      if (std::any_of(out.begin(), out.end(), [&](const FileItem& row) { return row.url == path; })) continue;
      FileItem row;
      row.url = std::move(path);
      row.selected = true;
      out.push_back(std::move(row));
    }
  }
  std::vector<std::string> urls;
  for (const FileItem& row : out) urls.push_back(row.url);
  const std::vector<int64_t> sizes = FS::sizes(urls);
  for (size_t i = 0; i < out.size(); ++i) out[i].size = sizes[i];
  std::stable_sort(out.begin(), out.end(), [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
  return out;
}

}  // namespace AppScanner
