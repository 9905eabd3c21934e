#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Apps/Applications.h"
#include "Platform/Files/Places.h"
#include "Platform/System/Accounts.h"
#include "Platform/System/Session.h"
#include "tests/TestEnv.h"

using testenv::TempDir;
using testenv::writeFile;
namespace fs = std::filesystem;

namespace {

// A home and a system root side by side in one temporary folder.
struct Fixture {
  TempDir dir;
  Places::Roots roots;
  Fixture() {
    roots.home = dir / "home/alice";
    roots.cacheHome = roots.home + "/.cache";
    roots.configHome = roots.home + "/.config";
    roots.dataHome = roots.home + "/.local/share";
    roots.stateHome = roots.home + "/.local/state";
    roots.dataDirs = {dir / "usr/share"};
    roots.root = dir / "root";
    roots.mountinfo = dir / "mountinfo";
    roots.userName = "alice";
    roots.userDatabase = dir / "passwd";
  }
  std::string home(const std::string& rel) const { return roots.home + "/" + rel; }
  std::string sys(const std::string& rel) const { return roots.root + "/" + rel; }
  void file(const std::string& path) const { writeFile(path, "x"); }
  void folder(const std::string& path) const { fs::create_directories(path); }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(Places, EachCacheFolderListedOnceAndSecretsKept) {
  Fixture f;
  for (const char* rel :
       {".cache/thumbnails/normal/a.png", ".cache/google-chrome/Default/Cache/data_0",
        ".cache/mozilla/firefox/ab12.default/cache2/entries/E1", ".cache/mozilla/firefox/ab12.default/startupCache/s",
        ".cache/pip/http/x", ".cache/yarn/v6/x", ".cache/keyrings/login.keyring", ".cache/motd.legal-displayed",
        ".npm/_cacache/index", ".cargo/registry/cache/c.crate", ".gradle/caches/g"})
    f.file(f.home(rel));
  fs::create_directory_symlink(f.home(".cache/thumbnails"), f.home(".cache/linked"));

  EXPECT_EQ(Places::userCacheFolders(f.roots), std::vector<std::string>{f.home(".cache/thumbnails")});

  std::vector<std::string> browsers;
  for (const auto& b : Places::browserCaches(f.roots)) browsers.push_back(b.label + " " + b.path);
  EXPECT_EQ(browsers,
            (std::vector<std::string>{"Chrome " + f.home(".cache/google-chrome"),
                                      "Firefox · ab12.default " + f.home(".cache/mozilla/firefox/ab12.default/cache2"),
                                      "Firefox · ab12.default · startupCache " +
                                          f.home(".cache/mozilla/firefox/ab12.default/startupCache")}));

  std::vector<std::string> dev;
  for (const auto& d : Places::developerCaches(f.roots)) dev.push_back(d.manager + " " + d.path);
  EXPECT_EQ(dev, (std::vector<std::string>{"pip " + f.home(".cache/pip"), "npm " + f.home(".npm/_cacache"),
                                           "yarn " + f.home(".cache/yarn"), "cargo " + f.home(".cargo/registry/cache"),
                                           "gradle " + f.home(".gradle/caches")}));

  f.folder(f.home(".config/google-chrome/Default"));
  f.folder(f.home(".config/BraveSoftware/Brave-Browser/Default"));
  std::vector<std::string> data;
  for (const auto& b : Places::browserDataFolders(f.roots)) data.push_back(b.label + " " + b.path);
  EXPECT_EQ(data, (std::vector<std::string>{"Chrome " + f.home(".config/google-chrome"),
                                            "Brave " + f.home(".config/BraveSoftware/Brave-Browser")}));
}

TEST(Places, SystemPackagesAndRotatedLogsOnly) {
  Fixture f;
  for (const char* rel : {"var/cache/apt/archives/vim_9.0_amd64.deb", "var/cache/apt/archives/partial/p.deb",
                          "var/cache/apt/archives/lock", "var/cache/debconf/config.dat", "var/log/syslog",
                          "var/log/syslog.1", "var/log/syslog.2.gz", "var/log/old.bz2", "var/log/dmesg.0",
                          "var/log/syslog.10", "var/log/apt/history.log", "var/log/apt/history.log.1.gz",
                          "var/log/journal/abc/system.journal", "var/log/journal/abc/old.gz", "var/log/a/b/deep.gz"})
    f.file(f.sys(rel));
  EXPECT_EQ(Places::systemPackageFiles(f.roots),
            std::vector<std::string>{f.sys("var/cache/apt/archives/vim_9.0_amd64.deb")});
  EXPECT_EQ(sorted(Places::rotatedSystemLogs(f.roots)),
            sorted({f.sys("var/log/syslog.1"), f.sys("var/log/syslog.2.gz"), f.sys("var/log/old.bz2"),
                    f.sys("var/log/dmesg.0"), f.sys("var/log/apt/history.log.1.gz")}));

  const struct {
    std::string path;
    bool package, log;
  } cases[] = {
      {f.sys("var/cache/apt/archives/vim.deb"), true, false},
      {f.sys("var/cache/apt/archives/partial/p.deb"), false, false},
      {f.sys("var/cache/apt/archives/../../debconf/x.deb"), false, false},
      {f.sys("var/cache/apt/archives/.deb"), false, false},
      {f.sys("var/cache/apt/archives/vim.deb/"), false, false},
      {f.sys("var/log/syslog.1"), false, true},
      {f.sys("var/log/syslog"), false, false},
      {f.sys("var/log/apt/term.log.2.gz"), false, true},
      {f.sys("var/log/journal/x.gz"), false, false},
      {f.sys("var/log/a/b/deep.gz"), false, false},
      {f.sys("var/log/./syslog.1"), false, false},
      {"/var/log/syslog.1", false, false},  // outside the given root
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Places::isSystemPackageFile(c.path, f.roots), c.package) << c.path;
    EXPECT_EQ(Places::isRotatedSystemLog(c.path, f.roots), c.log) << c.path;
  }
  Places::Roots real = f.roots;
  real.root = "/";
  EXPECT_TRUE(Places::isRotatedSystemLog("/var/log/syslog.1", real));
  EXPECT_EQ(Places::systemPackageCache(real), "/var/cache/apt/archives");
}

TEST(Places, UserLogsLeaveTheLiveSessionLog) {
  Fixture f;
  for (const char* rel :
       {".local/state/nvim/log", ".local/state/app/logs.txt", ".local/state/app/state.json", ".local/state/log",
        ".local/state/app/app.log", ".local/state/app/app.log.1", ".local/state/app/app.log.gz",
        ".local/state/app/app.log.old", ".local/state/app/catalog", ".local/state/app/app.logx", ".xsession-errors",
        ".xsession-errors.old", ".local/share/xorg/Xorg.0.log", ".local/share/xorg/Xorg.0.log.old",
        ".local/share/xorg/Xorg.1.log", ".local/share/xorg/notes.txt", ".npm/_logs/2024-debug-0.log"})
    f.file(f.home(rel));
  // Display 0 runs now: its live log stays; display 1's log is of a session that ended.
  f.file(f.sys("tmp/.X11-unix/X0"));
  EXPECT_EQ(
      sorted(Places::userLogs(f.roots)),
      sorted({f.home(".local/state/nvim/log"), f.home(".local/state/app/logs.txt"), f.home(".local/state/app/app.log"),
              f.home(".local/state/app/app.log.1"), f.home(".local/state/app/app.log.gz"),
              f.home(".local/state/app/app.log.old"), f.home(".local/share/xorg/Xorg.0.log.old"),
              f.home(".local/share/xorg/Xorg.1.log"), f.home(".npm/_logs"), f.home(".xsession-errors.old")}));
}

TEST(Places, DeveloperCachesAreCachesNeverToolchainsOrSettings) {
  Fixture f;
  for (const char* rel :
       {"go/pkg/mod/cache/download/x", "go/bin/gopls", ".m2/repository/org/x.jar", ".m2/settings.xml",
        ".npm/_npx/1a2b/package.json", ".local/share/pnpm/store/v3/files/x", ".yarn/berry/cache/x.zip",
        ".local/share/pipx/.cache/x", ".local/share/pipx/venvs/black/x", ".cache/pypoetry/cache/x",
        ".cache/pypoetry/artifacts/x", ".cache/pypoetry/virtualenvs/p/x", ".cargo/registry/src/x/lib.rs",
        ".cargo/git/checkouts/x/a", ".rustup/toolchains/stable/x", ".cache/ccache/0/x", ".cache/other/x"})
    f.file(f.home(rel));
  std::vector<std::string> dev;
  for (const auto& d : Places::developerCaches(f.roots)) dev.push_back(d.manager + " " + d.path + " " + d.beside);
  EXPECT_EQ(
      dev, (std::vector<std::string>{
               "go-mod " + f.home("go/pkg/mod") + " ", "maven " + f.home(".m2/repository") + " ",
               "npx " + f.home(".npm/_npx") + " ", "pnpm " + f.home(".local/share/pnpm/store") + " Library/pnpm/store",
               "yarn " + f.home(".yarn/berry/cache") + " ", "pipx " + f.home(".local/share/pipx/.cache") + " ",
               "poetry " + f.home(".cache/pypoetry/cache") + " ", "poetry " + f.home(".cache/pypoetry/artifacts") + " ",
               "cargo " + f.home(".cargo/registry/src") + " ", "cargo " + f.home(".cargo/git/checkouts") + " ",
               "ccache " + f.home(".cache/ccache") + " "}));
  // Poetry's folder holds its environments: not taken whole; ccache is listed once, as a developer cache.
  EXPECT_EQ(Places::userCacheFolders(f.roots), std::vector<std::string>{f.home(".cache/other")});
}

// The survey of toolchains' caches: each tool's cache with its label, and
// beside it what the tool runs, installs, configures or signs in with, never listed.
TEST(Places, DeveloperCachesOfTheSurveyLeaveToolsEnvironmentsAndSettings) {
  Fixture f;
  const std::vector<std::pair<std::string, std::string>> caches = {
      {".bun/install/cache", "Bun"},
      {".pub-cache/hosted", "Dart and Flutter packages"},
      {".nuget/packages", "NuGet packages"},
      {".local/share/NuGet/http-cache", "NuGet HTTP cache"},
      {"miniconda3/pkgs/numpy-1.26.4-py312_0.conda", "conda package archive"},
      {"miniconda3/pkgs/zlib-1.2.13-h5eee18b_0.tar.bz2", "conda package archive"},
      {"miniconda3/pkgs/cache", "conda index cache"},
      {".julia/compiled", "Julia precompiled packages"},
      {".cache/composer", "Composer"},
      {".cpanm/work", "cpanm build folders"},
      {".cabal/packages", "Cabal packages and index (cabal update fetches the index again)"},
      {".ivy2/cache", "Ivy cache (sbt, Ant)"},
      {".nvm/.cache", "nvm downloads"},
      {".pyenv/cache", "pyenv downloads"},
      {".sdkman/tmp", "SDKMAN! downloads"},
      {".cache/uv", "uv"},
      {".kube/cache", "kubectl discovery and HTTP cache"},
      {".terraform.d/plugin-cache", "Terraform provider cache"},
      {".minikube/cache", "minikube images and downloads"},
      {".ansible/galaxy_cache", "Ansible Galaxy cache"},
      {".platformio/.cache", "PlatformIO cache"},
      {".arduino15/staging", "Arduino downloads"},
      {".espressif/dist", "ESP-IDF tool archives"}};
  const std::vector<std::string> kept = {".bun/bin/bun",
                                         ".pub-cache/bin/dart_tool",
                                         ".nuget/NuGet/NuGet.Config",
                                         "miniconda3/pkgs/numpy-1.26.4-py312_0/lib/x.so",
                                         "miniconda3/pkgs/urls.txt",
                                         "miniconda3/envs/ml/bin/python",
                                         "miniconda3/bin/conda",
                                         ".julia/packages/Example/src/Example.jl",
                                         ".julia/environments/v1.10/Project.toml",
                                         ".composer/auth.json",
                                         ".cabal/config",
                                         ".ivy2/local/org/x.jar",
                                         ".nvm/versions/node/v20.11.0/bin/node",
                                         ".pyenv/versions/3.12.1/bin/python",
                                         ".sdkman/candidates/java/current/bin/java",
                                         ".kube/config",
                                         ".terraform.d/credentials.tfrc.json",
                                         ".minikube/machines/minikube/disk.rawdisk",
                                         ".minikube/profiles/minikube/config.json",
                                         ".ansible/collections/ansible_collections/x",
                                         ".platformio/packages/toolchain/bin/gcc",
                                         ".arduino15/packages/arduino/hardware/x",
                                         ".espressif/tools/xtensa/bin/gcc",
                                         ".rustup/toolchains/stable/bin/rustc"};
  for (const auto& [rel, label] : caches)
    f.file(f.home(rel.ends_with(".conda") || rel.ends_with(".bz2") ? rel : rel + "/x"));
  for (const std::string& rel : kept) f.file(f.home(rel));
  std::map<std::string, std::string> labels;
  for (const auto& d : Places::developerCaches(f.roots)) labels[d.path] = d.label;
  for (const auto& [rel, label] : caches) EXPECT_EQ(labels[f.home(rel)], label) << rel;
  for (const auto& [path, label] : labels) {
    for (const std::string& rel : kept) {
      const std::string k = f.home(rel);
      EXPECT_FALSE(k == path || k.starts_with(path + "/") || path.starts_with(k + "/")) << path << " touches " << k;
    }
  }
  EXPECT_EQ(labels.size(), caches.size());
}

TEST(Places, AppCachesOfElectronFlatpakAndSnapAppsOnly) {
  Fixture f;
  for (const char* rel :
       {".config/Code/Cache/Cache_Data/a", ".config/Code/Code Cache/js/a", ".config/Code/GPUCache/a",
        ".config/Code/CachedData/a", ".config/Code/User/settings.json", ".config/Code/Local Storage/leveldb/a",
        ".config/Code/Cookies", ".config/Slack/GPUCache/a", ".config/Slack/Cache/a", ".config/Slack/Cookies",
        // No Chromium marker: an ordinary app's "Cache" folder is its own business.
        ".config/plainapp/Cache/a",
        // A browser's data folder: its caches are the browser rules' (browserDataFolders).
        ".config/google-chrome/GPUCache/a", ".config/google-chrome/Default/Cookies",
        ".var/app/org.gnome.Maps/cache/tiles/a", ".var/app/org.gnome.Maps/data/places.json",
        ".var/app/org.gnome.Maps/config/glib-2.0/settings", ".var/app/com.removed.App/cache/a",
        "snap/firefox/common/.cache/mozilla/a", "snap/firefox/common/profile/a", "snap/other/common/data/a",
        ".thumbnails/normal/a.png"})
    f.file(f.home(rel));
  f.folder(f.home(".local/share/flatpak/app/org.gnome.Maps"));
  std::vector<std::string> caches;
  for (const auto& c : Places::appCaches(f.roots)) caches.push_back(c.name + " | " + c.label + " | " + c.path);
  EXPECT_EQ(caches,
            (std::vector<std::string>{"Code | Code · GPUCache | " + f.home(".config/Code/GPUCache"),
                                      "Code | Code · Code Cache | " + f.home(".config/Code/Code Cache"),
                                      "Code | Code · Cache | " + f.home(".config/Code/Cache"),
                                      "Code | Code · CachedData | " + f.home(".config/Code/CachedData"),
                                      "Slack | Slack · GPUCache | " + f.home(".config/Slack/GPUCache"),
                                      "Slack | Slack · Cache | " + f.home(".config/Slack/Cache"),
                                      "org.gnome.Maps | org.gnome.Maps | " + f.home(".var/app/org.gnome.Maps/cache"),
                                      "firefox | firefox (Snap) | " + f.home("snap/firefox/common/.cache"),
                                      "thumbnails |  | " + f.home(".thumbnails")}));
}

// The user's programs are found where the login session's PATH leads,
// whatever PATH this process has (the agent may run with systemd's short
// default): its own PATH, environment.d's, the system's folders and the
// home's bin folders. Home folders are looked at as they are, system folders
// under the root.
TEST(Places, ProgramsOfTheLoginSession) {
  Fixture f;
  testenv::ScopedEnv path("PATH", "relative:/usr/bin:/bin:" + f.dir.path() + "/tools/");
  auto executable = [&](const std::string& path) {
    f.file(path);
    fs::permissions(path, fs::perms::owner_all);
  };
  executable(f.home(".local/bin/notetool"));
  executable(f.home(".cargo/bin/cargo"));
  executable(f.home("go/bin/gopls"));
  executable(f.home("opt/special/bin/special"));
  executable(f.sys("usr/bin/vlc"));
  executable(f.sys("usr/games/sl"));
  executable(f.dir / "tools/tool");
  f.file(f.home(".local/bin/notexec"));
  writeFile(f.home(".config/environment.d/50-special.conf"), "# mine\nPATH=$HOME/opt/special/bin:${PATH}\n");
  writeFile(f.sys("usr/lib/environment.d/40-more.conf"), "PATH=${PATH:+$PATH:}/opt/more/bin\n");
  // The same name in a folder of higher rank wins.
  writeFile(f.sys("etc/environment.d/40-more.conf"), "PATH=${PATH}:/opt/etc/bin\n");
  writeFile(f.sys("etc/environment"), "PATH=\"/usr/local/bin:/opt/environment/bin\"\n");

  const std::vector<std::string> folders = Session::programFolders(f.roots);
  auto rank = [&](const std::string& folder) {
    auto it = std::find(folders.begin(), folders.end(), folder);
    return it == folders.end() ? -1 : static_cast<int>(it - folders.begin());
  };
  EXPECT_EQ(rank("/usr/bin"), 0);
  EXPECT_EQ(rank(f.dir / "tools"), 2);
  EXPECT_GT(rank(f.home("opt/special/bin")), rank(f.dir / "tools"));
  EXPECT_GT(rank("/opt/etc/bin"), 0);
  EXPECT_EQ(rank("/opt/more/bin"), -1);
  EXPECT_GT(rank("/opt/environment/bin"), 0);
  for (const char* rel : {".local/bin", "bin", ".cargo/bin", "go/bin"}) EXPECT_GT(rank(f.home(rel)), 0) << rel;
  EXPECT_GT(rank("/usr/games"), 0);
  EXPECT_EQ(rank("relative"), -1);
  EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size());

  const struct {
    const char* name;
    std::optional<std::string> found;
  } cases[] = {{"notetool", f.home(".local/bin/notetool")},
               {"cargo", f.home(".cargo/bin/cargo")},
               {"gopls", f.home("go/bin/gopls")},
               {"special", f.home("opt/special/bin/special")},
               {"vlc", "/usr/bin/vlc"},
               {"sl", "/usr/games/sl"},
               // A folder of this process's PATH is a system folder, read under the root.
               {"tool", std::nullopt},
               {"notexec", std::nullopt},
               {"missing", std::nullopt},
               {"bin/vlc", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    std::optional<std::string> want = c.found;
    EXPECT_EQ(Session::findProgram(name, folders, f.roots), want) << name;
  }
}

TEST(Places, EnvironmentAssignments) {
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin"}, {"HOME", "/home/a"}};
  Session::applyEnvironment(
      "# comment\n  A=1\nB=${A}x$A\nC=${UNSET:-default}\nD=${A:+alternate}\nE=${UNSET:+no}\n"
      "F=\"quoted value\"\nexport G='single'\nPATH=$HOME/bin:$PATH\r\n=bad\nnoequals\nH=${unclosed\n",
      env);
  const std::map<std::string, std::string> want = {{"PATH", "/home/a/bin:/usr/bin"},
                                                   {"HOME", "/home/a"},
                                                   {"A", "1"},
                                                   {"B", "1x1"},
                                                   {"C", "default"},
                                                   {"D", "alternate"},
                                                   {"E", ""},
                                                   {"F", "quoted value"},
                                                   {"G", "single"},
                                                   {"H", "${unclosed"}};
  EXPECT_EQ(env, want);
}

// The programs the desktop's entries run, seen through "env", are installed
// apps: a download that is one of them is no installer.
TEST(Places, DesktopProgramsThroughEnv) {
  Fixture f;
  testenv::ScopedEnv path("PATH", "/usr/bin");
  f.file(f.home("Applications/App.AppImage"));
  f.file(f.home("Downloads/Other.AppImage"));
  writeFile(
      f.home(".local/share/applications/app.desktop"),
      "[Desktop Entry]\nName=App\nExec=env DESKTOPINTEGRATION=1 " + f.home("Applications/App.AppImage") + " %U\n");
  writeFile(f.home(".local/share/applications/gone.desktop"),
            "[Desktop Entry]\nName=Gone\nExec=" + f.home("Downloads/Gone.AppImage") + "\n");
  EXPECT_EQ(Applications::desktopPrograms(f.roots),
            std::set<std::string>{fs::canonical(f.home("Applications/App.AppImage")).string()});
}

TEST(Places, AccountsFromTheUserDatabase) {
  Fixture f;
  writeFile(f.roots.userDatabase,
            "root:x:0:0:root:/root:/bin/bash\n"
            "daemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n"
            "alice:x:1000:1000:Alice:/home/alice/:/bin/bash\n"
            "bob:x:1001:1001::/srv/people/bob:/bin/bash\n"
            "carol:x:1002:1002::/:/bin/sh\n"
            "broken line\n"
            "nobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n");
  std::vector<std::string> seen;
  for (const auto& a : Accounts::people(f.roots)) seen.push_back(a.name + " " + a.home);
  EXPECT_EQ(seen, (std::vector<std::string>{"alice /home/alice", "bob /srv/people/bob"}));

  const struct {
    const char* path;
    const char* owner;  // nullptr: no account's home
  } cases[] = {{"/srv/people/bob/Documents/a", "bob"},
               {"/srv/people/bob", "bob"},
               {"/home/alice/x", "alice"},
               {"/home/alicex/y", nullptr},
               {"/home/dave/z", nullptr},
               {"/root/x", nullptr}};
  for (const auto& c : cases) {
    auto a = Accounts::holding(c.path, f.roots);
    EXPECT_EQ(a ? a->name : "", c.owner ? c.owner : "") << c.path;
  }

  writeFile(f.sys("etc/login.defs"), "# people\nUID_MIN\t\t 1001\nUID_MAX 1001\n");
  ASSERT_EQ(Accounts::people(f.roots).size(), 1u);
  EXPECT_EQ(Accounts::people(f.roots)[0].name, "bob");

  // Another account's places sit under its own home.
  auto bob = Places::ofHome("/srv/people/bob", "bob", f.roots);
  EXPECT_EQ(Places::userCaches(bob), "/srv/people/bob/.cache");
  EXPECT_EQ(bob.root, f.roots.root);
}

TEST(Places, DesktopApplicationsFirstFolderWins) {
  Fixture f;
  writeFile(f.home(".local/share/applications/org.example.Editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=My Editor\n");
  writeFile(f.dir / "usr/share/applications/org.example.Editor.desktop", "[Desktop Entry]\nName=Editor\n");
  writeFile(f.home(".local/share/applications/gone.desktop"), "[Desktop Entry]\nName=Gone\nHidden=true\n");
  writeFile(f.dir / "usr/share/applications/gone.desktop", "[Desktop Entry]\nName=Gone\n");
  writeFile(f.dir / "usr/share/applications/firefox-esr.desktop",
            "[Desktop Action new]\nName=New Window\n[Desktop Entry]\nName = Firefox ESR\nName=Other\n");
  writeFile(f.dir / "usr/share/applications/nameless.desktop", "[Desktop Entry]\nType=Application\n");
  writeFile(f.dir / "usr/share/applications/notes.txt", "[Desktop Entry]\nName=Notes\n");

  std::vector<std::string> apps;
  for (const auto& a : Applications::desktopApplications(f.roots)) apps.push_back(a.identifier + "=" + a.name);
  EXPECT_EQ(apps, (std::vector<std::string>{"firefox-esr=Firefox ESR", "org.example.Editor=My Editor"}));
  EXPECT_EQ(Applications::desktopApplication("org.example.Editor", f.roots)->path,
            f.home(".local/share/applications/org.example.Editor.desktop"));
  EXPECT_FALSE(Applications::desktopApplication("gone", f.roots));
  EXPECT_FALSE(Applications::desktopApplication("../applications/gone", f.roots));

  f.folder(f.sys("var/lib/flatpak/app/org.gnome.Maps/current"));
  f.folder(f.home(".local/share/flatpak/app/com.example.Tool"));
  std::vector<std::string> flatpaks;
  for (const auto& a : Places::flatpakApps(f.roots)) flatpaks.push_back(a.identifier);
  EXPECT_EQ(flatpaks, (std::vector<std::string>{"org.gnome.Maps", "com.example.Tool"}));
}

TEST(Places, LeftoverFoldersByReverseDomainName) {
  const struct {
    const char* name;
    bool reverseDomain;
  } names[] = {{"org.gnome.Maps", true},
               {"io.github.some_app", true},
               {"com.example.my-tool", true},
               {"com.spotify", false},
               {"Org.gnome.Maps", false},
               {"libreoffice", false},
               {"org..Maps", false},
               {"org.gnome.", false},
               {"org.gnome Maps.x", false},
               {"1org.gnome.Maps", false},
               {"", false}};
  for (const auto& n : names) EXPECT_EQ(Places::isReverseDomain(n.name), n.reverseDomain) << n.name;

  Fixture f;
  for (const char* rel : {".var/app/org.gnome.Maps/", ".config/org.example.Tool/", ".config/gtk-3.0/",
                          ".local/share/com.example.Game/", ".cache/io.github.App/"})
    f.folder(f.home(rel));
  f.file(f.home(".config/org.example.file.conf"));
  std::vector<std::string> found;
  for (const auto& l : Places::leftoverFolders(f.roots)) found.push_back(l.identifier);
  EXPECT_EQ(found,
            (std::vector<std::string>{"org.gnome.Maps", "org.example.Tool", "com.example.Game", "io.github.App"}));
}

TEST(Places, UserDirsFromTheirFile) {
  Fixture f;
  EXPECT_EQ(Places::downloads(f.roots), f.home("Downloads"));
  EXPECT_EQ(Places::pictures(f.roots), f.home("Pictures"));
  writeFile(f.home(".config/user-dirs.dirs"),
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/\"\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9"
            "chargements\"\n"
            "XDG_PICTURES_DIR=\"/data/photos/\"\n"
            "XDG_MUSIC_DIR=\"relative/music\"\n");
  EXPECT_EQ(Places::downloads(f.roots), f.home("T\xc3\xa9l\xc3\xa9"
                                               "chargements"));
  EXPECT_EQ(Places::pictures(f.roots), "/data/photos");
  EXPECT_FALSE(Places::userDir("XDG_DESKTOP_DIR", f.roots));
  EXPECT_FALSE(Places::userDir("XDG_MUSIC_DIR", f.roots));
}

TEST(Places, ExternalVolumesOfThisUser) {
  Fixture f;
  writeFile(f.roots.mountinfo,
            "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
            "23 22 0:21 / /proc rw - proc proc rw\n"
            "40 22 8:17 / /media/alice/My\\040Stick rw - vfat /dev/sdb1 rw\n"
            "41 22 8:18 / /media/bob/Theirs rw - vfat /dev/sdc1 rw\n"
            "42 22 8:19 / /run/media/alice/Backup rw - ext4 /dev/sdd1 rw\n"
            "43 22 8:20 / /mnt/data rw - ext4 /dev/sde1 rw\n"
            "44 22 8:21 / /mnt/data/inner rw - ext4 /dev/sde2 rw\n"
            "45 22 8:22 / /media/alice/.hidden rw - ext4 /dev/sde3 rw\n"
            "46 22 8:23 / /media/alice rw - tmpfs tmpfs rw\n");
  EXPECT_EQ(Places::externalVolumes(f.roots),
            (std::vector<std::string>{"/media/alice/My Stick", "/run/media/alice/Backup", "/mnt/data"}));
  f.roots.mountinfo = f.dir / "missing";
  EXPECT_TRUE(Places::externalVolumes(f.roots).empty());
}

TEST(Places, CurrentRootsFollowTheEnvironment) {
  testenv::TempHome home;
  const char* stateWas = std::getenv("XDG_STATE_HOME");
  const char* dirsWas = std::getenv("XDG_DATA_DIRS");
  const std::string state = stateWas ? stateWas : "", dirs = dirsWas ? dirsWas : "";
  setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored, as the XDG rules say
  unsetenv("XDG_STATE_HOME");
  setenv("XDG_DATA_DIRS", (home / "share-a").c_str(), 1);
  const Places::Roots r = Places::current();
  unsetenv("XDG_DATA_DIRS");
  const Places::Roots defaults = Places::current();
  if (stateWas) setenv("XDG_STATE_HOME", state.c_str(), 1);
  if (dirsWas) setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
  EXPECT_EQ(r.home, home.path());
  EXPECT_EQ(r.cacheHome, home / ".cache");
  EXPECT_EQ(r.configHome, home / ".config");
  EXPECT_EQ(r.stateHome, home / ".local/state");
  EXPECT_EQ(r.dataDirs, std::vector<std::string>{home / "share-a"});
  EXPECT_EQ(r.root, "/");
  EXPECT_EQ(defaults.dataDirs, (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
  EXPECT_EQ(Places::systemAgentFolders(r)[1], "/etc/systemd/user");
  EXPECT_EQ(Places::userUnits(r), home / ".config/systemd/user");
  EXPECT_EQ(Places::homebrew(r)[1], home / ".linuxbrew/bin/brew");
}
