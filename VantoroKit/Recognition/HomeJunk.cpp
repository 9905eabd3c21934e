#include "VantoroKit/Recognition/HomeJunk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "Platform/Files/FolderList.h"
#include "Platform/Files/Paths.h"
#include "VantoroKit/Recognition/JunkKinds.h"

namespace HomeJunk {
namespace {

namespace fs = std::filesystem;
using Places::Roots;

// Where common Linux desktop software keeps disposable data, with the source
// that says so:
// - XDG Base Directory spec: $XDG_CACHE_HOME holds non-essential data
//   (userCacheFolders()); $XDG_STATE_HOME holds logs (userLogs()).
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

std::string trimmedSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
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

bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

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
    DevFolder{.manager = "gradle-wrapper",
              .base = Base::home,
              .rel = ".gradle/wrapper/dists",
              .label = "Gradle wrapper distributions",
              .source = "Gradle wrapper docs: distributions unpack to GRADLE_USER_HOME/wrapper/dists, fetched again "
                        "by the next ./gradlew run"},
    DevFolder{.manager = "sbt",
              .base = Base::home,
              .rel = ".sbt/boot",
              .label = "sbt launcher boot folder",
              .source = "sbt launcher: sbt.boot.directory defaults to ~/.sbt/boot, filled again on the next start"},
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

// Whether the X display that an "Xorg.<n>.log" belongs to runs now: its socket is there.
bool displayRunning(const std::string& logName, const Roots& r) {
  if (!logName.starts_with("Xorg.")) return false;
  const std::string n = logName.substr(5, logName.size() - 5 - 4);
  if (n.empty() || !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  std::error_code ec;
  return fs::exists(fs::symlink_status(Places::systemPath(r, "/tmp/.X11-unix/X" + n), ec));
}

// Which of xorg's logs are no running server's: "*.log.old", and the
// "*.log" of a display not running now.
std::function<bool(const std::string&)> oldXorgLog(const Roots& r) {
  return [&r](const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.ends_with(".log.old") || (name.ends_with(".log") && !displayRunning(name, r));
  };
}

// Whether `path` is a developer tool's cache folder of the table.
bool isDeveloperFolder(const Roots& r, const std::string& path) {
  return std::any_of(kDeveloperFolders.begin(), kDeveloperFolders.end(), [&](const DevFolder& d) {
    const std::string& base = d.base == Base::cache ? r.cacheHome : d.base == Base::data ? r.dataHome : r.home;
    return !d.files && trimmedSlash(joinPath(base, d.rel)) == path;
  });
}

}  // namespace

std::vector<JunkKinds::Part> userCacheFolders(const Roots& r) { return userCacheFolders(r, developerCaches(r)); }

std::vector<JunkKinds::Part> userCacheFolders(const Roots& r, const std::vector<DeveloperCache>& developer,
                                              bool measured) {
  // Folders listed by another row, and the folders that hold one of them.
  std::vector<std::string> claimed;
  for (const DeveloperCache& d : developer) claimed.push_back(d.path);
  for (const Places::BrowserCache& b : Places::browserCaches(r)) claimed.push_back(b.path);
  const std::string base = trimmedSlash(r.cacheHome) + "/";
  std::vector<JunkKinds::Part> out;
  for (const Entry& e : list(r.cacheHome)) {
    if (e.kind != Kind::folder) continue;
    if (lower(e.name).find("keyring") != std::string::npos) continue;  // secrets kept in the wrong place
    if (Paths::isOwnFolderName(e.name)) continue;                      // Vantoro's own caches are never junk
    const std::string self = base + e.name;
    const bool listedElsewhere = std::any_of(
        claimed.begin(), claimed.end(), [&](const std::string& c) { return c == self || c.starts_with(self + "/"); });
    if (listedElsewhere) continue;
    // A cache as a whole only when nothing in it must stay (an autosave, a
    // download in progress); else what in it proves so.
    for (JunkKinds::Part& part : JunkKinds::cacheParts(r, self, JunkKinds::Keeper::app, measured))
      out.push_back(std::move(part));
  }
  return out;
}

std::vector<BrowserCache> browserCaches(const Roots& r, bool measured) {
  std::vector<BrowserCache> out;
  for (const Places::BrowserCache& b : Places::browserCaches(r)) {
    for (JunkKinds::Part& part : JunkKinds::cacheParts(r, b.path, JunkKinds::Keeper::tool, measured)) {
      std::string label = part.path == b.path ? b.label : b.label + " · " + part.path.substr(b.path.size() + 1);
      out.push_back({std::move(label), std::move(part)});
    }
  }
  return out;
}

std::vector<DeveloperCache> developerCaches(const Roots& r) {
  std::vector<DeveloperCache> out;
  // What each base folder holds, listed once: most tools of the table are not installed, and a row
  // whose first folder is not there is passed over without a look of its own.
  std::map<const std::string*, std::set<std::string>> held;
  auto holds = [&](const std::string& base, std::string_view first) {
    auto it = held.find(&base);
    if (it == held.end()) {
      std::set<std::string> names;
      for (const Entry& e : list(base)) names.insert(e.name);
      it = held.emplace(&base, std::move(names)).first;
    }
    return it->second.contains(std::string(first));
  };
  for (const DevFolder& d : kDeveloperFolders) {
    const std::string& base = d.base == Base::cache ? r.cacheHome : d.base == Base::data ? r.dataHome : r.home;
    const std::string_view rel = d.rel;
    if (!holds(base, rel.substr(0, rel.find('/')))) continue;
    const std::string path = joinPath(base, d.rel);
    auto entry = [&](std::string p, bool folder) {
      return DeveloperCache{d.manager, std::move(p), d.beside, d.label, d.row, d.selected, folder};
    };
    // Proved as a kind rule's folder: reached through no link, holding nothing that stays.
    if (!d.files) {
      if (!isFolder(path)) continue;
      if (auto bytes = JunkKinds::wholeBytes(r, path, JunkKinds::Keeper::tool)) {
        out.push_back(entry(path, true));
        out.back().bytes = *bytes;
      }
      continue;
    }
    if (!JunkKinds::reachable(r, path)) continue;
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
  for (const Places::BrowserData& b : Places::browserDataFolders(r)) browsers.push_back(b.path);
  for (const Entry& app : sortedList(r.configHome)) {
    if (app.kind != Kind::folder || std::find(browsers.begin(), browsers.end(), app.path) != browsers.end()) continue;
    if (!isFolder(joinPath(app.path, kChromiumAppCaches[0])) && !isFolder(joinPath(app.path, kChromiumAppCaches[1])))
      continue;
    for (const char* name : kChromiumAppCaches) {
      const std::string path = joinPath(app.path, name);
      if (isFolder(path)) out.push_back({app.name, app.name + " · " + name, path});
    }
  }
  const std::string sandboxes = joinPath(r.home, ".var/app");
  for (const Places::FlatpakApp& app : Places::flatpakApps(r)) {
    const std::string path = joinPath(joinPath(sandboxes, app.identifier), "cache");
    const bool seen = std::any_of(out.begin(), out.end(), [&](const AppCache& c) { return c.path == path; });
    if (!seen && isFolder(path)) out.push_back({app.identifier, app.identifier, path});
  }
  for (const Entry& snap : sortedList(joinPath(r.home, "snap"))) {
    const std::string path = joinPath(snap.path, "common/.cache");
    if (snap.kind == Kind::folder && isFolder(path)) out.push_back({snap.name, snap.name + " (Snap)", path});
  }
  const std::string thumbnails = joinPath(r.home, ".thumbnails");
  if (isFolder(thumbnails)) out.push_back({"thumbnails", "", thumbnails});
  std::vector<AppCache> whole;
  for (AppCache& c : out) {
    if (auto bytes = JunkKinds::wholeBytes(r, c.path)) {
      c.bytes = *bytes;
      whole.push_back(std::move(c));
    }
  }
  return whole;
}

std::vector<JunkKinds::Part> userLogs(const Roots& r) {
  std::vector<JunkKinds::Part> out;
  // Each a log by its name's forms and its head (JunkKinds::logsIn): an app's state may hold conversations.
  for (const Entry& app : list(r.stateHome)) {
    if (app.kind != Kind::folder) continue;
    for (JunkKinds::Part& f : JunkKinds::logsIn(r, app.path, app.name)) out.push_back(std::move(f));
  }
  for (JunkKinds::Part& f : JunkKinds::logsIn(r, joinPath(r.dataHome, "xorg"), "xorg", oldXorgLog(r)))
    out.push_back(std::move(f));
  const std::string npmLogs = joinPath(r.home, ".npm/_logs");
  if (isFolder(npmLogs)) {
    int64_t bytes = -1;
    if (auto proved = JunkKinds::provesLogs(r, npmLogs, &bytes))
      out.push_back({.path = npmLogs, .proved = *proved, .bytes = bytes});
  }
  // The X session's standard error of the last session, by its place.
  const std::string old = joinPath(r.home, ".xsession-errors.old");
  if (isFile(old)) out.push_back({.path = old, .folder = false});
  return out;
}

std::optional<std::vector<std::string>> restOf(const Roots& r, const std::string& folder) {
  const std::string path = trimmedSlash(folder);
  std::vector<std::string> rest;
  // The user's logs: a folder of stateHome's, and xorg's, list their logs.
  if (path.substr(0, path.rfind('/')) == trimmedSlash(r.stateHome)) {
    JunkKinds::logsIn(r, path, path.substr(path.rfind('/') + 1), {}, &rest);
    return rest;
  }
  if (path == trimmedSlash(joinPath(r.dataHome, "xorg"))) {
    JunkKinds::logsIn(r, path, "xorg", oldXorgLog(r), &rest);
    return rest;
  }
  // Rows taken whole, as proved now: npm's logs, a developer tool's cache.
  if (path == trimmedSlash(joinPath(r.home, ".npm/_logs")))
    return JunkKinds::provesLogs(r, path) ? std::nullopt : std::optional(rest);
  if (isDeveloperFolder(r, path))
    return JunkKinds::holdsWhatStays(r, path, JunkKinds::Keeper::tool) ? std::optional(rest) : std::nullopt;
  // A browser's cache is all cache by its place.
  for (const Places::BrowserCache& b : Places::browserCaches(r))
    if (path == b.path || path.starts_with(b.path + "/")) return JunkKinds::restOf(r, path, JunkKinds::Keeper::tool);
  return JunkKinds::restOf(r, path);
}

std::vector<JunkKinds::Part> paths(const Roots& r) {
  std::vector<DeveloperCache> developer = developerCaches(r);
  // Each row measured by the look that proves it: the helper reads no tree twice.
  std::vector<JunkKinds::Part> out = userCacheFolders(r, developer, true);
  for (BrowserCache& b : HomeJunk::browserCaches(r, true)) out.push_back(std::move(b.part));
  for (DeveloperCache& d : developer)
    out.push_back({.path = std::move(d.path), .proved = d.selected, .bytes = d.bytes, .folder = d.folder});
  for (AppCache& a : appCaches(r)) out.push_back({.path = std::move(a.path), .bytes = a.bytes});
  std::vector<std::string> claimed, listedLogs;
  for (const JunkKinds::Part& p : out) claimed.push_back(p.path);
  // A row for the rest of a folder's logs leaves the folder's other entries to the kind rules.
  for (JunkKinds::Part& f : userLogs(r)) {
    (f.more > 0 ? listedLogs : claimed).push_back(f.path);
    out.push_back(std::move(f));
  }
  for (JunkKinds::Found& f : JunkKinds::find(r, claimed, listedLogs))
    out.push_back(
        {.path = std::move(f.path), .proved = f.proved, .bytes = f.bytes, .more = f.more, .folder = f.folder});
  return out;
}

}  // namespace HomeJunk
