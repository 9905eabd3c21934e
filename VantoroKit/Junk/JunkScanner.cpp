// The junk scan: fixed places of the home folder, and their Linux places, in fixed category order.
#include "VantoroKit/Junk/JunkScanner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "Platform/Apps/Applications.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Places.h"
#include "Platform/Files/Trash.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Junk/JunkPlaces.h"
#include "VantoroKit/Recognition/HomeJunk.h"
#include "VantoroKit/Recognition/JunkKinds.h"

namespace JunkScanner {
namespace {

constexpr std::array kInstallerExtensions{"dmg", "pkg", "zip", "xip"};
constexpr std::array kDeviceUpdateFolders{"Library/iTunes/iPhone Software Updates",
                                          "Library/iTunes/iPad Software Updates"};
constexpr std::array kSwitchedOff{"Website Offline Data", "Creative Apps", "iOS Backups", "Trash"};

// Measured, ticked, unlabelled children of a folder, largest first.
std::vector<FileItem> contents(const std::string& dir) {
  std::vector<FileItem> out;
  const std::vector<places::Child> kids = places::children(dir);
  const std::vector<int64_t> sizes = places::measureAll(kids);
  for (size_t i = 0; i < kids.size(); ++i) {
    if (sizes[i] > 0) out.push_back(places::item(kids[i].path, sizes[i]));
  }
  places::sortBySize(out);
  return out;
}

std::vector<FileItem> sorted(std::vector<FileItem> items) {
  places::sortBySize(items);
  return items;
}

std::string lowerExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

template <typename List>
bool listed(const List& list, const std::string& ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// Whether some account may run the file, a link followed: a program that a
// desktop entry starts must be, so for any other file the entries, costly to
// read, are not needed.
bool mayRun(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::perms perms = fs::status(path, ec).permissions();
  return !ec && (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// Installers directly in each folder, of the macOS kinds and of the Linux
// ones; a file that a desktop entry runs is an installed app (an AppImage).
std::vector<FileItem> installers(const std::vector<std::string>& folders, const Places::Roots& roots) {
  std::vector<FileItem> out;
  std::optional<std::set<std::string>> programs;
  for (const std::string& folder : folders) {
    const std::vector<places::Child> children = places::children(folder);
    std::set<std::string> names;
    for (const places::Child& c : children) names.insert(c.name);
    for (const places::Child& c : children) {
      if (JunkKinds::inProgress(c.name, [&](const std::string& n) { return names.contains(n); })) continue;
      const std::string ext = lowerExtension(c.name);
      if (!listed(kInstallerExtensions, ext) && !listed(Places::linuxInstallerExtensions(), ext)) continue;
      if (mayRun(c.path)) {
        if (!programs) programs = Applications::desktopPrograms(roots);
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(c.path, ec);
        if (!ec && programs->contains(real.string())) continue;
      }
      int64_t size = places::measure(c);
      if (size > 0) out.push_back(places::item(c.path, size, false));
    }
  }
  places::sortBySize(out);
  return out;
}

// ~/Downloads, and the XDG download folder when it is another one.
std::vector<std::string> downloadFolders(const std::string& home, const Places::Roots& roots) {
  std::vector<std::string> out{places::join(home, "Downloads")};
  const std::string xdg = Places::downloads(roots);
  if (FS::standardized(xdg) != FS::standardized(out[0])) out.push_back(xdg);
  return out;
}

bool holdsAny(const std::string& folder, const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& p) { return p == folder || p.starts_with(folder + "/"); });
}

// Qt's and Mesa's shader caches ("qtshadercache-x86_64-little_endian-lp64",
// "mesa_shader_cache", "mesa_shader_cache_db"): every running program that
// draws keeps them open, this app first, and one whose folder went away
// under it fails to make it again on every frame it draws. Programs always
// run while a clean does, so they are never offered.
bool isLiveShaderCache(std::string_view name) {
  return name.starts_with("qtshadercache") || name.starts_with("mesa_shader_cache");
}

// What the scan asks of the places' rules more than once, asked once: each
// answer lists folders and reads files to prove them.
struct Found {
  std::vector<JunkKinds::Part> userCaches;          // HomeJunk::userCacheFolders
  std::vector<HomeJunk::DeveloperCache> devCaches;  // HomeJunk::developerCaches
  std::vector<std::string> devPaths;                // developerPlaces
};

// The cache folders of ~/Library/Caches to classify by their names.
std::vector<places::Child> cacheFolders(const std::string& home) {
  std::vector<places::Child> out = places::children(places::join(home, "Library/Caches"));
  // Vantoro's own caches are never junk, in the macOS place as in the Linux one.
  std::erase_if(out, [](const places::Child& c) { return Paths::isOwnFolderName(c.name); });
  return out;
}

// The rows of the Linux cache folder, with the app folder's name each is
// classified by (also when only a part of it is listed), leaving out those
// that a developer place lists or holds and the shader caches in use.
std::vector<std::pair<std::string, JunkKinds::Part>> linuxCacheRows(const Places::Roots& roots, const Found& found) {
  std::string base = roots.cacheHome;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::vector<std::pair<std::string, JunkKinds::Part>> out;
  for (const JunkKinds::Part& p : found.userCaches) {
    const size_t start = p.path.starts_with(base + "/") ? base.size() + 1 : p.path.rfind('/') + 1;
    std::string name = p.path.substr(start, p.path.find('/', start) - start);
    if (holdsAny(p.path, found.devPaths) || isLiveShaderCache(name)) continue;
    out.emplace_back(std::move(name), p);
  }
  return out;
}

// Developer tools' Linux caches that no developer place names already, in
// the row their table gives, of their manager, or of the developer place they
// stand beside.
std::vector<DevCache> linuxDeveloperCaches(const Found& found) {
  const std::vector<std::string>& devPaths = found.devPaths;
  std::vector<HomeJunk::DeveloperCache> caches;
  std::vector<places::Child> folders;
  for (const HomeJunk::DeveloperCache& d : found.devCaches) {
    if (std::find(devPaths.begin(), devPaths.end(), d.path) != devPaths.end()) continue;
    folders.push_back({d.path.substr(d.path.rfind('/') + 1), d.path, d.folder ? FastDir::kDirectory : 0u, 0});
    caches.push_back(d);
  }
  const std::vector<int64_t> sizes = places::measureAll(folders);
  std::vector<DevCache> out;
  for (size_t i = 0; i < caches.size(); ++i) {
    if (sizes[i] <= 0) continue;
    // A row of the survey carries its own label; the others are named like a ~/Library/Caches folder.
    auto [kind, label] = devKind(caches[i].manager);
    bool selected = caches[i].selected;
    if (!caches[i].label.empty()) {
      kind = caches[i].row == HomeJunk::DeveloperRow::packages ? DevKind::packages : DevKind::other;
      label = caches[i].label;
    }
    if (auto rule = caches[i].beside.empty() ? std::nullopt : devPlaceRule(caches[i].beside)) {
      kind = rule->kind;
      label = rule->label;
      selected = rule->selected;
    }
    FileItem it = places::item(caches[i].path, sizes[i], selected);
    it.label = std::move(label);
    out.push_back({kind, std::move(it)});
  }
  return out;
}

struct KindItem {
  JunkKinds::Kind kind;
  std::string app;
  FileItem item;  // ticked when proved, labelled
};

// What the kind rules find outside `claimed`, measured; nothing of 0 bytes.
std::vector<KindItem> kindJunk(const Places::Roots& roots, const std::vector<std::string>& claimed,
                               const std::vector<std::string>& listedLogs) {
  const std::vector<JunkKinds::Found> found = JunkKinds::find(roots, claimed, listedLogs);
  std::vector<JunkKinds::Part> parts;
  std::vector<std::string> labels;
  for (const JunkKinds::Found& f : found) {
    parts.push_back({.path = f.path, .proved = f.proved, .bytes = f.bytes, .more = f.more, .folder = f.folder});
    labels.push_back(f.label);
  }
  // Only what a rule proved is ticked, so a one-click clean never takes the rest.
  std::vector<FileItem> items = places::partItems(parts, labels);
  std::vector<KindItem> out;
  for (size_t i = 0; i < found.size(); ++i)
    if (items[i].size > 0) out.push_back({found[i].kind, found[i].app, std::move(items[i])});
  return out;
}

JunkCategory make(std::string name, std::string icon, std::string note, std::vector<FileItem> items) {
  return JunkCategory{.id = Uuid::random(),
                      .name = std::move(name),
                      .icon = std::move(icon),
                      .note = std::move(note),
                      .items = std::move(items),
                      .enabled = true,
                      .admin = false,
                      .group = std::nullopt};
}

}  // namespace

std::vector<std::string> takeable(const std::vector<std::string>& urls) {
  const Places::Roots roots = Places::current();
  const std::string trash = Trash::homeTrash();
  const std::set<std::string> asked(urls.begin(), urls.end());
  // The Linux places the rules prove: the XDG folders and the home's dot folders.
  std::vector<std::string> linux;
  for (const std::string* root : {&roots.cacheHome, &roots.configHome, &roots.dataHome, &roots.stateHome})
    linux.push_back(places::join(*root, ""));
  const std::string home = places::join(roots.home, "");
  auto linuxPlace = [&](const std::string& url) {
    return (url.starts_with(home) && url.size() > home.size() && url[home.size()] == '.') ||
           std::any_of(linux.begin(), linux.end(), [&](const std::string& r) { return url.starts_with(r); });
  };
  std::vector<std::string> out;
  for (const std::string& url : urls) {
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(url, ec));
    const auto rest =
        folder && linuxPlace(url) && url != trash && !url.starts_with(trash + "/") && JunkKinds::reachable(roots, url)
            ? HomeJunk::restOf(roots, url)
            : std::nullopt;
    if (!rest) {
      out.push_back(url);
      continue;
    }
    // The rest of its parts: the largest have rows of their own, moved when those are ticked.
    for (const std::string& part : *rest)
      if (!asked.contains(part)) out.push_back(part);
  }
  return out;
}

std::vector<JunkCategory> scan() {
  JunkKinds::ProvedSizes provedSizes;
  const JunkKinds::ProvedSizes::Binding bindSizes(&provedSizes);
  const std::string home = FS::home();
  const Places::Roots roots = Places::current();
  const JunkKinds::HeldHome heldHome(roots.home);
  std::map<CacheKind, std::vector<FileItem>> buckets;
  std::vector<HomeJunk::DeveloperCache> devCaches = HomeJunk::developerCaches(roots);
  std::vector<JunkKinds::Part> userCaches = HomeJunk::userCacheFolders(roots, devCaches);
  const Found found{std::move(userCaches), std::move(devCaches), developerPlaces(home)};
  const std::vector<places::Child> caches = cacheFolders(home);
  const std::vector<int64_t> cacheSizes = places::measureAll(caches);
  for (size_t i = 0; i < caches.size(); ++i) {
    const places::Child& c = caches[i];
    CacheKind kind = cacheKind(c.name);
    int64_t size = cacheSizes[i];
    if (size <= 0) continue;
    FileItem it = places::item(c.path, size);
    if (c.name == "Google") it.label = "Google (Chrome and other Google apps)";
    buckets[kind].push_back(std::move(it));
  }
  const auto linuxCaches = linuxCacheRows(roots, found);
  {
    std::vector<JunkKinds::Part> parts;
    for (const auto& [name, part] : linuxCaches) parts.push_back(part);
    std::vector<FileItem> items = places::partItems(parts, std::vector<std::string>(parts.size()));
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].size > 0) buckets[cacheKind(linuxCaches[i].first)].push_back(std::move(items[i]));
  }
  // Apps' caches outside the cache folder, classified by the app's name.
  const std::vector<HomeJunk::AppCache> appCaches = HomeJunk::appCaches(roots);
  std::vector<places::Child> appFolders;
  for (const HomeJunk::AppCache& a : appCaches) appFolders.push_back({a.name, a.path, FastDir::kDirectory, 0});
  const std::vector<int64_t> appSizes = places::measureAll(appFolders);
  for (size_t i = 0; i < appCaches.size(); ++i) {
    if (appSizes[i] <= 0) continue;
    FileItem it = places::item(appCaches[i].path, appSizes[i]);
    if (!appCaches[i].label.empty()) it.label = appCaches[i].label;
    buckets[cacheKind(appCaches[i].name)].push_back(std::move(it));
  }
  BrowserData browser = browserData(roots);
  const bool fullAccess = FS::hasFullDiskAccess();

  // Caches, logs, crash reports and temporary folders recognised by kind in
  // the apps' own folders, beside what the places above list already.
  std::vector<std::string> claimed = found.devPaths;
  for (const HomeJunk::DeveloperCache& d : found.devCaches) claimed.push_back(d.path);
  for (const HomeJunk::AppCache& a : appCaches) claimed.push_back(a.path);
  // Nor do the kind rules take the shader caches in use.
  for (const JunkKinds::Part& p : found.userCaches)
    if (isLiveShaderCache(p.path.substr(p.path.rfind('/') + 1))) claimed.push_back(p.path);
  for (const auto* list : {&browser.caches, &browser.offline})
    for (const FileItem& it : *list) claimed.push_back(it.url);
  const std::vector<JunkKinds::Part> userLogs = HomeJunk::userLogs(roots);
  // A row for the rest of a folder's logs leaves the folder's other entries to the kind rules.
  std::vector<std::string> listedLogs;
  for (const JunkKinds::Part& l : userLogs) (l.more > 0 ? listedLogs : claimed).push_back(l.path);
  std::vector<FileItem> kindLogs, temporary;
  for (KindItem& k : kindJunk(roots, claimed, listedLogs)) {
    if (k.kind == JunkKinds::Kind::log || k.kind == JunkKinds::Kind::crash) {
      kindLogs.push_back(std::move(k.item));
      continue;
    }
    // A temporary folder may be in use by its app: listed, never cleaned unasked.
    if (k.kind == JunkKinds::Kind::temporary) {
      k.item.selected = false;
      temporary.push_back(std::move(k.item));
      continue;
    }
    buckets[cacheKind(k.app)].push_back(std::move(k.item));
  }

  std::vector<FileItem> browserItems = std::move(buckets[CacheKind::browser]);
  for (FileItem& it : browser.caches) browserItems.push_back(std::move(it));
  std::vector<FileItem> creative = sorted(std::move(buckets[CacheKind::creative]));
  for (FileItem& it : creative) it.selected = false;
  std::vector<FileItem> deviceUpdates;
  for (const char* rel : kDeviceUpdateFolders) {
    for (FileItem& it : contents(places::join(home, rel))) deviceUpdates.push_back(std::move(it));
  }

  std::vector<JunkCategory> cats;
  cats.push_back(
      make("Browser Caches", "globe", "Logins, history and bookmarks are kept", sorted(std::move(browserItems))));
  cats.push_back(make("Website Offline Data", "wifi.slash", "Service worker storage · quit browsers first",
                      sorted(std::move(browser.offline))));
  cats.push_back(make("App Updates", "arrow.triangle.2.circlepath", "Installed update files",
                      sorted(std::move(buckets[CacheKind::updater]))));
  cats.push_back(make("Creative Apps", "paintbrush", "Media and render caches", std::move(creative)));
  cats.push_back(
      make("Music & Chat", "music.note", "Streaming and media caches", sorted(std::move(buckets[CacheKind::media]))));
  cats.push_back(
      make("macOS Caches", "apple.logo", "System service caches", sorted(std::move(buckets[CacheKind::system]))));
  cats.push_back(make("Other App Caches", "archivebox", "App caches", sorted(std::move(buckets[CacheKind::other]))));
  cats.push_back(make("Temporary Files", "clock.arrow.circlepath", "Apps' temporary folders · quit the app first",
                      sorted(std::move(temporary))));
  cats.push_back(make("iOS Backups", "iphone", "iPhone and iPad backups on this Mac", iosBackups()));
  cats.push_back(
      make("iOS Updates", "arrow.down.app", "Downloaded iPhone and iPad software", sorted(std::move(deviceUpdates))));
  cats.push_back(
      make("Mail Attachments", "paperclip", "Attachments opened from Mail",
           fullAccess ? contents(places::join(home, "Library/Containers/com.apple.mail/Data/Library/Mail Downloads"))
                      : std::vector<FileItem>{}));
  std::vector<FileItem> logs = contents(places::join(home, "Library/Logs"));
  for (FileItem& it : places::partItems(userLogs, std::vector<std::string>(userLogs.size())))
    if (it.size > 0) logs.push_back(std::move(it));
  for (FileItem& it : kindLogs) logs.push_back(std::move(it));
  cats.push_back(make("Logs", "doc.text", "Logs and crash reports", sorted(std::move(logs))));
  cats.push_back(make("Cloud Storage", "icloud", "Caches and logs · synced files untouched", cloudJunk()));
  cats.push_back(make("Installers", "arrow.down.circle", "Disk images and archives in Downloads",
                      installers(downloadFolders(home, roots), roots)));
  // The Trash that FS::trash moves into, so what a clean moved shows up here.
  cats.push_back(make("Trash", "trash", "Already in the Trash", contents(Trash::homeTrash() + "/files")));

  // The developer places that are also Linux rows were proved with them.
  std::vector<std::string> proved;
  for (const HomeJunk::DeveloperCache& d : found.devCaches)
    if (d.folder) proved.push_back(d.path);
  std::vector<JunkCategory> dev = developerJunk(home, std::move(buckets[CacheKind::developer]),
                                                linuxDeveloperCaches(found), std::chrono::system_clock::now(), proved);
  auto at = std::find_if(cats.begin(), cats.end(), [](const JunkCategory& c) { return c.name == "macOS Caches"; });
  cats.insert(at, std::make_move_iterator(dev.begin()), std::make_move_iterator(dev.end()));

  for (JunkCategory& c : cats) {
    if (std::find(kSwitchedOff.begin(), kSwitchedOff.end(), c.name) != kSwitchedOff.end()) c.enabled = false;
  }
  std::erase_if(cats, [](const JunkCategory& c) { return c.items.empty(); });
  return cats;
}

}  // namespace JunkScanner
