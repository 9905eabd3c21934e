// Classification of cache folders and the browsers' own cache folders.
#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>

#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Junk/JunkPlaces.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Recognition/HomeJunk.h"
#include "VantoroKit/Recognition/JunkKinds.h"

namespace JunkScanner {
namespace {

using std::string_view;

constexpr std::array kBrowserWords{"microsoft edge",    "google",           "firefox",     "org.mozilla",
                                   "com.apple.safari",  "bravesoftware",    "arc",         "company.thebrowser",
                                   "com.operasoftware", "vivaldi",          "com.vivaldi", "com.microsoft.edgemac",
                                   "chromium",          "com.google.chrome"};

constexpr std::array kUpdaterWords{"updater", "shipit", "autoupdate"};

constexpr std::array kCreativeWords{"com.adobe",
                                    "adobe",
                                    "csxs",
                                    "blender",
                                    "effectcraft",
                                    "com.sony.imaging",
                                    "autodesk",
                                    "com.autodesk",
                                    "maxon",
                                    "net.maxon",
                                    "com.blackmagic",
                                    "figma",
                                    "com.figma",
                                    "cavalry",
                                    "com.sidefx",
                                    "com.apple.finalcut",
                                    "com.apple.logic",
                                    "com.native-instruments",
                                    "ableton",
                                    "com.ableton",
                                    "com.battleaxe",
                                    "com.maxon",
                                    "capture one",
                                    "com.phaseone"};

constexpr std::array kMediaWords{
    "com.spotify",         "spotify",          "discord",      "com.hnc.discord",    "slack",    "com.tinyspeck",
    "com.microsoft.teams", "us.zoom",          "whatsapp",     "net.whatsapp",       "telegram", "ru.keepcoder",
    "com.apple.music",     "com.apple.itunes", "com.apple.tv", "com.apple.podcasts", "signal",   "org.whispersystems"};

constexpr std::array kDeveloperWords{
    "pip",           "homebrew",  "pnpm",       "node-gyp", "typescript", "dotslash",      "yarn",
    "com.apple.dt.", "jetbrains", "claude-cli", "go-build", "cocoapods",  "org.cocoapods", "ms-playwright",
    "puppeteer",     "electron",  "deno",       "bun",      "cargo",      "npm",           "com.microsoft.vscode",
    "org.swift",     "carthage"};

constexpr std::array kSystemWords{"com.apple.", "geoservices", "cloudkit", "passkit", "familycircled"};

// Long words match as prefixes; words of four characters or fewer must match whole.
template <size_t N>
bool matches(string_view lower, const std::array<const char*, N>& words) {
  for (string_view w : words) {
    if (w.size() > 4 ? lower.starts_with(w) : lower == w) return true;
  }
  return false;
}

struct Browser {
  const char* label;
  const char* folder;
};

constexpr std::array kBrowsers{Browser{"Chrome", "Google/Chrome"},
                               Browser{"Edge", "Microsoft Edge"},
                               Browser{"Brave", "BraveSoftware/Brave-Browser"},
                               Browser{"Arc", "Arc/User Data"},
                               Browser{"Vivaldi", "Vivaldi"},
                               Browser{"Opera", "com.operasoftware.Opera"},
                               Browser{"Chromium", "Chromium"}};

constexpr std::array kBrowserWideCaches{"GrShaderCache", "ShaderCache", "GraphiteDawnCache", "component_crx_cache"};
constexpr std::array kProfileCaches{"Code Cache", "GPUCache", "DawnWebGPUCache", "DawnGraphiteCache", "GrShaderCache"};

bool isProfile(const std::string& name) {
  return name == "Default" || name == "Guest Profile" || name.starts_with("Profile ");
}

// A browser's cache folder as far as it proves (JunkKinds::cacheParts):
// reached through no link, whole only when it holds nothing that stays.
void addProved(const Places::Roots& roots, const std::string& path, const std::string& label,
               std::vector<FileItem>& to) {
  std::vector<JunkKinds::Part> parts = JunkKinds::cacheParts(roots, path, JunkKinds::Keeper::tool);
  std::vector<std::string> labels;
  for (const JunkKinds::Part& p : parts)
    labels.push_back(p.path == path ? label : label + " · " + p.path.substr(path.size() + 1));
  for (FileItem& it : places::partItems(parts, labels))
    if (it.size > 0) to.push_back(std::move(it));
}

// The same for the parts that HomeJunk proved already.
void addParts(const std::vector<HomeJunk::BrowserCache>& caches, std::vector<FileItem>& to) {
  std::vector<JunkKinds::Part> parts;
  std::vector<std::string> labels;
  for (const HomeJunk::BrowserCache& c : caches) {
    parts.push_back(c.part);
    labels.push_back(c.label);
  }
  for (FileItem& it : places::partItems(parts, labels))
    if (it.size > 0) to.push_back(std::move(it));
}

// The names of the folders directly in `dir` (links are no folders).
std::set<std::string> folderNames(const std::string& dir) {
  std::set<std::string> out;
  for (const places::Child& c : places::children(dir))
    if (c.type == FastDir::kDirectory) out.insert(c.name);
  return out;
}

// The cache folders of one browser's data folder, by the same rules wherever
// it lives; only those its listing holds are proved (most profiles lack most).
void addBrowserFolder(const Places::Roots& roots, const std::string& label, const std::string& root, BrowserData& out) {
  const std::vector<places::Child> children = places::children(root);
  for (const char* name : kBrowserWideCaches) {
    const bool there = std::any_of(children.begin(), children.end(), [&](const places::Child& c) {
      return c.name == name && c.type == FastDir::kDirectory;
    });
    if (there) addProved(roots, places::join(root, name), label + " · " + name, out.caches);
  }
  for (const places::Child& profile : children) {
    if (!isProfile(profile.name) || profile.type != FastDir::kDirectory) continue;
    const std::string prefix = label + " · " + profile.name;
    const std::set<std::string> inProfile = folderNames(profile.path);
    for (const char* name : kProfileCaches)
      if (inProfile.contains(name))
        addProved(roots, places::join(profile.path, name), prefix + " · " + name, out.caches);
    if (!inProfile.contains("Service Worker")) continue;
    const std::set<std::string> worker = folderNames(places::join(profile.path, "Service Worker"));
    if (worker.contains("CacheStorage"))
      addProved(roots, places::join(profile.path, "Service Worker/CacheStorage"), prefix + " · Offline site data",
                out.offline);
    if (worker.contains("ScriptCache"))
      addProved(roots, places::join(profile.path, "Service Worker/ScriptCache"), prefix + " · Offline site scripts",
                out.offline);
  }
}

}  // namespace

CacheKind cacheKind(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (matches(lower, kBrowserWords)) return CacheKind::browser;
  for (string_view w : kUpdaterWords) {
    if (lower.find(w) != std::string::npos) return CacheKind::updater;
  }
  if (matches(lower, kCreativeWords)) return CacheKind::creative;
  if (matches(lower, kMediaWords)) return CacheKind::media;
  if (matches(lower, kDeveloperWords)) return CacheKind::developer;
  if (matches(lower, kSystemWords)) return CacheKind::system;
  return CacheKind::other;
}

BrowserData browserData() { return browserData(Places::current()); }

BrowserData browserData(const Places::Roots& roots) {
  BrowserData out;
  Places::Roots r = roots;
  r.home = FS::home();
  const std::string support = places::join(r.home, "Library/Application Support");
  for (const Browser& b : kBrowsers) addBrowserFolder(r, b.label, places::join(support, b.folder), out);
  for (const Places::BrowserData& b : Places::browserDataFolders(r)) addBrowserFolder(r, b.label, b.path, out);
  // Linux browsers keep their disk caches apart from the profile, each proved as a cache folder.
  addParts(HomeJunk::browserCaches(r), out.caches);
  return out;
}

}  // namespace JunkScanner
