// The "Developer" rows of the junk list: build data, package caches, device
// support and node_modules folders of projects nobody touched for months.
#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"
#include "Platform/Text/DateText.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Junk/JunkPlaces.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Recognition/JunkKinds.h"

namespace JunkScanner {
namespace {

using Clock = std::chrono::system_clock;

constexpr int kOldProjectDays = 90;
constexpr int kProjectChangeCap = 50'000;
constexpr int kSearchDepth = 8;
constexpr uint32_t kHiddenFlag = 0x8000;

struct DevPlace {
  const char* path;
  const char* label;
  DevKind kind;
  bool selected;
};

constexpr std::array kDevPlaces{
    DevPlace{"Library/Developer/Xcode/DerivedData", "Xcode · DerivedData (build files)", DevKind::xcode, true},
    DevPlace{"Library/Developer/CoreSimulator/Caches", "Simulator caches", DevKind::xcode, true},
    DevPlace{"Library/Developer/Xcode/Archives", "Xcode Archives", DevKind::xcode, false},
    DevPlace{".npm/_cacache", "npm", DevKind::packages, true},
    DevPlace{".gradle/caches", "Gradle", DevKind::packages, true},
    DevPlace{".cargo/registry/cache", "Cargo downloaded crates", DevKind::packages, true},
    DevPlace{".cache/pip", "pip", DevKind::packages, true},
    DevPlace{"Library/pnpm/store", "pnpm store (shared by projects)", DevKind::packages, false},
    DevPlace{".cache/huggingface", "Hugging Face models", DevKind::other, false}};

constexpr std::array kDeviceSupportFolders{"iOS DeviceSupport", "watchOS DeviceSupport", "tvOS DeviceSupport",
                                           "visionOS DeviceSupport", "macOS DeviceSupport"};

struct PackageCache {
  const char* word;
  const char* label;
};

constexpr std::array kPackageCaches{PackageCache{"org.swift.swiftpm", "Swift Package Manager"},
                                    PackageCache{"cocoapods", "CocoaPods"},
                                    PackageCache{"org.cocoapods", "CocoaPods"},
                                    PackageCache{"yarn", "Yarn"},
                                    PackageCache{"pnpm", "pnpm"},
                                    PackageCache{"pip", "pip"},
                                    PackageCache{"homebrew", "Homebrew downloads"},
                                    PackageCache{"go-build", "Go build cache"},
                                    PackageCache{"carthage", "Carthage"},
                                    PackageCache{"org.carthage", "Carthage"},
                                    PackageCache{"cargo", "Cargo"},
                                    PackageCache{"npm", "npm"},
                                    PackageCache{"node-gyp", "node-gyp headers"}};

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

JunkCategory category(std::string name, std::string icon, std::string note, std::vector<FileItem> items) {
  places::sortBySize(items);
  return JunkCategory{.id = Uuid::random(),
                      .name = std::move(name),
                      .icon = std::move(icon),
                      .note = std::move(note),
                      .items = std::move(items),
                      .enabled = true,
                      .admin = false,
                      .group = std::string("Developer")};
}

}  // namespace

std::pair<DevKind, std::optional<std::string>> devKind(const std::string& cacheName) {
  const std::string lower = lowered(cacheName);
  if (lower.starts_with("com.apple.dt.")) return {DevKind::xcode, "Xcode · " + cacheName};
  for (const PackageCache& row : kPackageCaches) {
    std::string_view w = row.word;
    if (w.size() > 4 ? lower.starts_with(w) : lower == w) {
      return {DevKind::packages, std::string(row.label)};
    }
  }
  return {DevKind::other, std::nullopt};
}

std::optional<DevPlaceRule> devPlaceRule(const std::string& rel) {
  for (const DevPlace& place : kDevPlaces)
    if (rel == place.path) return DevPlaceRule{place.label, place.kind, place.selected};
  return std::nullopt;
}

std::vector<std::string> developerPlaces(const std::string& home) {
  std::vector<std::string> out;
  for (const DevPlace& place : kDevPlaces) out.push_back(places::join(home, place.path));
  return out;
}

std::vector<JunkCategory> developerJunk(const std::string& home, std::vector<FileItem> devCaches,
                                        Clock::time_point now) {
  return developerJunk(home, std::move(devCaches), {}, now);
}

std::vector<JunkCategory> developerJunk(const std::string& home, std::vector<FileItem> devCaches,
                                        std::vector<DevCache> linuxCaches, Clock::time_point now,
                                        const std::vector<std::string>& proved) {
  std::array<std::vector<FileItem>, 3> lists;  // by DevKind
  for (FileItem& item : devCaches) {
    auto [kind, label] = devKind(baseName(item.url));
    if (!item.label) item.label = std::move(label);
    lists[static_cast<size_t>(kind)].push_back(std::move(item));
  }
  Places::Roots roots;  // the places of the table all lie in the home
  roots.home = home;
  for (const DevPlace& place : kDevPlaces) {
    const std::string path = places::join(home, place.path);
    // Proved as any named row is: reached through no link, holding nothing that stays.
    if (!Files::exists(path) || FS::isCloudSynced(path)) continue;
    const bool known = std::find(proved.begin(), proved.end(), path) != proved.end();
    if (!known && JunkKinds::holdsWhatStays(roots, path)) continue;
    int64_t size = places::measure(path);
    if (size <= 0) continue;
    FileItem it = places::item(path, size, place.selected);
    it.label = place.label;
    lists[static_cast<size_t>(place.kind)].push_back(std::move(it));
  }
  for (DevCache& c : linuxCaches) lists[static_cast<size_t>(c.kind)].push_back(std::move(c.item));
  for (std::string folder : kDeviceSupportFolders) {
    const std::string platform = folder.substr(0, folder.size() - std::string(" DeviceSupport").size());
    for (const places::Child& c : places::children(places::join(home, "Library/Developer/Xcode/" + folder))) {
      if (!Files::exists(c.path)) continue;
      int64_t size = places::measure(c);
      if (size <= 0) continue;
      FileItem it = places::item(c.path, size, false);
      it.label = platform + " device support · " + c.name;
      lists[static_cast<size_t>(DevKind::xcode)].push_back(std::move(it));
    }
  }

  std::vector<JunkCategory> cats;
  cats.push_back(
      category("Xcode", "hammer", "Build files and simulator caches · rebuilt when needed", std::move(lists[0])));
  cats.push_back(category("Package Caches", "shippingbox", "Downloaded packages · fetched again when needed",
                          std::move(lists[1])));
  cats.push_back(category("Other Developer Caches", "wrench.and.screwdriver", "Editors, test browsers, runtimes",
                          std::move(lists[2])));
  JunkCategory old =
      category("Old node_modules", "folder.badge.minus",
               "In projects untouched for " + std::to_string(kOldProjectDays) + "+ days · npm install brings them back",
               oldNodeModules(home, now, kOldProjectDays));
  old.enabled = false;
  cats.push_back(std::move(old));
  std::erase_if(cats, [](const JunkCategory& c) { return c.items.empty(); });
  return cats;
}

std::optional<Clock::time_point> projectLastChange(const std::string& path, int cap) {
  auto newest = FastDir::newestModified(path, cap, [](const std::string& dir, const DirEntry& e) {
    return e.name == "node_modules" || (e.name == "objects" && dir.ends_with("/.git"));
  });
  if (!newest) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*newest)));
}

std::vector<FileItem> oldNodeModules(const std::string& home, Clock::time_point now, int days) {
  return oldNodeModules(home, now, days, FileIndex::shared());
}

std::vector<FileItem> oldNodeModules(const std::string& home, Clock::time_point now, int days, FileIndex& index) {
  std::string excluded = places::join(home, "Library") + "/";
  struct Candidate {
    std::string path;
    std::optional<int64_t> size;
  };
  std::vector<Candidate> candidates;
  if (index.isKept(home, /*includeCloud=*/false)) {
    // An index at hand: no walk of the home folder, and its totals are the sizes.
    IndexTree tree = index.tree(home, false, ScanCounter::current());
    excluded = places::join(tree.root, "Library") + "/";  // the index spells paths resolved
    const std::vector<int64_t> totals = tree.totals();
    constexpr uint8_t kAnyFlag = DirFlags::hidden | DirFlags::package | DirFlags::cloud | DirFlags::skipped;
    for (size_t i = 0; i < tree.dirs.size(); ++i) {
      const IndexedDir& d = tree.dirs[i];
      if (d.name != "node_modules" || !d.alive || d.flags.has(kAnyFlag)) continue;
      std::string path = tree.path(static_cast<int>(i));
      if (path.starts_with(excluded)) continue;
      // Only the outermost node_modules of a path counts.
      const std::string parent = path.substr(0, path.size() - std::string("/node_modules").size());
      if (("/" + parent + "/").find("/node_modules/") != std::string::npos) continue;
      candidates.push_back({std::move(path), totals[i]});
    }
  } else {
    for (std::string& p : findNodeModules(home, excluded, kSearchDepth)) {
      candidates.push_back({std::move(p), std::nullopt});
    }
  }

  std::vector<FileItem> out;
  ScanCounter* counter = ScanCounter::current();
  for (const Candidate& c : candidates) {
    if (FS::isCloudSynced(c.path)) continue;
    const std::string project = parentOf(c.path);
    auto last = projectLastChange(project, kProjectChangeCap);
    if (!last) continue;
    if (now - *last < std::chrono::seconds(int64_t(days) * 86'400)) continue;
    int64_t size = c.size ? *c.size : Parallel::allocatedSize(c.path, counter);
    if (size <= 0) continue;
    FileItem it = places::item(c.path, size, false);
    it.label = baseName(project) + " · untouched since " + DateText::monthYear(*last);
    out.push_back(std::move(it));
  }
  places::sortBySize(out);
  return out;
}

std::vector<std::string> findNodeModules(const std::string& root, const std::string& skip, int maxDepth) {
  std::mutex lock;
  std::vector<std::string> found;  // guarded by lock
  using Work = std::pair<std::string, int>;
  Parallel::drain(std::vector<Work>{{root, 0}}, [&](const Work& work) {
    const std::string& dir = work.first;  // plain names: lambdas below capture them
    const int depth = work.second;
    std::vector<Work> next;
    std::vector<std::string> here;
    FastDir::list(dir, [&](const DirEntry& e) {
      if (e.type != 2 || e.mountPoint || e.name.starts_with(".") || (e.flags & kHiddenFlag)) return;
      std::string path = dir + "/" + e.name;
      if (path.starts_with(skip) || path + "/" == skip) return;
      if (e.name == "node_modules") {
        here.push_back(std::move(path));
        return;
      }
      if (depth >= maxDepth) return;
      // Packages (bundle folders) are not descended; Linux marks no folder as
      // one, so a dotted name is an ordinary folder here.
      if (depth <= 3 && (FS::isCloudSynced(path) || FS::isUbiquitous(path))) return;
      next.push_back({std::move(path), depth + 1});
    });
    if (!here.empty()) {
      std::lock_guard<std::mutex> g(lock);
      found.insert(found.end(), here.begin(), here.end());
    }
    return next;
  });
  return found;
}

}  // namespace JunkScanner
