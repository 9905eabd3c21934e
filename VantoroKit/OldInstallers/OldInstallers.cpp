#include "VantoroKit/OldInstallers/OldInstallers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "Platform/Apps/AppImages.h"
#include "Platform/Apps/SystemPackages.h"

#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Leftovers/AppFolders.h"

namespace OldInstallers {
namespace {

// An installed name with its letters, worked out once per search.
struct Candidate {
  const std::string* name;
  std::string letters;
  size_t count = 0;
};

std::vector<Candidate> candidates(const std::vector<std::string>& installed) {
  std::vector<Candidate> out;
  for (const std::string& name : installed) {
    std::string l = letters(name);
    const size_t count = Text::characterCount(l);
    // Short names would claim far too many installers.
    if (count >= kMinimumLetters) out.push_back({&name, std::move(l), count});
  }
  return out;
}

// Whether `text` holds `part` as a run of whole characters.
bool holds(std::string_view text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    if (Text::startsCharacter(text.substr(at)) && Text::startsCharacter(text.substr(at + part.size()))) return true;
  }
  return false;
}

constexpr std::array kMacKinds{"dmg", "pkg", "mpkg"};

// The lower-cased extension of an installer kind; empty when there is none.
std::string kindOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  // "name." has no extension, nor has a hidden name such as ".dmg".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext = Text::lowercased(name.substr(dot + 1));
  return kinds().contains(ext) ? ext : std::string();
}

bool isMacKind(const std::string& ext) { return std::find(kMacKinds.begin(), kMacKinds.end(), ext) != kMacKinds.end(); }

std::optional<std::string> match(std::string_view name, const std::vector<Candidate>& installed) {
  if (!isMacKind(kindOf(name))) return std::nullopt;
  const size_t dot = name.rfind('.');
  const std::string stem = letters(name.substr(0, dot));
  const Candidate* best = nullptr;
  for (const Candidate& c : installed) {
    if ((!best || c.count > best->count) && holds(stem, c.letters)) best = &c;
  }
  if (!best) return std::nullopt;
  return *best->name;
}

}  // namespace

const std::set<std::string>& kinds() {
  static const std::set<std::string> set = [] {
    std::set<std::string> s(kMacKinds.begin(), kMacKinds.end());
    for (const char* ext : Places::linuxInstallerExtensions()) s.insert(ext);
    return s;
  }();
  return set;
}

std::vector<std::string> defaultRoots() { return {"/Applications", FS::home() + "/Applications"}; }

std::vector<std::string> installedNames(const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  for (const std::string& root : roots) {
    for (const std::string& path : AppFolders::bundles(root)) {
      const std::string file = path.substr(path.rfind('/') + 1);
      out.push_back(file.substr(0, file.size() - 4));
    }
  }
  return out;
}

LinuxInstalled linuxInstalled(const InstalledSoftware::Snapshot& installed) {
  LinuxInstalled out;
  out.roots = installed.roots();
  out.debs = installed.packages();
  out.rpms = SystemPackages::installedRpms();
  auto realPath = [&](const std::string& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(Places::reach(path, out.roots), ec);
    if (!ec) out.programs.insert(real.string());
  };
  auto named = [&](const std::string& name, const std::string& shown) {
    if (const std::string key = nameKey(name); !key.empty()) out.appNames.emplace(key, shown);
  };
  for (const InstalledSoftware::Entry& e : installed.entries()) {
    if (e.autostart || !e.installed()) continue;
    out.entryNames.emplace(e.app.identifier, e.app.shownName);
    named(e.app.shownName, e.app.shownName);
    named(e.app.name, e.app.shownName);
    if (!e.command) continue;
    if (auto program = installed.programs().locate(*e.command, e.app.workingFolder);
        program && e.command->kind != DesktopEntry::Command::Kind::flatpak)
      realPath(*program);
  }
  for (const InstalledSoftware::FlatpakApp& a : installed.flatpaks()) {
    out.flatpaks.insert(a.identifier);
    out.entryNames.emplace(a.identifier, a.name);
    if (a.name != a.identifier) named(a.name, a.name);
  }
  // An AppImage that no entry runs ("~/Applications") is installed all the same.
  for (const AppImages::AppImage& a : installed.appImages()) {
    named(a.name, a.name);
    named(AppImages::appName(a.path.substr(a.path.rfind('/') + 1)), a.name);
    realPath(a.path);
  }
  return out;
}

LinuxInstalled linuxInstalled(const Places::Roots& linux) {
  return linuxInstalled(InstalledSoftware::Snapshot::read(linux));
}

std::string nameKey(std::string_view name) {
  std::string out;
  for (const char c : Text::lowercased(name))
    if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) out.push_back(c);
  return out;
}

std::optional<std::string> linuxApp(const std::string& path, std::string_view name, const LinuxInstalled& installed) {
  const std::string ext = kindOf(name);
  if (ext.empty() || isMacKind(ext)) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (!ec && installed.programs.contains(real.string())) return std::nullopt;  // the app itself
  auto shown = [&](const std::string& id) {
    auto entry = installed.entryNames.find(id);
    return entry != installed.entryNames.end() ? entry->second : id;
  };
  if (ext == "deb") {
    if (installed.debs.empty()) return std::nullopt;
    auto package = SystemPackages::debPackage(path);
    if (!package || !installed.debs.contains(*package)) return std::nullopt;
    // The app of the package's own desktop entry ("google-chrome-stable" installs "google-chrome").
    for (const std::string& id : SystemPackages::debEntries(*package, installed.roots))
      if (auto entry = installed.entryNames.find(id); entry != installed.entryNames.end()) return entry->second;
    return shown(*package);
  } else if (ext == "rpm") {
    if (!installed.rpms) return std::nullopt;
    auto package = SystemPackages::rpmPackage(path);
    if (package && installed.rpms->contains(*package)) return shown(*package);
  } else if (ext == "flatpakref") {
    auto id = SystemPackages::flatpakrefName(path);
    if (id && installed.flatpaks.contains(*id)) return shown(*id);
  } else if (ext == "appimage") {
    const std::string key = nameKey(AppImages::appName(name));
    if (auto app = installed.appNames.find(key); !key.empty() && app != installed.appNames.end()) return app->second;
  }
  return std::nullopt;
}

std::string letters(std::string_view text) {
  std::string out;
  if (!Utf8::valid(text)) return out;
  const std::string lower = Text::lowercased(text);  // the characters point into it
  for (const Text::Character& c : Text::characters(lower))
    if (Text::isLetter(c.first)) out += c.text;
  return out;
}

std::optional<std::string> app(std::string_view name, const std::vector<std::string>& installed) {
  return match(name, candidates(installed));
}

std::vector<std::string> defaultFolders() { return FS::downloadsAndDesktop(); }

std::vector<FileItem> find(const std::vector<std::string>& folders, const std::vector<std::string>& installed) {
  return find(folders, installed, LinuxInstalled{});
}

std::vector<FileItem> find(const std::vector<std::string>& folders, const std::vector<std::string>& installed,
                           const LinuxInstalled& linux) {
  const std::vector<Candidate> names = candidates(installed);
  std::vector<FileItem> out;
  for (const std::string& folder : folders) {
    FastDir::list(folder, [&](const DirEntry& e) {
      auto owner = match(e.name, names);
      if (!owner) owner = linuxApp(folder + "/" + e.name, e.name, linux);
      if (!owner) return;
      FileItem item;
      item.url = folder + "/" + e.name;
      item.selected = true;
      item.label = e.name + " · " + *owner + " is installed";
      out.push_back(std::move(item));
    });
  }
  std::vector<std::string> paths;
  for (const FileItem& item : out) paths.push_back(item.url);
  const std::vector<int64_t> sizes = FS::sizes(paths);
  for (size_t i = 0; i < out.size(); ++i) out[i].size = sizes[i];
  std::stable_sort(out.begin(), out.end(), [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
  return out;
}

}  // namespace OldInstallers
