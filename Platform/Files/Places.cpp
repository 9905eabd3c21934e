#include "Platform/Files/Places.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "Platform/Files/Files.h"
#include "Platform/Files/FolderList.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Volumes.h"
#include "Platform/System/Users.h"

namespace Places {
namespace {

namespace fs = std::filesystem;

std::string absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : std::string();
}

using Entry = Files::Child;
using Files::joinPath;
using Files::Kind;

std::vector<Entry> list(const std::string& dir) { return Files::children(dir); }
std::vector<Entry> sortedList(const std::string& dir) { return Files::children(dir, true); }

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// The folder and name of a path that has no ".", ".." or empty component; nothing otherwise.
std::optional<std::pair<std::string, std::string>> plainSplit(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.back() == '/') return std::nullopt;
  for (size_t i = 1; i <= path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string_view part(path.data() + i, j - i);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    i = j + 1;
  }
  const size_t slash = path.rfind('/');
  return std::pair{path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::string trimmedSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Where the browsers keep their disposable data, with the source that says so:
// - Chromium's user data directory docs: the disk cache lives in
//   ~/.cache/<browser>, profiles in ~/.config/<browser>; the same layout
//   for Chrome's channels, Brave, Edge's channels, Vivaldi and Opera.
// - Firefox (profile "local directory"): ~/.cache/mozilla/firefox/<profile>
//   holds only disposable data (cache2, startupCache, thumbnails).
// - Epiphany and WebKitGTK: the network and page cache in ~/.cache/epiphany.

struct BrowserFolder {
  const char* label;
  const char* cache;   // under cacheHome, a cache as a whole
  const char* config;  // under configHome, the profiles' folder; nullptr when not Chromium-shaped
};

constexpr std::array kBrowsers{BrowserFolder{"Chrome", "google-chrome", "google-chrome"},
                               BrowserFolder{"Chrome Beta", "google-chrome-beta", "google-chrome-beta"},
                               BrowserFolder{"Chrome Dev", "google-chrome-unstable", "google-chrome-unstable"},
                               BrowserFolder{"Chromium", "chromium", "chromium"},
                               BrowserFolder{"Brave", "BraveSoftware", "BraveSoftware/Brave-Browser"},
                               BrowserFolder{"Edge", "microsoft-edge", "microsoft-edge"},
                               BrowserFolder{"Edge Beta", "microsoft-edge-beta", "microsoft-edge-beta"},
                               BrowserFolder{"Edge Dev", "microsoft-edge-dev", "microsoft-edge-dev"},
                               BrowserFolder{"Vivaldi", "vivaldi", "vivaldi"},
                               BrowserFolder{"Opera", "opera", "opera"},
                               BrowserFolder{"Epiphany", "epiphany", nullptr}};

// Firefox keeps its disposable data in each profile's folder under this folder of cacheHome.
constexpr const char* kFirefoxCaches = "mozilla/firefox";

constexpr std::array kInstallerExtensions{"deb", "rpm", "appimage", "flatpakref", "run", "iso", "img"};

bool inHome(const std::string& path, const Roots& r) {
  const std::string home = trimmedSlash(r.home);
  return !home.empty() && home != "/" && (path == home || (path.starts_with(home) && path[home.size()] == '/'));
}

}  // namespace

// ---- roots ----

Roots current() {
  Roots r;
  r.home = Paths::home();
  auto xdg = [&](const char* var, const char* fallback) {
    std::string v = absoluteEnv(var);
    return v.empty() ? joinPath(r.home, fallback) : v;
  };
  r.cacheHome = xdg("XDG_CACHE_HOME", ".cache");
  r.configHome = xdg("XDG_CONFIG_HOME", ".config");
  r.dataHome = xdg("XDG_DATA_HOME", ".local/share");
  r.stateHome = xdg("XDG_STATE_HOME", ".local/state");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // Split by hand, as userDir() reads lines: a stream would set up the locale, a cost on every start.
  std::string_view list = dirs ? dirs : "";
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    if (dir.starts_with('/')) r.dataDirs.emplace_back(dir);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (r.dataDirs.empty()) r.dataDirs = {"/usr/local/share", "/usr/share"};
  if (auto me = Users::account(getuid())) r.userName = me->name;
  return r;
}

Roots ofHome(const std::string& home, const std::string& userName, const Roots& base) {
  Roots r = base;
  r.home = home;
  r.cacheHome = joinPath(home, ".cache");
  r.configHome = joinPath(home, ".config");
  r.dataHome = joinPath(home, ".local/share");
  r.stateHome = joinPath(home, ".local/state");
  r.userName = userName;
  return r;
}

std::string systemPath(const Roots& r, const std::string& absolute) {
  if (r.root.empty() || r.root == "/") return absolute;
  return trimmedSlash(r.root) + absolute;
}

// ---- caches ----

std::string userCaches(const Roots& r) { return r.cacheHome; }

std::vector<BrowserCache> browserCaches(const Roots& r) {
  std::vector<BrowserCache> out;
  for (const BrowserFolder& b : kBrowsers) {
    const std::string path = joinPath(r.cacheHome, b.cache);
    if (isFolder(path)) out.push_back({b.label, path});
  }
  for (const Entry& profile : list(joinPath(r.cacheHome, kFirefoxCaches))) {
    if (profile.kind != Kind::folder) continue;
    for (const Entry& c : sortedList(profile.path)) {
      if (c.kind != Kind::folder) continue;
      std::string label = "Firefox · " + profile.name;
      if (c.name != "cache2") label += " · " + c.name;  // the disk cache keeps its short label
      out.push_back({std::move(label), c.path});
    }
  }
  return out;
}

std::vector<BrowserData> browserDataFolders(const Roots& r) {
  std::vector<BrowserData> out;
  for (const BrowserFolder& b : kBrowsers) {
    if (!b.config) continue;
    const std::string path = joinPath(r.configHome, b.config);
    if (isFolder(path)) out.push_back({b.label, path});
  }
  return out;
}

std::string firefoxProfiles(const Roots& r) { return joinPath(r.home, ".mozilla/firefox"); }

std::string systemPackageCache(const Roots& r) { return systemPath(r, "/var/cache/apt/archives"); }

std::vector<std::string> systemPackageFiles(const Roots& r) {
  std::vector<std::string> out;
  for (const Entry& e : list(systemPackageCache(r))) {
    if (e.kind == Kind::file && e.name.ends_with(".deb")) out.push_back(e.path);
  }
  return out;
}

bool isSystemPackageFile(const std::string& path, const Roots& r) {
  auto parts = plainSplit(path);
  return parts && parts->first == systemPackageCache(r) && parts->second.ends_with(".deb") && parts->second.size() > 4;
}

// ---- logs ----

std::string systemLogs(const Roots& r) { return systemPath(r, "/var/log"); }

bool isRotatedLogName(const std::string& name) {
  if (name.size() > 3 && name.ends_with(".gz")) return true;
  if (name.size() > 4 && name.ends_with(".bz2")) return true;
  const size_t n = name.size();
  return n > 2 && name[n - 2] == '.' && std::isdigit(static_cast<unsigned char>(name[n - 1]));
}

std::vector<std::string> rotatedSystemLogs(const Roots& r) {
  std::vector<std::string> out;
  for (const Entry& e : list(systemLogs(r))) {
    if (e.kind == Kind::file && isRotatedLogName(e.name)) out.push_back(e.path);
    if (e.kind != Kind::folder || e.name == "journal") continue;
    for (const Entry& inner : list(e.path)) {
      if (inner.kind == Kind::file && isRotatedLogName(inner.name)) out.push_back(inner.path);
    }
  }
  return out;
}

bool isRotatedSystemLog(const std::string& path, const Roots& r) {
  auto parts = plainSplit(path);
  if (!parts || !isRotatedLogName(parts->second)) return false;
  const std::string logs = systemLogs(r);
  if (parts->first == logs) return true;
  auto folder = plainSplit(parts->first);
  return folder && folder->first == logs && folder->second != "journal";
}

// ---- application data and startup items ----

std::array<std::string, 2> appDataFolders(const Roots& r) { return {r.dataHome, r.configHome}; }
std::string userUnits(const Roots& r) { return joinPath(r.configHome, "systemd/user"); }
std::string userAutostart(const Roots& r) { return joinPath(r.configHome, "autostart"); }
std::array<std::string, 2> systemAgentFolders(const Roots& r) {
  return {systemPath(r, "/etc/xdg/autostart"), systemPath(r, "/etc/systemd/user")};
}
std::string systemDaemons(const Roots& r) { return systemPath(r, "/etc/systemd/system"); }

std::vector<std::string> packagedUnits(bool user, const Roots& r) {
  const std::string kind = user ? "user" : "system";
  return {systemPath(r, "/usr/lib/systemd/" + kind), systemPath(r, "/lib/systemd/" + kind)};
}

// ---- installed applications ----

std::vector<FlatpakApp> flatpakApps(const Roots& r) {
  std::vector<FlatpakApp> out;
  for (const std::string& dir : {systemPath(r, "/var/lib/flatpak/app"), joinPath(r.dataHome, "flatpak/app")}) {
    for (const Entry& e : list(dir))
      if (e.kind == Kind::folder) out.push_back({e.name, e.path});
  }
  return out;
}

// ---- paths ----

std::string reach(const std::string& absolute, const Roots& r) {
  return inHome(absolute, r) ? absolute : systemPath(r, absolute);
}

namespace {

bool under(const std::string& path, const std::string& point) {
  return path == point || point == "/" ||
         (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
}

// Whether `path` lies where a drive is mounted when it is there, and none is now.
bool onUnmountedPoint(const std::string& path, const std::vector<Volumes::Mount>& mounted,
                      const std::vector<std::string>& known) {
  // The folders removable drives are mounted in by convention.
  for (const std::string_view media : {"/media/", "/run/media/", "/mnt/"}) {
    if (!path.starts_with(media)) continue;
    const bool held = std::any_of(mounted.begin(), mounted.end(), [&](const Volumes::Mount& m) {
      return m.point.size() > media.size() && m.point.starts_with(media) && under(path, m.point) && m.type != "autofs";
    });
    if (!held) return true;
  }
  // The points of fstab and of mount and automount units that nothing is mounted on now.
  for (const std::string& point : known) {
    if (point == "/" || !under(path, point)) continue;
    const bool held = std::any_of(mounted.begin(), mounted.end(),
                                  [&](const Volumes::Mount& m) { return m.point == point && m.type != "autofs"; });
    if (!held) return true;
  }
  // An automount point with nothing mounted on it yet: the innermost mount holding the path is its trigger.
  const Volumes::Mount* inner = nullptr;
  for (const Volumes::Mount& m : mounted)
    if (under(path, m.point) && (!inner || m.point.size() >= inner->point.size())) inner = &m;
  return inner && inner->type == "autofs";
}

}  // namespace

bool onUnpluggedDrive(const std::string& absolute, const Roots& r) {
  const std::vector<Volumes::Mount> mounted = Volumes::mounts(r.mountinfo);
  const std::vector<std::string> known = Volumes::knownPoints(r.root);
  // The path as written, and as each link on its way leads (~/bin -> /mnt/usb/bin).
  std::string path = absolute;
  for (int hops = 0; hops < 40; ++hops) {
    if (onUnmountedPoint(path, mounted, known)) return true;
    // The first part of the path that is a link, followed: in the home, from the home down.
    bool followed = false;
    const std::string home = trimmedSlash(r.home);
    const size_t first = inHome(path, r) && path.size() > home.size() ? home.size() + 1 : 1;
    for (size_t slash = path.find('/', first);; slash = path.find('/', slash + 1)) {
      const std::string prefix = path.substr(0, slash);
      std::error_code ec;
      const std::filesystem::path reached = reach(prefix, r);
      if (!std::filesystem::is_symlink(std::filesystem::symlink_status(reached, ec))) {
        if (ec || slash == std::string::npos) break;
        continue;
      }
      const std::filesystem::path target = std::filesystem::read_symlink(reached, ec);
      if (ec) break;
      const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
      const std::string parent = prefix.substr(0, prefix.rfind('/'));
      std::string next =
          target.is_absolute() ? target.string() : (parent.empty() ? "/" : parent + "/") + target.string();
      path = std::filesystem::path(next + rest).lexically_normal().string();
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      followed = true;
      break;
    }
    if (!followed) return false;
  }
  return false;
}

// ---- leftovers ----

bool isReverseDomain(const std::string& name) {
  size_t parts = 0;
  for (size_t i = 0; i <= name.size();) {
    size_t j = name.find('.', i);
    if (j == std::string::npos) j = name.size();
    if (j == i) return false;
    for (size_t k = i; k < j; ++k) {
      const unsigned char c = name[k];
      const bool ok = parts == 0 ? std::islower(c) : std::isalnum(c) || c == '-' || c == '_';
      if (!ok) return false;
    }
    ++parts;
    i = j + 1;
  }
  return parts >= 3;
}

std::array<std::string, 4> appFileFolders(const Roots& r) {
  return {r.configHome, r.dataHome, r.cacheHome, joinPath(r.home, ".var/app")};
}

std::vector<LeftoverFolder> leftoverFolders(const Roots& r) {
  std::vector<LeftoverFolder> out;
  for (const Entry& e : list(joinPath(r.home, ".var/app")))
    if (e.kind == Kind::folder) out.push_back({e.name, e.path});
  for (const std::string& dir : {r.configHome, r.dataHome, r.cacheHome}) {
    for (const Entry& e : list(dir))
      if (e.kind == Kind::folder && isReverseDomain(e.name)) out.push_back({e.name, e.path});
  }
  return out;
}

// ---- tools, pictures, volumes, downloads ----

std::array<std::string, 2> homebrew(const Roots& r) {
  return {systemPath(r, "/home/linuxbrew/.linuxbrew/bin/brew"), joinPath(r.home, ".linuxbrew/bin/brew")};
}

std::optional<std::string> userDir(const std::string& key, const Roots& r) {
  const std::string text = Files::readRegular(joinPath(r.configHome, "user-dirs.dirs"), size_t{1} << 20).data;
  std::optional<std::string> value;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    // XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path in quotes; the last line counts.
    if (!line.starts_with(key + "=\"") || line.size() < key.size() + 3 || line.back() != '"') continue;
    std::string v = line.substr(key.size() + 2, line.size() - key.size() - 3);
    if (v.starts_with("$HOME")) {
      v = r.home + v.substr(5);
    } else if (v.empty() || v[0] != '/') {
      continue;
    }
    value = trimmedSlash(v);
  }
  if (value && *value == trimmedSlash(r.home)) return std::nullopt;
  return value;
}

std::string pictures(const Roots& r) { return userDir("XDG_PICTURES_DIR", r).value_or(joinPath(r.home, "Pictures")); }

std::string downloads(const Roots& r) { return userDir("XDG_DOWNLOAD_DIR", r).value_or(joinPath(r.home, "Downloads")); }

const std::array<const char*, 7>& linuxInstallerExtensions() { return kInstallerExtensions; }

std::vector<std::string> volumeFolders(const Roots& r) {
  if (r.userName.empty()) return {"/mnt"};
  return {"/media/" + r.userName, "/run/media/" + r.userName, "/mnt"};
}

std::vector<std::string> externalVolumes(const Roots& r) {
  const std::vector<std::string> parents = volumeFolders(r);
  std::vector<std::string> out;
  for (const std::string& point : Volumes::mountPoints(r.mountinfo)) {
    const size_t slash = point.rfind('/');
    if (slash == std::string::npos || slash + 1 >= point.size() || point[slash + 1] == '.') continue;
    const std::string parent = point.substr(0, slash);
    if (std::find(parents.begin(), parents.end(), parent) != parents.end()) out.push_back(point);
  }
  return out;
}

std::string recentlyUsed(const Roots& r) { return joinPath(r.dataHome, "recently-used.xbel"); }

}  // namespace Places
