#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"
#include "VantoroKit/Recognition/HomeJunk.h"
#include "tests/Platform/TempRoots.h"
#include "tests/TestEnv.h"

using testenv::TempDir;
using testenv::writeFile;
namespace fs = std::filesystem;

namespace {

// A home and a system root side by side in one temporary folder.
struct Fixture {
  TempDir dir;
  Places::Roots roots;
  Fixture() : roots(tempRoots(dir, "home/alice")) { roots.userName = "alice"; }
  std::string home(const std::string& rel) const { return roots.home + "/" + rel; }
  std::string sys(const std::string& rel) const { return roots.root + "/" + rel; }
  void file(const std::string& path) const { writeFile(path, "x"); }
  void folder(const std::string& path) const { fs::create_directories(path); }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The paths of rows, sorted.
std::vector<std::string> sorted(const std::vector<JunkKinds::Part>& parts) {
  std::vector<std::string> out;
  for (const JunkKinds::Part& p : parts) out.push_back(p.path);
  return sorted(out);
}

}  // namespace

TEST(HomeJunk, EachCacheFolderListedOnceAndSecretsKept) {
  Fixture f;
  for (const char* rel :
       {".cache/thumbnails/normal/a.png", ".cache/google-chrome/Default/Cache/data_0",
        ".cache/mozilla/firefox/ab12.default/cache2/entries/E1", ".cache/mozilla/firefox/ab12.default/startupCache/s",
        ".cache/pip/http/x", ".cache/yarn/v6/x", ".cache/keyrings/login.keyring", ".cache/motd.legal-displayed",
        ".npm/_cacache/index", ".cargo/registry/cache/c.crate", ".gradle/caches/g"})
    f.file(f.home(rel));
  fs::create_directory_symlink(f.home(".cache/thumbnails"), f.home(".cache/linked"));

  EXPECT_EQ(sorted(HomeJunk::userCacheFolders(f.roots)), std::vector<std::string>{f.home(".cache/thumbnails")});

  std::vector<std::string> browsers;
  for (const auto& b : Places::browserCaches(f.roots)) browsers.push_back(b.label + " " + b.path);
  EXPECT_EQ(browsers,
            (std::vector<std::string>{"Chrome " + f.home(".cache/google-chrome"),
                                      "Firefox · ab12.default " + f.home(".cache/mozilla/firefox/ab12.default/cache2"),
                                      "Firefox · ab12.default · startupCache " +
                                          f.home(".cache/mozilla/firefox/ab12.default/startupCache")}));

  std::vector<std::string> dev;
  for (const auto& d : HomeJunk::developerCaches(f.roots)) dev.push_back(d.manager + " " + d.path);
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

TEST(HomeJunk, UserLogsLeaveTheLiveSessionLog) {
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
      sorted(HomeJunk::userLogs(f.roots)),
      sorted({f.home(".local/state/nvim/log"), f.home(".local/state/app/logs.txt"), f.home(".local/state/app/app.log"),
              f.home(".local/state/app/app.log.1"), f.home(".local/state/app/app.log.gz"),
              f.home(".local/state/app/app.log.old"), f.home(".local/share/xorg/Xorg.0.log.old"),
              f.home(".local/share/xorg/Xorg.1.log"), f.home(".npm/_logs"), f.home(".xsession-errors.old")}));
}

TEST(HomeJunk, DeveloperCachesAreCachesNeverToolchainsOrSettings) {
  Fixture f;
  for (const char* rel :
       {"go/pkg/mod/cache/download/x", "go/bin/gopls", ".m2/repository/org/x.jar", ".m2/settings.xml",
        ".npm/_npx/1a2b/package.json", ".local/share/pnpm/store/v3/files/x", ".yarn/berry/cache/x.zip",
        ".local/share/pipx/.cache/x", ".local/share/pipx/venvs/black/x", ".cache/pypoetry/cache/x",
        ".cache/pypoetry/artifacts/x", ".cache/pypoetry/virtualenvs/p/x", ".cargo/registry/src/x/lib.rs",
        ".cargo/git/checkouts/x/a", ".rustup/toolchains/stable/x", ".cache/ccache/0/x", ".cache/other/x"})
    f.file(f.home(rel));
  std::vector<std::string> dev;
  for (const auto& d : HomeJunk::developerCaches(f.roots)) dev.push_back(d.manager + " " + d.path + " " + d.beside);
  EXPECT_EQ(
      dev, (std::vector<std::string>{
               "go-mod " + f.home("go/pkg/mod") + " ", "maven " + f.home(".m2/repository") + " ",
               "npx " + f.home(".npm/_npx") + " ", "pnpm " + f.home(".local/share/pnpm/store") + " Library/pnpm/store",
               "yarn " + f.home(".yarn/berry/cache") + " ", "pipx " + f.home(".local/share/pipx/.cache") + " ",
               "poetry " + f.home(".cache/pypoetry/cache") + " ", "poetry " + f.home(".cache/pypoetry/artifacts") + " ",
               "cargo " + f.home(".cargo/registry/src") + " ", "cargo " + f.home(".cargo/git/checkouts") + " ",
               "ccache " + f.home(".cache/ccache") + " "}));
  // Poetry's folder holds its environments: not taken whole; ccache is listed once, as a developer cache.
  EXPECT_EQ(sorted(HomeJunk::userCacheFolders(f.roots)), std::vector<std::string>{f.home(".cache/other")});
}

// The survey of toolchains' caches: each tool's cache with its label, and
// beside it what the tool runs, installs, configures or signs in with, never listed.
TEST(HomeJunk, DeveloperCachesOfTheSurveyLeaveToolsEnvironmentsAndSettings) {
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
      {".espressif/dist", "ESP-IDF tool archives"},
      {".gradle/wrapper/dists", "Gradle wrapper distributions"},
      {".sbt/boot", "sbt launcher boot folder"},
      {".asdf/downloads", "asdf downloads"}};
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
                                         ".rustup/toolchains/stable/bin/rustc",
                                         ".gradle/gradle.properties",
                                         ".sbt/1.0/global.sbt",
                                         ".asdf/installs/nodejs/20.11.0/bin/node",
                                         ".asdf/plugins/nodejs/bin/install",
                                         ".asdf/shims/node"};
  for (const auto& [rel, label] : caches)
    f.file(f.home(rel.ends_with(".conda") || rel.ends_with(".bz2") ? rel : rel + "/x"));
  for (const std::string& rel : kept) f.file(f.home(rel));
  std::map<std::string, std::string> labels;
  for (const auto& d : HomeJunk::developerCaches(f.roots)) labels[d.path] = d.label;
  for (const auto& [rel, label] : caches) EXPECT_EQ(labels[f.home(rel)], label) << rel;
  for (const auto& [path, label] : labels) {
    for (const std::string& rel : kept) {
      const std::string k = f.home(rel);
      EXPECT_FALSE(k == path || k.starts_with(path + "/") || path.starts_with(k + "/")) << path << " touches " << k;
    }
  }
  EXPECT_EQ(labels.size(), caches.size());
}

TEST(HomeJunk, AppCachesOfElectronFlatpakAndSnapAppsOnly) {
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
  for (const auto& c : HomeJunk::appCaches(f.roots)) caches.push_back(c.name + " | " + c.label + " | " + c.path);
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
