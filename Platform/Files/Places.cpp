#include "Platform/Files/Places.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Platform/Files/Files.h"
#include "Platform/Files/JunkKinds.h"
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

// list() in name order, for listings whose order a caller shows.
std::vector<Entry> sortedList(const std::string& dir) {
  std::vector<Entry> out = list(dir);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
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

// Where common Linux desktop software keeps disposable data, with the source
// that says so:
// - XDG Base Directory spec: $XDG_CACHE_HOME holds non-essential data
//   (userCacheFolders()); $XDG_STATE_HOME holds logs (userLogs()).
// - Chromium's user data directory docs: the disk cache lives in
//   ~/.cache/<browser>, profiles in ~/.config/<browser>; the same layout
//   for Chrome's channels, Brave, Edge's channels, Vivaldi and Opera.
// - Firefox (profile "local directory"): ~/.cache/mozilla/firefox/<profile>
//   holds only disposable data (cache2, startupCache, thumbnails).
// - Epiphany and WebKitGTK: the network and page cache in ~/.cache/epiphany.
// - Electron's app.getPath docs: userData is ~/.config/<app>, where Chromium
//   puts "Cache", "Code Cache", "GPUCache" and the Dawn/shader caches;
//   VS Code adds "CachedData" (compiled scripts).
// - Flatpak's sandbox docs: an app's XDG_CACHE_HOME is ~/.var/app/<id>/cache.
// - snapd's environment docs: a snap's XDG_CACHE_HOME is $SNAP_USER_COMMON/.cache
//   (~/snap/<name>/common/.cache).
// - freedesktop thumbnail spec: ~/.cache/thumbnails, formerly ~/.thumbnails.
// - Go modules reference: GOMODCACHE defaults to ~/go/pkg/mod ("go clean
//   -modcache"); go-build is GOCACHE. ~/go/bin (installed tools) is not a cache.
// - Maven's guide to repositories: the local repository ~/.m2/repository.
// - npm's docs: the cache ~/.npm/_cacache, npx's packages ~/.npm/_npx, logs ~/.npm/_logs.
// - pnpm's store-dir setting: ~/.local/share/pnpm/store on Linux.
// - Yarn: v1's cache ~/.cache/yarn; Berry's global cache ~/.yarn/berry/cache.
// - pip: ~/.cache/pip. pipx: ~/.local/share/pipx/.cache (pipx run's environments).
// - Poetry's cache-dir: ~/.cache/pypoetry, of which "cache" and "artifacts";
//   its "virtualenvs" are projects' environments, kept.
// - The Cargo book, "Cargo Home": registry/cache (.crate files), registry/src
//   (their unpacked sources) and git/checkouts are rebuilt from downloads;
//   ~/.rustup (the toolchains) is not Cargo's.
// - Gradle's user home docs: ~/.gradle/caches.
// - ccache's manual: cache_dir defaults to $XDG_CACHE_HOME/ccache.
// - Xorg(1): a rootless X server logs to $XDG_DATA_HOME/xorg/Xorg.<n>.log.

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

// Cache folders of a Chromium-based app's data folder; the first two mark such a folder.
constexpr std::array kChromiumAppCaches{"GPUCache",        "Code Cache",    "Cache",
                                        "CachedData",      "DawnCache",     "DawnGraphiteCache",
                                        "DawnWebGPUCache", "GrShaderCache", "ShaderCache"};

enum class Base { cache, home, data };

// A developer tool's cache. `label` empty: the manager's name decides the row
// and label (as a ~/Library/Caches folder of that name). `files`: instead of
// the folder itself, each regular file directly in it whose name ends with
// one of these "|"-separated endings.
struct DevFolder {
  const char* manager;
  Base base;
  const char* rel;
  const char* label = "";
  DeveloperRow row = DeveloperRow::packages;
  bool selected = true;
  const char* beside = "";
  const char* files = nullptr;
  const char* source = "";  // the tool's own documented clean command or cache setting
};

constexpr std::array kDeveloperFolders{
    // The Linux places of the macOS developer places' managers, and the first survey.
    DevFolder{.manager = "pip", .base = Base::cache, .rel = "pip", .source = "pip cache purge"},
    DevFolder{.manager = "npm", .base = Base::home, .rel = ".npm/_cacache", .source = "npm cache clean"},
    DevFolder{.manager = "yarn", .base = Base::cache, .rel = "yarn", .source = "yarn cache clean"},
    DevFolder{.manager = "go-build", .base = Base::cache, .rel = "go-build", .source = "go clean -cache (GOCACHE)"},
    DevFolder{.manager = "cargo", .base = Base::home, .rel = ".cargo/registry/cache", .source = "Cargo home"},
    DevFolder{.manager = "gradle", .base = Base::home, .rel = ".gradle/caches", .source = "Gradle user home"},
    DevFolder{.manager = "go-mod",
              .base = Base::home,
              .rel = "go/pkg/mod",
              .label = "Go module cache",
              .source = "go clean -modcache (GOMODCACHE)"},
    DevFolder{.manager = "maven",
              .base = Base::home,
              .rel = ".m2/repository",
              .label = "Maven repository",
              .source = "Maven's local repository"},
    DevFolder{.manager = "npx",
              .base = Base::home,
              .rel = ".npm/_npx",
              .label = "npx packages",
              .source = "npm cache npx rm"},
    DevFolder{.manager = "pnpm",
              .base = Base::data,
              .rel = "pnpm/store",
              .beside = "Library/pnpm/store",
              .source = "pnpm store prune (store-dir)"},
    DevFolder{.manager = "yarn", .base = Base::home, .rel = ".yarn/berry/cache", .source = "yarn cache clean --all"},
    DevFolder{.manager = "pipx",
              .base = Base::data,
              .rel = "pipx/.cache",
              .label = "pipx",
              .source = "pipx's cache of pipx run"},
    DevFolder{.manager = "poetry",
              .base = Base::cache,
              .rel = "pypoetry/cache",
              .label = "Poetry",
              .source = "poetry cache clear (cache-dir)"},
    DevFolder{.manager = "poetry",
              .base = Base::cache,
              .rel = "pypoetry/artifacts",
              .label = "Poetry",
              .source = "poetry cache clear (cache-dir)"},
    DevFolder{.manager = "cargo", .base = Base::home, .rel = ".cargo/registry/src", .source = "Cargo home"},
    DevFolder{.manager = "cargo", .base = Base::home, .rel = ".cargo/git/checkouts", .source = "Cargo home"},
    DevFolder{.manager = "ccache",
              .base = Base::cache,
              .rel = "ccache",
              .label = "ccache (compiler cache)",
              .row = DeveloperRow::other,
              .source = "ccache -C (cache_dir)"},
    // Toolchains and tools that keep their downloads in folders of their own.
    DevFolder{.manager = "bun",
              .base = Base::home,
              .rel = ".bun/install/cache",
              .label = "Bun",
              .source = "bun pm cache rm (install.cache.dir)"},
    DevFolder{.manager = "pub",
              .base = Base::home,
              .rel = ".pub-cache/hosted",
              .label = "Dart and Flutter packages",
              .source = "dart pub cache clean (PUB_CACHE)"},
    DevFolder{.manager = "pub",
              .base = Base::home,
              .rel = ".pub-cache/git",
              .label = "Dart and Flutter packages",
              .source = "dart pub cache clean (PUB_CACHE)"},
    DevFolder{.manager = "nuget",
              .base = Base::home,
              .rel = ".nuget/packages",
              .label = "NuGet packages",
              .source = "dotnet nuget locals global-packages --clear"},
    DevFolder{.manager = "nuget",
              .base = Base::data,
              .rel = "NuGet/http-cache",
              .label = "NuGet HTTP cache",
              .source = "dotnet nuget locals http-cache --clear"},
    DevFolder{.manager = "nuget",
              .base = Base::data,
              .rel = "NuGet/v3-cache",
              .label = "NuGet HTTP cache",
              .source = "dotnet nuget locals http-cache --clear (before NuGet 6)"},
    DevFolder{.manager = "nuget",
              .base = Base::data,
              .rel = "NuGet/plugins-cache",
              .label = "NuGet plugins cache",
              .source = "dotnet nuget locals plugins-cache --clear"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = "miniconda3/pkgs",
              .label = "conda package archive",
              .files = ".conda|.tar.bz2",
              .source = "conda clean --tarballs"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = "anaconda3/pkgs",
              .label = "conda package archive",
              .files = ".conda|.tar.bz2",
              .source = "conda clean --tarballs"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = "miniforge3/pkgs",
              .label = "conda package archive",
              .files = ".conda|.tar.bz2",
              .source = "conda clean --tarballs"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = ".conda/pkgs",
              .label = "conda package archive",
              .files = ".conda|.tar.bz2",
              .source = "conda clean --tarballs (pkgs_dirs)"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = "miniconda3/pkgs/cache",
              .label = "conda index cache",
              .source = "conda clean --index-cache"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = "anaconda3/pkgs/cache",
              .label = "conda index cache",
              .source = "conda clean --index-cache"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = "miniforge3/pkgs/cache",
              .label = "conda index cache",
              .source = "conda clean --index-cache"},
    DevFolder{.manager = "conda",
              .base = Base::home,
              .rel = ".conda/pkgs/cache",
              .label = "conda index cache",
              .source = "conda clean --index-cache"},
    DevFolder{.manager = "julia",
              .base = Base::home,
              .rel = ".julia/compiled",
              .label = "Julia precompiled packages",
              .row = DeveloperRow::other,
              .source = "Julia's depot: compiled/ holds precompile cache files, made again on load"},
    DevFolder{.manager = "composer",
              .base = Base::cache,
              .rel = "composer",
              .label = "Composer",
              .source = "composer clear-cache (COMPOSER_CACHE_DIR)"},
    DevFolder{.manager = "composer",
              .base = Base::home,
              .rel = ".composer/cache",
              .label = "Composer",
              .source = "composer clear-cache (COMPOSER_CACHE_DIR)"},
    DevFolder{.manager = "rubygems",
              .base = Base::home,
              .rel = ".gem/specs",
              .label = "RubyGems index cache",
              .source = "gem sources --clear-all"},
    DevFolder{.manager = "rubygems",
              .base = Base::data,
              .rel = "gem/specs",
              .label = "RubyGems index cache",
              .source = "gem sources --clear-all"},
    DevFolder{.manager = "cpan",
              .base = Base::home,
              .rel = ".cpan/build",
              .label = "CPAN build folders",
              .row = DeveloperRow::other,
              .source = "CPAN.pm's build_dir, trimmed by its build_cache setting"},
    DevFolder{.manager = "cpan",
              .base = Base::home,
              .rel = ".cpan/sources",
              .label = "CPAN downloads",
              .source = "CPAN.pm's keep_source_where"},
    DevFolder{.manager = "cpanm",
              .base = Base::home,
              .rel = ".cpanm/work",
              .label = "cpanm build folders",
              .row = DeveloperRow::other,
              .source = "cpanm's PERL_CPANM_HOME (downloads, builds and tests)"},
    DevFolder{.manager = "cabal",
              .base = Base::home,
              .rel = ".cabal/packages",
              .label = "Cabal packages and index (cabal update fetches the index again)",
              .selected = false,
              .source = "cabal's remote-repo-cache"},
    DevFolder{.manager = "cabal",
              .base = Base::cache,
              .rel = "cabal/packages",
              .label = "Cabal packages and index (cabal update fetches the index again)",
              .selected = false,
              .source = "cabal's remote-repo-cache"},
    DevFolder{.manager = "ivy",
              .base = Base::home,
              .rel = ".ivy2/cache",
              .label = "Ivy cache (sbt, Ant)",
              .source = "Apache Ivy's default cache dir, ${ivy.default.ivy.user.dir}/cache"},
    DevFolder{.manager = "coursier",
              .base = Base::cache,
              .rel = "coursier",
              .label = "Coursier (Scala)",
              .source = "Coursier's cache location (COURSIER_CACHE)"},
    DevFolder{.manager = "nvm",
              .base = Base::home,
              .rel = ".nvm/.cache",
              .label = "nvm downloads",
              .source = "nvm cache clear"},
    DevFolder{.manager = "pyenv",
              .base = Base::home,
              .rel = ".pyenv/cache",
              .label = "pyenv downloads",
              .source = "python-build's PYTHON_BUILD_CACHE_PATH ($(pyenv root)/cache)"},
    DevFolder{.manager = "rbenv",
              .base = Base::home,
              .rel = ".rbenv/cache",
              .label = "rbenv downloads",
              .source = "ruby-build's RUBY_BUILD_CACHE_PATH ($(rbenv root)/cache)"},
    DevFolder{.manager = "asdf",
              .base = Base::home,
              .rel = ".asdf/downloads",
              .label = "asdf downloads",
              .source = "asdf's always_keep_download setting"},
    DevFolder{.manager = "sdkman",
              .base = Base::home,
              .rel = ".sdkman/tmp",
              .label = "SDKMAN! downloads",
              .source = "sdk flush tmp"},
    DevFolder{.manager = "virtualenv",
              .base = Base::data,
              .rel = "virtualenv",
              .label = "virtualenv seed packages",
              .source = "virtualenv --reset-app-data (app-data)"},
    DevFolder{.manager = "pipenv",
              .base = Base::cache,
              .rel = "pipenv",
              .label = "Pipenv",
              .source = "pipenv --clear (PIPENV_CACHE_DIR)"},
    DevFolder{.manager = "uv", .base = Base::cache, .rel = "uv", .label = "uv", .source = "uv cache clean"},
    DevFolder{.manager = "pre-commit",
              .base = Base::cache,
              .rel = "pre-commit",
              .label = "pre-commit hook environments",
              .row = DeveloperRow::other,
              .source = "pre-commit clean"},
    DevFolder{
        .manager = "deno", .base = Base::cache, .rel = "deno", .label = "Deno", .source = "deno clean (DENO_DIR)"},
    DevFolder{.manager = "vcpkg",
              .base = Base::cache,
              .rel = "vcpkg/archives",
              .label = "vcpkg binary cache",
              .source = "vcpkg binary caching's default files provider"},
    DevFolder{.manager = "gitlibs",
              .base = Base::home,
              .rel = ".gitlibs",
              .label = "Clojure git dependencies",
              .source = "tools.gitlibs' GITLIBS folder"},
    DevFolder{.manager = "keras",
              .base = Base::home,
              .rel = ".keras/datasets",
              .label = "Keras datasets",
              .row = DeveloperRow::other,
              .selected = false,
              .source = "keras.utils.get_file's cache_dir and cache_subdir"},
    DevFolder{.manager = "kubectl",
              .base = Base::home,
              .rel = ".kube/cache",
              .label = "kubectl discovery and HTTP cache",
              .row = DeveloperRow::other,
              .source = "kubectl --cache-dir"},
    DevFolder{.manager = "helm",
              .base = Base::cache,
              .rel = "helm",
              .label = "Helm repository cache",
              .source = "helm's HELM_CACHE_HOME"},
    DevFolder{.manager = "terraform",
              .base = Base::home,
              .rel = ".terraform.d/plugin-cache",
              .label = "Terraform provider cache",
              .source = "Terraform's plugin_cache_dir"},
    DevFolder{.manager = "minikube",
              .base = Base::home,
              .rel = ".minikube/cache",
              .label = "minikube images and downloads",
              .row = DeveloperRow::other,
              .selected = false,
              .source = "minikube cache delete; minikube delete --purge"},
    DevFolder{.manager = "ansible",
              .base = Base::home,
              .rel = ".ansible/galaxy_cache",
              .label = "Ansible Galaxy cache",
              .source = "ansible-galaxy --clear-response-cache (GALAXY_CACHE_DIR)"},
    DevFolder{.manager = "platformio",
              .base = Base::home,
              .rel = ".platformio/.cache",
              .label = "PlatformIO cache",
              .row = DeveloperRow::other,
              .source = "pio system prune --cache"},
    DevFolder{.manager = "arduino",
              .base = Base::home,
              .rel = ".arduino15/staging",
              .label = "Arduino downloads",
              .source = "arduino-cli's directories.downloads"},
    DevFolder{.manager = "esp-idf",
              .base = Base::home,
              .rel = ".espressif/dist",
              .label = "ESP-IDF tool archives",
              .source = "idf_tools.py uninstall --remove-archives"},
};

constexpr std::array kInstallerExtensions{"deb", "rpm", "appimage", "flatpakref", "run", "iso", "img"};

bool inHome(const std::string& path, const Roots& r) {
  const std::string home = trimmedSlash(r.home);
  return !home.empty() && home != "/" && (path == home || (path.starts_with(home) && path[home.size()] == '/'));
}

// "*.log" and the rotated "*.log.<digits>", "*.log.old", "*.log.gz".
bool isLogFileName(const std::string& name) {
  const size_t at = name.find(".log");
  if (at == std::string::npos || at == 0) return false;
  const std::string rest = name.substr(at + 4);
  if (rest.empty() || rest == ".old" || rest == ".gz") return true;
  return rest.size() > 1 && rest[0] == '.' &&
         std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Whether the X display that an "Xorg.<n>.log" belongs to runs now: its socket is there.
bool displayRunning(const std::string& logName, const Roots& r) {
  if (!logName.starts_with("Xorg.")) return false;
  const std::string n = logName.substr(5, logName.size() - 5 - 4);
  if (n.empty() || !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  std::error_code ec;
  return fs::exists(fs::symlink_status(systemPath(r, "/tmp/.X11-unix/X" + n), ec));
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
    if (Paths::isOwnFolderName(e.name)) continue;                      // Vantoro's own caches are never junk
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
    const std::string path = join(r.configHome, b.config);
    if (isFolder(path)) out.push_back({b.label, path});
  }
  return out;
}

std::string firefoxProfiles(const Roots& r) { return join(r.home, ".mozilla/firefox"); }

std::vector<DeveloperCache> developerCaches(const Roots& r) {
  std::vector<DeveloperCache> out;
  for (const DevFolder& d : kDeveloperFolders) {
    const std::string& base = d.base == Base::cache ? r.cacheHome : d.base == Base::data ? r.dataHome : r.home;
    const std::string path = join(base, d.rel);
    auto entry = [&](std::string p, bool folder) {
      return DeveloperCache{d.manager, std::move(p), d.beside, d.label, d.row, d.selected, folder};
    };
    if (!d.files) {
      if (isFolder(path)) out.push_back(entry(path, true));
      continue;
    }
    for (const Entry& e : sortedList(path)) {
      if (e.kind != Kind::file) continue;
      std::string_view endings = d.files;
      while (!endings.empty()) {
        const size_t bar = endings.find('|');
        const std::string_view ending = endings.substr(0, bar);
        if (e.name.size() > ending.size() && e.name.ends_with(ending)) {
          out.push_back(entry(e.path, false));
          break;
        }
        endings = bar == std::string_view::npos ? std::string_view() : endings.substr(bar + 1);
      }
    }
  }
  return out;
}

std::vector<AppCache> appCaches(const Roots& r) {
  std::vector<AppCache> out;
  std::vector<std::string> browsers;
  for (const BrowserData& b : browserDataFolders(r)) browsers.push_back(b.path);
  for (const Entry& app : sortedList(r.configHome)) {
    if (app.kind != Kind::folder || std::find(browsers.begin(), browsers.end(), app.path) != browsers.end()) continue;
    if (!isFolder(join(app.path, kChromiumAppCaches[0])) && !isFolder(join(app.path, kChromiumAppCaches[1]))) continue;
    for (const char* name : kChromiumAppCaches) {
      const std::string path = join(app.path, name);
      if (isFolder(path)) out.push_back({app.name, app.name + " · " + name, path});
    }
  }
  const std::string sandboxes = join(r.home, ".var/app");
  for (const FlatpakApp& app : flatpakApps(r)) {
    const std::string path = join(join(sandboxes, app.identifier), "cache");
    const bool seen = std::any_of(out.begin(), out.end(), [&](const AppCache& c) { return c.path == path; });
    if (!seen && isFolder(path)) out.push_back({app.identifier, app.identifier, path});
  }
  for (const Entry& snap : sortedList(join(r.home, "snap"))) {
    const std::string path = join(snap.path, "common/.cache");
    if (snap.kind == Kind::folder && isFolder(path)) out.push_back({snap.name, snap.name + " (Snap)", path});
  }
  const std::string thumbnails = join(r.home, ".thumbnails");
  if (isFolder(thumbnails)) out.push_back({"thumbnails", "", thumbnails});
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
      if (e.kind == Kind::file && (e.name.starts_with("log") || isLogFileName(e.name))) out.push_back(e.path);
    }
  }
  for (const Entry& e : list(join(r.dataHome, "xorg"))) {
    if (e.kind != Kind::file) continue;
    if (e.name.ends_with(".log.old") || (e.name.ends_with(".log") && !displayRunning(e.name, r))) out.push_back(e.path);
  }
  const std::string npmLogs = join(r.home, ".npm/_logs");
  if (isFolder(npmLogs)) out.push_back(npmLogs);
  const std::string old = join(r.home, ".xsession-errors.old");
  if (isFile(old)) out.push_back(old);
  return out;
}

std::vector<std::string> homeJunk(const Roots& r) {
  std::vector<std::string> out = userCacheFolders(r);
  for (BrowserCache& b : browserCaches(r)) out.push_back(std::move(b.path));
  for (DeveloperCache& d : developerCaches(r)) out.push_back(std::move(d.path));
  for (AppCache& a : appCaches(r)) out.push_back(std::move(a.path));
  for (std::string& f : userLogs(r)) out.push_back(std::move(f));
  for (JunkKinds::Found& f : JunkKinds::find(r, out)) out.push_back(std::move(f.path));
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

std::vector<std::string> packagedUnits(bool user, const Roots& r) {
  const std::string kind = user ? "user" : "system";
  return {systemPath(r, "/usr/lib/systemd/" + kind), systemPath(r, "/lib/systemd/" + kind)};
}

// ---- installed applications ----

std::vector<FlatpakApp> flatpakApps(const Roots& r) {
  std::vector<FlatpakApp> out;
  for (const std::string& dir : {systemPath(r, "/var/lib/flatpak/app"), join(r.dataHome, "flatpak/app")}) {
    for (const Entry& e : list(dir))
      if (e.kind == Kind::folder) out.push_back({e.name, e.path});
  }
  return out;
}

// ---- paths ----

std::string reach(const std::string& absolute, const Roots& r) {
  return inHome(absolute, r) ? absolute : systemPath(r, absolute);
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
  std::istringstream in(Files::readRegular(join(r.configHome, "user-dirs.dirs"), size_t{1} << 20).data);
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

std::string recentlyUsed(const Roots& r) { return join(r.dataHome, "recently-used.xbel"); }

}  // namespace Places
