#include "VantoroKit/Recognition/JunkKinds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <set>

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/Paths.h"

namespace JunkKinds {
namespace {

// ---- the kind table: names, case aside, with the convention each comes from ----

enum class Match { exact, suffix };

struct NameRule {
  const char* name;  // lower case
  Match match;
  Kind kind;
  const char* convention;
};

constexpr std::array kFolderRules{
    NameRule{"cache", Match::suffix, Kind::cache,
             "XDG Base Directory (a cache folder holds non-essential data); Chromium and Electron "
             "(Cache, Code Cache, GPUCache, ShaderCache, GrShaderCache, DawnCache); NVIDIA's driver "
             "(~/.nv/GLCache, ComputeCache); Mesa and Steam (shadercache, appcache, depotcache, "
             "htmlcache); Mozilla (startupCache, shader-cache); Telegram (media_cache); Emacs "
             "(eln-cache); npm's cacache (_cacache)"},
    NameRule{"caches", Match::suffix, Kind::cache, "Gradle and macOS-style apps (caches, Caches)"},
    NameRule{"thumbnails", Match::exact, Kind::cache,
             "the freedesktop Thumbnail Managing Standard; media centres' artwork caches (Kodi's Thumbnails)"},
    NameRule{"thumbs", Match::exact, Kind::cache, "photo and media apps' thumbnail caches"},
    NameRule{".thumbnails", Match::exact, Kind::cache, "the freedesktop thumbnails folder of old"},
    NameRule{"cache2", Match::exact, Kind::cache, "Mozilla's disk cache (cache2)"},
    NameRule{"cachestorage", Match::exact, Kind::cache, "Service Worker storage of Chromium and Electron"},
    NameRule{"cacheddata", Match::exact, Kind::cache, "Electron apps' compiled scripts (VS Code's CachedData)"},
    NameRule{"cachedextensionvsixs", Match::exact, Kind::cache, "VS Code's downloaded extension packages"},
    NameRule{"logs", Match::exact, Kind::log, "Electron's app.getPath(\"logs\"), Java and most apps' log folders"},
    NameRule{"log", Match::exact, Kind::log, "the /var/log convention in an app's own folder"},
    NameRule{"crash reports", Match::exact, Kind::crash, "Mozilla's crash reporter; older Electron apps"},
    NameRule{"crash_reports", Match::exact, Kind::crash, "crash reporters' pending reports"},
    NameRule{"crashreports", Match::exact, Kind::crash, "crash reporters' pending reports"},
    NameRule{"crash-reports", Match::exact, Kind::crash, "Java games' and apps' crash reports"},
    NameRule{"crashes", Match::exact, Kind::crash, "Mozilla profiles' crash records"},
    NameRule{"crashpad", Match::exact, Kind::crash, "Crashpad, Chromium's and Electron's crash database"},
    NameRule{"crashdumps", Match::exact, Kind::crash, "Windows-style crash dump folders"},
    NameRule{"crash dumps", Match::exact, Kind::crash, "Windows-style crash dump folders"},
    NameRule{"minidumps", Match::exact, Kind::crash, "Breakpad minidumps (Mozilla, games)"},
    NameRule{"tmp", Match::exact, Kind::temporary, "the /tmp convention in an app's own folder"},
    NameRule{".tmp", Match::exact, Kind::temporary, "hidden temporary folders"},
    NameRule{"temp", Match::exact, Kind::temporary, "Windows' %TEMP% (Wine prefixes), app temp folders"},
    NameRule{".temp", Match::exact, Kind::temporary, "hidden temporary folders"},
};

constexpr std::array kFileRules{
    NameRule{".log", Match::suffix, Kind::log, "log files; rotated ones are matched below"},
    NameRule{".dmp", Match::suffix, Kind::crash, "minidumps of Breakpad, Crashpad and Windows programs"},
    NameRule{".mdmp", Match::suffix, Kind::crash, "Windows minidumps (Wine prefixes)"},
    NameRule{".crash", Match::suffix, Kind::crash, "crash reports in the macOS format"},
    NameRule{"errors.old", Match::suffix, Kind::log, "the previous session's log, as ~/.xsession-errors.old"},
};

// ---- never junk ----

// Folder names, exact.
// clang-format off
constexpr std::array kKeptFolders{
    ".git", ".hg", ".svn",                                        // repositories: their logs are history
    "bin", "sbin", "envs", "venv", ".venv", "virtualenvs",        // environments and installed tools
    "site-packages", "node_modules",                              // installed packages
    "extensions", "plugins", "addons",                            // installed add-ons of editors and apps
    "leveldb", "indexeddb", "local storage", "session storage",  // databases of Chromium-based apps
    "databases", "attachments",                                   // a messenger's messages
    "swap", "undo", "backup", "backups",                          // editors' unsaved work, backups
};
// clang-format on
// Folder name endings.
constexpr std::array kKeptFolderEndings{".noindex", ".leveldb", ".avd", ".vm", ".vmwarevm"};
// File names, exact: settings and a Chromium profile's databases, which have no extension.
constexpr std::array kKeptFiles{"config",  "cookies",   "login data",  "web data",
                                "history", "bookmarks", "preferences", "local state"};
// File name endings: databases, settings, keys, disks, swap files.
constexpr std::array kKeptFileEndings{
    ".db",         ".db-wal",     ".db-shm",
    ".db-journal", ".sqlite",     ".sqlite3",
    ".sqlite-wal", ".sqlite-shm", ".sqlite-journal",
    ".sqlitedb",   ".ldb",        ".properties",
    ".key",        ".pem",        ".p12",
    ".pfx",        ".jks",        ".keystore",
    ".kdbx",       ".gpg",        ".qcow2",
    ".qcow",       ".vdi",        ".vmdk",
    ".vhd",        ".vhdx",       ".img",
    ".hdd",        ".swp",        ".swo",
};
// Words in a file name that mark settings with secrets in them ("credentials.json", "auth.json").
constexpr std::array kSecretWords{"credential", "token",  "secret", "passw",  "login",
                                  "auth",       "cookie", "wallet", "keyring"};

// App folders never entered (names without a leading ".", lower case): secret
// stores, mail stores, stores a tool manages (images, containers, machines),
// the folders that are the XDG roots or a places row's, and the Trash.
constexpr std::array kClosedApps{
    "ssh",        "gnupg",       "password-store", "pki",        "aws",         "azure",   "docker",     "kube",
    "gcloud",     "keyrings",    "kwalletd",       "kwallet",    "electrum",    "bitcoin", "ethereum",   "private",
    "ecryptfs",   "thunderbird", "icedove",        "evolution",  "mail",        "maildir", "claws-mail", "kmail2",
    "local-mail", "akonadi",     "flatpak",        "containers", "gnome-boxes", "libvirt", "cache",      "config",
    "local",      "var",         "trash",          "xorg",       "thumbnails",
};
// Chat programs whose logs are the user's conversations: their log rules are off.
constexpr std::array kConversationApps{"purple",   "hexchat", "xchat",  "xchat2", "weechat",         "konversation",
                                       "tplogger", "irssi",   "kopete", "znc",    "quassel-irc.org", "pidgin"};

constexpr int kDepth = 3;  // how far below an app folder a name counts

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

template <class List>
bool among(const List& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

template <class List>
bool endsWithAny(const List& list, std::string_view s) {
  return std::any_of(list.begin(), list.end(),
                     [&](std::string_view e) { return s.size() > e.size() && s.ends_with(e); });
}

std::optional<Kind> byRules(const auto& rules, const std::string& name) {
  for (const NameRule& r : rules) {
    const std::string_view n = r.name;
    if (r.match == Match::exact ? name == n : name.size() >= n.size() && name.ends_with(n)) return r.kind;
  }
  return std::nullopt;
}

// A folder name without a version at its end, which apps add when they
// change a cache's format: "media_cache_v3", "webcache2", "cache-v2".
std::string unversioned(std::string name) {
  size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size()) return name;
  if (end > 0 && name[end - 1] == 'v') --end;
  if (end > 0 && (name[end - 1] == '_' || name[end - 1] == '-')) --end;
  name.resize(end);
  return name;
}

// "x.log.1", "x.log.2.gz", "x.log.gz", "x.log.old": a log rotated by logrotate or the app.
bool isRotatedLog(const std::string& name) {
  const size_t at = name.rfind(".log.");
  if (at == std::string::npos || at == 0) return false;
  std::string_view rest = std::string_view(name).substr(at + 5);
  if (rest == "gz" || rest == "old" || rest == "bak") return true;
  if (rest.ends_with(".gz")) rest.remove_suffix(3);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string appName(std::string_view folder) {
  return std::string(folder.starts_with('.') ? folder.substr(1) : folder);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

struct Item {
  std::string name;
  BulkDir::Type type = BulkDir::kOther;
  bool mountPoint = false;
};

// The entries of an open folder in name order; links and mount points keep their flags.
std::vector<Item> entries(int fd) {
  std::vector<Item> out;
  const uint64_t dev = BulkDir::device(fd);
  auto sink = [&](const BulkDir::Entry& e) { out.push_back({std::string(e.name), e.type, e.mountPoint}); };
  BulkDir::list(fd, BulkDir::kMountFlag, dev, sink);
  std::sort(out.begin(), out.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  return out;
}

bool isFolder(const Item& e) { return e.type == BulkDir::kDirectory && !e.mountPoint; }

// A descriptor closed when it goes.
class Dir {
 public:
  explicit Dir(int fd) : fd_(fd) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (fd_ >= 0) BulkDir::close(fd_);
  }
  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Whether a file in a logs folder reads as a log: named so, or a text, an
// output, a compressed or a numbered file ("stderr.txt", "daemon.out", "2.gz").
// A logs folder holding anything else (a history, settings, a program's
// usage records) is not only logs.
bool readsAsLog(const std::string& name) {
  const std::string n = lower(name);
  if (fileKind(n) == Kind::log || n.find("log") != std::string::npos) return true;
  const size_t dot = n.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(n).substr(dot + 1);
  constexpr std::array kLogExtensions{"txt", "out", "err", "gz", "xz", "zst", "bz2", "old", "jsonl", "trace"};
  if (among(kLogExtensions, ext)) return true;
  return !ext.empty() && std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Whether `items` (the entries of the open folder `fd`) or the entries of its
// folders hold something kept, or for a logs folder a file that is no log.
bool holdsKept(int fd, const std::vector<Item>& items, int levels, Kind kind) {
  for (const Item& e : items) {
    if (isKept(e.name, e.type == BulkDir::kDirectory)) return true;
    if (kind == Kind::log && e.type == BulkDir::kRegular && !readsAsLog(e.name)) return true;
    if (levels > 1 && isFolder(e)) {
      Dir child(BulkDir::open(e.name.c_str(), fd, true));
      if (child.ok() && holdsKept(child.fd(), entries(child.fd()), levels - 1, kind)) return true;
    }
  }
  return false;
}

class Walker {
 public:
  explicit Walker(const std::vector<std::string>& claimed) {
    for (const std::string& c : claimed) claimed_.insert(trimmed(c));
  }

  // One app folder: `path`, a link followed only when `follow`.
  void app(const std::string& path, const std::string& name, const std::string& display, bool follow = false) {
    const std::string key = lower(appName(name));
    if (among(kClosedApps, key) || Paths::isOwnFolderName(name) || Paths::isOwnFolderName(appName(name))) return;
    if (isKept(name, true) || claimedOrInside(path)) return;
    Dir dir(BulkDir::open(path.c_str(), -1, !follow));
    if (!dir.ok()) return;
    app_ = appName(name);
    display_ = display;
    root_ = trimmed(path);
    logs_ = !among(kConversationApps, key);
    walk(dir.fd(), root_, 1);
  }

  // A log or crash report lying directly in an XDG folder, beside the apps' folders.
  void loose(const std::string& path, const std::string& name) {
    if (claimedOrInside(path) || isKept(name, false)) return;
    if (auto kind = fileKind(name)) out_.push_back({*kind, {}, name, path, false});
  }

  std::vector<Found> take() { return std::move(out_); }

 private:
  bool claimedOrInside(const std::string& path) const {
    auto it = claimed_.upper_bound(path);
    if (it != claimed_.begin()) {
      const std::string& c = *std::prev(it);
      if (c == path || (path.starts_with(c) && path[c.size()] == '/')) return true;
    }
    return false;
  }
  bool holdsClaimed(const std::string& path) const {
    auto it = claimed_.lower_bound(path + "/");
    return it != claimed_.end() && it->starts_with(path + "/");
  }

  bool wanted(Kind kind) const { return logs_ || kind != Kind::log; }

  void emit(Kind kind, const std::string& path, bool folder = true) {
    std::string rel = path.substr(root_.size() + 1);
    out_.push_back({kind, app_, display_ + " · " + rel, path, folder});
  }

  // The entries of `path` (open as `fd`), `depth` levels below the app folder.
  void walk(int fd, const std::string& path, int depth) {
    const std::vector<Item> items = entries(fd);
    if (isPrefix(items)) return prefix(fd, path);
    for (const Item& e : items) {
      const std::string child = join(path, e.name);
      const bool folder = e.type == BulkDir::kDirectory;
      if (isKept(e.name, folder) || Paths::isOwnFolderName(e.name) || claimedOrInside(child)) continue;
      if (e.type == BulkDir::kRegular) {
        if (auto kind = fileKind(e.name); kind && wanted(*kind)) emit(*kind, child, false);
        continue;
      }
      if (!isFolder(e)) continue;  // links are never followed out of an app folder
      if (auto kind = folderKind(e.name); kind && wanted(*kind)) {
        if (!holdsClaimed(child)) folderOfKind(fd, e.name, child, *kind);
        continue;
      }
      if (lower(e.name) == "compatdata") {
        compatdata(fd, e.name, child);
        continue;
      }
      if (depth >= kDepth) continue;
      Dir sub(BulkDir::open(e.name.c_str(), fd, true));
      if (sub.ok()) walk(sub.fd(), child, depth + 1);
    }
  }

  // A folder whose name gives it `kind`: taken whole unless it holds something
  // kept; then what in it is of the kind by name, judged the same way.
  void folderOfKind(int parent, const std::string& name, const std::string& path, Kind kind) {
    Dir dir(BulkDir::open(name.c_str(), parent, true));
    if (!dir.ok()) return;
    const std::vector<Item> items = entries(dir.fd());  // a folder's entries can be read once
    if (!holdsKept(dir.fd(), items, 2, kind)) return emit(kind, path);
    for (const Item& e : items) {
      const std::string child = join(path, e.name);
      if (isKept(e.name, e.type == BulkDir::kDirectory) || claimedOrInside(child)) continue;
      if (e.type == BulkDir::kRegular && fileKind(e.name) == kind) emit(kind, child, false);
      if (isFolder(e) && folderKind(e.name) == kind && !holdsClaimed(child))
        folderOfKind(dir.fd(), e.name, child, kind);
    }
  }

  // Wine's layout: drive_c beside the registry files.
  static bool isPrefix(const std::vector<Item>& items) {
    bool drive = false, registry = false;
    for (const Item& e : items) {
      drive = drive || (e.name == "drive_c" && e.type == BulkDir::kDirectory);
      registry = registry || ((e.name == "system.reg" || e.name == "user.reg") && e.type == BulkDir::kRegular);
    }
    return drive && registry;
  }

  // A Windows-compatibility prefix gives its temporary folders only: the
  // system's (drive_c/windows/temp) and each user's (Temp, AppData/Local/Temp,
  // and "Local Settings/Temp" of older prefixes).
  void prefix(int fd, const std::string& path) {
    Dir drive(BulkDir::open("drive_c", fd, true));
    if (!drive.ok()) return;
    const std::string c = join(path, "drive_c");
    tempsIn(drive.fd(), c, {"windows"});
    Dir users(BulkDir::open("users", drive.fd(), true));
    if (!users.ok()) return;
    for (const Item& u : entries(users.fd())) {
      if (!isFolder(u) || isKept(u.name, true)) continue;
      Dir user(BulkDir::open(u.name.c_str(), users.fd(), true));
      if (!user.ok()) continue;
      const std::string home = join(join(c, "users"), u.name);
      tempsIn(user.fd(), home, {});
      tempsIn(user.fd(), home, {"AppData", "Local"});
      tempsIn(user.fd(), home, {"Local Settings"});
    }
  }

  // The temporary folder ("temp", case aside) in the folder `below` leads to from `fd`.
  void tempsIn(int fd, const std::string& path, const std::vector<const char*>& below) {
    std::vector<std::unique_ptr<Dir>> chain;
    int at = fd;
    std::string where = path;
    for (const char* step : below) {
      chain.push_back(std::make_unique<Dir>(BulkDir::open(step, at, true)));
      if (!chain.back()->ok()) return;
      at = chain.back()->fd();
      where = join(where, step);
    }
    for (const Item& e : entries(at)) {
      const std::string child = join(where, e.name);
      if (isFolder(e) && lower(e.name) == "temp" && !claimedOrInside(child) && !holdsClaimed(child))
        folderOfKind(at, e.name, child, Kind::temporary);
    }
  }

  // Proton's prefixes: compatdata/<app id>/pfx.
  void compatdata(int parent, const std::string& name, const std::string& path) {
    Dir dir(BulkDir::open(name.c_str(), parent, true));
    if (!dir.ok()) return;
    for (const Item& id : entries(dir.fd())) {
      if (!isFolder(id) || isKept(id.name, true)) continue;
      Dir game(BulkDir::open(id.name.c_str(), dir.fd(), true));
      if (!game.ok()) continue;
      Dir pfx(BulkDir::open("pfx", game.fd(), true));
      if (pfx.ok() && isPrefix(entries(pfx.fd()))) prefix(pfx.fd(), join(join(path, id.name), "pfx"));
    }
  }

  std::set<std::string> claimed_;
  std::vector<Found> out_;
  std::string app_, display_, root_;
  bool logs_ = true;
};

// The folders of an XDG root (or a sandbox's), each an app folder.
void appsIn(Walker& w, const std::string& root) {
  Dir dir(BulkDir::open(root.c_str()));
  if (!dir.ok()) return;
  for (const Item& e : entries(dir.fd())) {
    if (isFolder(e)) w.app(join(root, e.name), e.name, appName(e.name));
    if (e.type == BulkDir::kRegular) w.loose(join(root, e.name), e.name);
  }
}

}  // namespace

std::optional<Kind> folderKind(std::string_view name) {
  const std::string n = lower(name);
  if (isKept(n, true)) return std::nullopt;
  if (auto kind = byRules(kFolderRules, n)) return kind;
  // Only caches are named with a version; "temp2" or "logs2" are names of their own.
  const std::string bare = unversioned(n);
  if (bare != n && !bare.empty() && byRules(kFolderRules, bare) == Kind::cache) return Kind::cache;
  return std::nullopt;
}

std::optional<Kind> fileKind(std::string_view name) {
  const std::string n = lower(name);
  if (n.size() <= 4 || isKept(n, false)) return std::nullopt;
  if (isRotatedLog(n)) return Kind::log;
  return byRules(kFileRules, n);
}

bool isKept(std::string_view name, bool folder) {
  const std::string n = lower(name);
  if (folder) return among(kKeptFolders, n) || endsWithAny(kKeptFolderEndings, n);
  if (among(kKeptFiles, n) || endsWithAny(kKeptFileEndings, n)) return true;
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view w) { return n.find(w) != std::string::npos; });
}

std::vector<Found> find(const Places::Roots& r, const std::vector<std::string>& claimed) {
  std::vector<std::string> all = claimed;
  all.push_back(r.cacheHome);  // its folders are caches as a whole, listed by Places
  Walker w(all);
  for (const std::string& root : {r.configHome, r.dataHome, r.stateHome}) appsIn(w, root);
  // Dot folders of the home, but not the roots walked above or below, nor a folder holding one.
  const std::vector<std::string> roots{trimmed(r.cacheHome), trimmed(r.configHome), trimmed(r.dataHome),
                                       trimmed(r.stateHome), join(r.home, ".var"),  join(r.home, "snap")};
  auto isRoot = [&](const std::string& path) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
      return root == path || root.starts_with(path + "/") || path.starts_with(root + "/");
    });
  };
  {
    Dir home(BulkDir::open(r.home.c_str()));
    if (home.ok()) {
      for (const Item& e : entries(home.fd())) {
        const std::string path = join(r.home, e.name);
        if (e.name.size() < 2 || e.name[0] != '.' || !isFolder(e) || isRoot(path)) continue;
        w.app(path, e.name, appName(e.name));
      }
    }
  }
  // Flatpak apps' settings and data, Snap apps' homes.
  const std::string sandboxes = join(r.home, ".var/app");
  {
    Dir dir(BulkDir::open(sandboxes.c_str()));
    if (dir.ok()) {
      for (const Item& id : entries(dir.fd())) {
        if (!isFolder(id)) continue;
        for (const char* part : {"config", "data"}) w.app(join(join(sandboxes, id.name), part), id.name, id.name);
      }
    }
  }
  const std::string snaps = join(r.home, "snap");
  {
    Dir dir(BulkDir::open(snaps.c_str()));
    if (dir.ok()) {
      for (const Item& snap : entries(dir.fd())) {
        if (!isFolder(snap)) continue;
        // "current" is a link to the revision in use, beside it; "common" is a folder.
        const std::string folder = join(snaps, snap.name);
        std::error_code ec;
        const std::string revision = std::filesystem::read_symlink(join(folder, "current"), ec).string();
        const bool sibling =
            !ec && !revision.empty() && revision.find('/') == std::string::npos && revision != "." && revision != "..";
        w.app(join(folder, "current"), snap.name, snap.name + " (Snap)", sibling);
        w.app(join(folder, "common"), snap.name, snap.name + " (Snap)");
      }
    }
  }
  return w.take();
}

}  // namespace JunkKinds
