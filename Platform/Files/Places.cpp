#include "Platform/Files/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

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

std::string join(const std::string& dir, const std::string& rel) {
  if (dir.empty() || dir.back() == '/') return dir + rel;
  return dir + "/" + rel;
}

enum class Kind { other, file, folder };

struct Entry {
  std::string name;
  std::string path;
  Kind kind = Kind::other;
};

// Children of a folder without following links out of it; empty when it cannot be listed.
std::vector<Entry> list(const std::string& dir) {
  std::vector<Entry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    fs::file_status st = it->symlink_status(sec);
    Kind kind = sec                       ? Kind::other
                : fs::is_directory(st)    ? Kind::folder
                : fs::is_regular_file(st) ? Kind::file
                                          : Kind::other;
    out.push_back({it->path().filename().string(), it->path().string(), kind});
  }
  return out;
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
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

struct BrowserFolder {
  const char* label;
  const char* cache;   // under cacheHome, a cache as a whole
  const char* config;  // under configHome, the profiles' folder
};

constexpr std::array kBrowsers{BrowserFolder{"Chrome", "google-chrome", "google-chrome"},
                               BrowserFolder{"Chromium", "chromium", "chromium"},
                               BrowserFolder{"Brave", "BraveSoftware", "BraveSoftware/Brave-Browser"},
                               BrowserFolder{"Edge", "microsoft-edge", "microsoft-edge"},
                               BrowserFolder{"Vivaldi", "vivaldi", "vivaldi"},
                               BrowserFolder{"Opera", "opera", "opera"}};

// Firefox keeps its disk cache in "cache2" of each profile under this folder of cacheHome.
constexpr const char* kFirefoxCaches = "mozilla/firefox";

struct DevFolder {
  const char* manager;
  bool inCaches;  // under cacheHome, else under home
  const char* rel;
};

constexpr std::array kDeveloperFolders{DevFolder{"pip", true, "pip"},
                                       DevFolder{"npm", false, ".npm/_cacache"},
                                       DevFolder{"yarn", true, "yarn"},
                                       DevFolder{"go-build", true, "go-build"},
                                       DevFolder{"cargo", false, ".cargo/registry/cache"},
                                       DevFolder{"gradle", false, ".gradle/caches"}};

constexpr std::array kInstallerExtensions{"deb", "rpm", "appimage", "flatpakref", "run"};

// The user database's accounts; getpwent's enumeration is one per process.
std::vector<Account> databaseAccounts(const Roots& r) {
  std::vector<Account> out;
  if (!r.userDatabase.empty()) {
    std::ifstream in(r.userDatabase);
    std::string line;
    while (std::getline(in, line)) {
      // name:password:uid:gid:gecos:home:shell
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, ':')) f.push_back(field);
      if (f.size() < 6 || f[0].empty()) continue;
      char* end = nullptr;
      const unsigned long uid = std::strtoul(f[2].c_str(), &end, 10);
      if (f[2].empty() || *end) continue;
      out.push_back({f[0], static_cast<uid_t>(uid), f[5]});
    }
    return out;
  }
  static std::mutex enumeration;
  std::lock_guard lock(enumeration);
  setpwent();
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* got = nullptr;
  while (true) {
    const int err = getpwent_r(&pw, buf.data(), buf.size(), &got);
    if (err == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0 || !got) break;
    out.push_back({got->pw_name ? got->pw_name : "", got->pw_uid, got->pw_dir ? got->pw_dir : ""});
  }
  endpwent();
  return out;
}

// UID_MIN and UID_MAX of login.defs, which bound the accounts of people.
std::pair<unsigned long, unsigned long> peopleUids(const Roots& r) {
  std::pair<unsigned long, unsigned long> range{1000, 60000};
  std::ifstream in(systemPath(r, "/etc/login.defs"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value)) continue;
    char* end = nullptr;
    const unsigned long n = std::strtoul(value.c_str(), &end, 10);
    if (*end) continue;
    if (key == "UID_MIN") range.first = n;
    if (key == "UID_MAX") range.second = n;
  }
  return range;
}

// "[Desktop Entry]" keys of a desktop entry file; empty when it cannot be read.
std::map<std::string, std::string> desktopEntry(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos || eq == 0) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t v = eq + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    keys.emplace(key, line.substr(v));  // the first of a repeated key counts
  }
  return keys;
}

constexpr const char* kDesktopSuffix = ".desktop";

// The application of an entry file; `present` tells whether the file is there at all, since
// an entry that is hidden or has no name still shadows the same identifier in later folders.
std::optional<DesktopApplication> readApplication(const std::string& folder, const std::string& identifier,
                                                  bool& present) {
  const std::string path = join(folder, identifier + kDesktopSuffix);
  present = isFile(path);
  if (!present) return std::nullopt;
  auto keys = desktopEntry(path);
  const std::string& name = keys["Name"];
  if (keys["Hidden"] == "true" || name.empty()) return std::nullopt;
  return DesktopApplication{identifier, name, path};
}

}  // namespace

// ---- roots ----

Roots current() {
  Roots r;
  r.home = Paths::home();
  auto xdg = [&](const char* var, const char* fallback) {
    std::string v = absoluteEnv(var);
    return v.empty() ? join(r.home, fallback) : v;
  };
  r.cacheHome = xdg("XDG_CACHE_HOME", ".cache");
  r.configHome = xdg("XDG_CONFIG_HOME", ".config");
  r.dataHome = xdg("XDG_DATA_HOME", ".local/share");
  r.stateHome = xdg("XDG_STATE_HOME", ".local/state");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "");
  std::string dir;
  while (std::getline(list, dir, ':'))
    if (!dir.empty() && dir[0] == '/') r.dataDirs.push_back(dir);
  if (r.dataDirs.empty()) r.dataDirs = {"/usr/local/share", "/usr/share"};
  if (auto me = Users::account(getuid())) r.userName = me->name;
  return r;
}

Roots ofHome(const std::string& home, const std::string& userName, const Roots& base) {
  Roots r = base;
  r.home = home;
  r.cacheHome = join(home, ".cache");
  r.configHome = join(home, ".config");
  r.dataHome = join(home, ".local/share");
  r.stateHome = join(home, ".local/state");
  r.userName = userName;
  return r;
}

std::string systemPath(const Roots& r, const std::string& absolute) {
  if (r.root.empty() || r.root == "/") return absolute;
  return trimmedSlash(r.root) + absolute;
}

// ---- caches ----

std::string userCaches(const Roots& r) { return r.cacheHome; }

std::vector<std::string> userCacheFolders(const Roots& r) {
  // Folders listed by another row, and the folders that hold one of them.
  std::vector<std::string> claimed;
  for (const DeveloperCache& d : developerCaches(r)) claimed.push_back(d.path);
  for (const BrowserCache& b : browserCaches(r)) claimed.push_back(b.path);
  const std::string base = trimmedSlash(r.cacheHome) + "/";
  std::vector<std::string> out;
  for (const Entry& e : list(r.cacheHome)) {
    if (e.kind != Kind::folder) continue;
    if (lower(e.name).find("keyring") != std::string::npos) continue;  // secrets kept in the wrong place
    const std::string self = base + e.name;
    const bool listedElsewhere = std::any_of(
        claimed.begin(), claimed.end(), [&](const std::string& c) { return c == self || c.starts_with(self + "/"); });
    if (!listedElsewhere) out.push_back(self);
  }
  return out;
}

std::vector<BrowserCache> browserCaches(const Roots& r) {
  std::vector<BrowserCache> out;
  for (const BrowserFolder& b : kBrowsers) {
    const std::string path = join(r.cacheHome, b.cache);
    if (isFolder(path)) out.push_back({b.label, path});
  }
  for (const Entry& profile : list(join(r.cacheHome, kFirefoxCaches))) {
    const std::string cache = join(profile.path, "cache2");
    if (profile.kind == Kind::folder && isFolder(cache)) out.push_back({"Firefox · " + profile.name, cache});
  }
  return out;
}

std::vector<BrowserData> browserDataFolders(const Roots& r) {
  std::vector<BrowserData> out;
  for (const BrowserFolder& b : kBrowsers) {
    const std::string path = join(r.configHome, b.config);
    if (isFolder(path)) out.push_back({b.label, path});
  }
  return out;
}

std::string firefoxProfiles(const Roots& r) { return join(r.home, ".mozilla/firefox"); }

std::vector<DeveloperCache> developerCaches(const Roots& r) {
  std::vector<DeveloperCache> out;
  for (const DevFolder& d : kDeveloperFolders) {
    const std::string path = join(d.inCaches ? r.cacheHome : r.home, d.rel);
    if (isFolder(path)) out.push_back({d.manager, path});
  }
  return out;
}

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

std::vector<std::string> userLogs(const Roots& r) {
  std::vector<std::string> out;
  for (const Entry& app : list(r.stateHome)) {
    if (app.kind != Kind::folder) continue;
    for (const Entry& e : list(app.path)) {
      if (e.kind == Kind::file && e.name.starts_with("log")) out.push_back(e.path);
    }
  }
  const std::string old = join(r.home, ".xsession-errors.old");
  if (isFile(old)) out.push_back(old);
  return out;
}

// ---- application data and startup items ----

std::array<std::string, 2> appDataFolders(const Roots& r) { return {r.dataHome, r.configHome}; }
std::string userUnits(const Roots& r) { return join(r.configHome, "systemd/user"); }
std::string userAutostart(const Roots& r) { return join(r.configHome, "autostart"); }
std::array<std::string, 2> systemAgentFolders(const Roots& r) {
  return {systemPath(r, "/etc/xdg/autostart"), systemPath(r, "/etc/systemd/user")};
}
std::string systemDaemons(const Roots& r) { return systemPath(r, "/etc/systemd/system"); }

// ---- accounts ----

std::vector<Account> accounts(const Roots& r) {
  const auto [low, high] = peopleUids(r);
  std::vector<Account> out;
  for (Account& a : databaseAccounts(r)) {
    const std::string home = trimmedSlash(a.home);
    if (a.uid < low || a.uid > high || home.empty() || home[0] != '/' || home == "/") continue;
    a.home = home;
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<Account> accountHolding(const std::string& path, const Roots& r) {
  return accountHolding(path, accounts(r));
}

std::optional<Account> accountHolding(const std::string& path, const std::vector<Account>& among) {
  const Account* best = nullptr;
  for (const Account& a : among) {
    const bool holds =
        path == a.home || (path.starts_with(a.home) && path.size() > a.home.size() && path[a.home.size()] == '/');
    if (holds && (!best || a.home.size() > best->home.size())) best = &a;
  }
  if (!best) return std::nullopt;
  return *best;
}

// ---- installed applications ----

std::vector<std::string> applicationFolders(const Roots& r) {
  std::vector<std::string> out{join(r.dataHome, "applications")};
  for (const std::string& d : r.dataDirs) out.push_back(join(d, "applications"));
  return out;
}

std::vector<DesktopApplication> desktopApplications(const Roots& r) {
  std::map<std::string, std::optional<DesktopApplication>> found;  // by identifier; empty when hidden or nameless
  for (const std::string& folder : applicationFolders(r)) {
    for (const Entry& e : list(folder)) {
      const size_t suffix = std::char_traits<char>::length(kDesktopSuffix);
      if (!e.name.ends_with(kDesktopSuffix) || e.name.size() <= suffix) continue;
      const std::string id = e.name.substr(0, e.name.size() - suffix);
      if (found.contains(id)) continue;
      bool present = false;
      auto app = readApplication(folder, id, present);
      if (present) found.emplace(id, std::move(app));
    }
  }
  std::vector<DesktopApplication> out;
  for (auto& [id, app] : found)
    if (app) out.push_back(std::move(*app));
  return out;
}

std::optional<DesktopApplication> desktopApplication(const std::string& identifier, const Roots& r) {
  if (identifier.empty() || identifier.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& folder : applicationFolders(r)) {
    bool present = false;
    auto app = readApplication(folder, identifier, present);
    if (present) return app;
  }
  return std::nullopt;
}

std::vector<FlatpakApp> flatpakApps(const Roots& r) {
  std::vector<FlatpakApp> out;
  for (const std::string& dir : {systemPath(r, "/var/lib/flatpak/app"), join(r.dataHome, "flatpak/app")}) {
    for (const Entry& e : list(dir))
      if (e.kind == Kind::folder) out.push_back({e.name, e.path});
  }
  return out;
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
  return {r.configHome, r.dataHome, r.cacheHome, join(r.home, ".var/app")};
}

std::vector<LeftoverFolder> leftoverFolders(const Roots& r) {
  std::vector<LeftoverFolder> out;
  for (const Entry& e : list(join(r.home, ".var/app")))
    if (e.kind == Kind::folder) out.push_back({e.name, e.path});
  for (const std::string& dir : {r.configHome, r.dataHome, r.cacheHome}) {
    for (const Entry& e : list(dir))
      if (e.kind == Kind::folder && isReverseDomain(e.name)) out.push_back({e.name, e.path});
  }
  return out;
}

// ---- tools, pictures, volumes, downloads ----

std::array<std::string, 2> homebrew(const Roots& r) {
  return {systemPath(r, "/home/linuxbrew/.linuxbrew/bin/brew"), join(r.home, ".linuxbrew/bin/brew")};
}

std::optional<std::string> userDir(const std::string& key, const Roots& r) {
  std::ifstream in(join(r.configHome, "user-dirs.dirs"));
  std::string line;
  std::optional<std::string> value;
  while (std::getline(in, line)) {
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

std::string pictures(const Roots& r) { return userDir("XDG_PICTURES_DIR", r).value_or(join(r.home, "Pictures")); }

std::string downloads(const Roots& r) { return userDir("XDG_DOWNLOAD_DIR", r).value_or(join(r.home, "Downloads")); }

const std::array<const char*, 5>& linuxInstallerExtensions() { return kInstallerExtensions; }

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

std::string recentlyUsed(const Roots& r) { return join(r.dataHome, "recently-used.xbel"); }

}  // namespace Places
