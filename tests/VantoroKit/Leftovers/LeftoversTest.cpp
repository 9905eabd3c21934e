// The leftovers finder over fixture Library folders, Applications folders and
// a fixture Linux home: the identifiers of entry names, the installed
// identifiers, and the groups with their skip rules, order and names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "VantoroKit/Leftovers/Leftovers.h"
#include "tests/LinuxApps.h"
#include "tests/Platform/PackageFiles.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Monitor/TestChild.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

namespace fs = std::filesystem;

// A Linux home with no desktop apps, nothing installed system-wide and no leftover folders.
Places::Roots bareLinux(const testenv::TempDir& dir) {
  Places::Roots r;
  r.home = dir / "home";
  r.configHome = r.home + "/.config";
  r.dataHome = r.home + "/.local/share";
  r.cacheHome = r.home + "/.cache";
  r.stateHome = r.home + "/.local/state";
  r.dataDirs = {dir / "usr/share"};
  r.root = dir.path();
  return r;
}

// The installed software of a Linux home, read once for a scan.
InstalledSoftware::Snapshot installedOf(const Places::Roots& r) { return InstalledSoftware::Snapshot::read(r); }

// Polls `done` for up to `ms`; whether it held.
bool eventually(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> ids(const std::vector<LeftoverGroup>& groups) {
  std::vector<std::string> out;
  for (const LeftoverGroup& g : groups) out.push_back(g.id);
  return out;
}

std::vector<std::string> urls(const LeftoverGroup& g) {
  std::vector<std::string> out;
  for (const FileItem& item : g.items) out.push_back(item.url);
  return out;
}

TEST(Leftovers, BundleIDFromEntryNames) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      // No identifier.
      {"MyApp", std::nullopt},
      {"com.example", std::nullopt},
      {".GlobalPreferences.plist", std::nullopt},
      {"com.example..app", std::nullopt},
      {"com.example.app.", std::nullopt},
      {"com.example.my app", std::nullopt},
      {"com.example.app~", std::nullopt},
      {"com.example.app+1", std::nullopt},
      {"ByHost", std::nullopt},
      {"", std::nullopt},
      {".plist", std::nullopt},
      {"com.ex\xFF"
       "ample.app",
       std::nullopt},  // not UTF-8
      {"com.example.\xCC\x81"
       "app",
       std::nullopt},                              // a part beginning with a lone mark
      {"com.example.\xE2\x82\xAC", std::nullopt},  // € is a symbol
      // Identifiers, case kept.
      {"group.com.example.shared", "group.com.example.shared"},
      {"com.example.app.ABCD1234", "com.example.app.ABCD1234"},
      {"com.example.app.PLIST", "com.example.app.PLIST"},  // suffixes are case-sensitive
      {"com.example.app.savedState.plist", "com.example.app"},
      {"com.example.app.plist.savedState", "com.example.app.plist"},
      {"com.example.editor.binarycookies", "com.example.editor"},
      {"com.Example.my-app_2", "com.Example.my-app_2"},
      {"jp.\xE4\xBE\x8B\xE3\x81\x88.\xE3\x82\xA2\xE3\x83\x97\xE3\x83\xAA",
       "jp.\xE4\xBE\x8B\xE3\x81\x88.\xE3\x82\xA2\xE3\x83\x97\xE3\x83\xAA"},
      {"com.example.app\xD9\xA3", "com.example.app\xD9\xA3"},  // Arabic-Indic digit three
      {"com.example.\xC2\xBD", "com.example.\xC2\xBD"},        // a fraction is a number
      {"com.e\xCC\x81xample.app", "com.e\xCC\x81xample.app"},  // a letter with its mark
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(Leftovers::bundleID(name), id) << name;
}

TEST(Leftovers, OneGroupPerRemovedAppInPlaceOrder) {
  testenv::TempDir dir;
  const std::string lib = dir / "Library";
  appfixture::file(lib + "/Preferences/com.example.editor.plist", 3000);
  appfixture::folder(lib + "/Caches/com.example.editor", 9000);
  appfixture::folder(lib + "/Saved Application State/com.example.editor.savedState", 5000);
  appfixture::file(lib + "/Preferences/.GlobalPreferences.plist");
  appfixture::file(lib + "/Preferences/MyApp.plist");
  appfixture::folder(lib + "/Unlisted/com.example.elsewhere");

  const auto groups = Leftovers::find(lib, {}, installedOf(bareLinux(dir)));
  ASSERT_EQ(groups.size(), 1u);
  const LeftoverGroup& g = groups[0];
  EXPECT_EQ(g.id, "com.example.editor");
  EXPECT_EQ(g.name(), "Editor");
  EXPECT_EQ(urls(g),
            (std::vector<std::string>{lib + "/Caches/com.example.editor", lib + "/Preferences/com.example.editor.plist",
                                      lib + "/Saved Application State/com.example.editor.savedState"}));
  for (const FileItem& item : g.items) {
    EXPECT_FALSE(item.selected);
    EXPECT_FALSE(item.label.has_value());
    EXPECT_GT(item.size, 0) << item.url;
  }
  EXPECT_GE(g.items[1].size, 3000);
  EXPECT_EQ(g.selectedSize(), 0);
  LeftoverGroup ticked = g;
  ticked.items[0].selected = ticked.items[2].selected = true;
  EXPECT_EQ(ticked.selectedSize(), g.items[0].size + g.items[2].size);
}

TEST(Leftovers, SkipsInstalledSubIdentifiersAndTheSystem) {
  testenv::TempDir dir;
  const std::string lib = dir / "Library";
  for (const char* name :
       {"Preferences/com.example.editor.plist", "Caches/com.example.editor",
        "LaunchAgents/com.example.editor.agent.plist", "Caches/com.example.editorhelper", "Caches/com.example",
        "Preferences/com.apple.Safari.plist", "Caches/Com.Apple.x.y", "Containers/com.example.Ed"})
    appfixture::file(lib + "/" + name);

  // Installed in any case: the app and its agent go; a longer name and a shorter prefix stay.
  for (const std::string installed : {"com.example.editor", "com.Example.EDITOR"}) {
    const auto groups = Leftovers::find(lib, {installed}, installedOf(bareLinux(dir)));
    EXPECT_EQ(ids(groups), (std::vector<std::string>{"com.example.Ed", "com.example.editorhelper"})) << installed;
  }
  // Not installed: the system's own entries are still never reported.
  EXPECT_EQ(ids(Leftovers::find(lib, {}, installedOf(bareLinux(dir)))),
            (std::vector<std::string>{"com.example.Ed", "com.example.editor", "com.example.editor.agent",
                                      "com.example.editorhelper"}));
}

TEST(Leftovers, GroupsByCaseSortedByCodePoint) {
  testenv::TempDir dir;
  const std::string lib = dir / "Library";
  appfixture::file(lib + "/Preferences/com.Example.Editor.plist");
  appfixture::file(lib + "/Caches/com.example.editor");
  appfixture::file(lib + "/Caches/com.a.b");
  appfixture::file(lib + "/Logs/Com.b.c");
  appfixture::file(lib + "/Logs/com.a-z.b");
  appfixture::file(lib + "/Logs/com.a_z.b");
  appfixture::file(lib + "/Logs/com.a9.b");
  // The same identifier composed and decomposed: one group under the first spelling found.
  appfixture::file(lib + "/Application Support/org.caf\xC3\xA9.app");
  appfixture::file(lib + "/Cookies/org.cafe\xCC\x81.app.binarycookies");
  appfixture::file(lib + "/Logs/com.example.superEditor");

  const auto groups = Leftovers::find(lib, {}, installedOf(bareLinux(dir)));
  EXPECT_EQ(ids(groups),
            (std::vector<std::string>{"Com.b.c", "com.Example.Editor", "com.a-z.b", "com.a.b", "com.a9.b", "com.a_z.b",
                                      "com.example.editor", "com.example.superEditor", "org.caf\xC3\xA9.app"}));
  EXPECT_EQ(groups.back().items.size(), 2u);
  EXPECT_EQ(groups.back().name(), "App");
  EXPECT_EQ(groups[7].name(), "Supereditor");
}

TEST(Leftovers, EmptyOrMissingLibraryGivesNothing) {
  testenv::TempDir dir;
  EXPECT_TRUE(Leftovers::find(dir / "missing", {}, installedOf(bareLinux(dir))).empty());
  fs::create_directories(dir / "Library/Caches");
  EXPECT_TRUE(Leftovers::find(dir / "Library", {}, installedOf(bareLinux(dir))).empty());
}

TEST(Leftovers, InstalledBundlesOneFolderDeep) {
  testenv::TempDir dir;
  const std::string apps = dir / "Applications";
  appfixture::bundle(apps + "/Editor.app", "com.Example.Editor");
  appfixture::bundle(apps + "/Utilities/Tool.app", "org.example.tool");
  appfixture::bundle(apps + "/Suite/Tools/Deep.app", "org.example.deep");             // two levels down
  appfixture::bundle(apps + "/Upper.APP", "org.example.upper");                       // not "app"
  appfixture::bundle(apps + "/.Hidden.app", "org.example.hidden");                    // hidden entries count
  appfixture::bundle(apps + "/Editor.app/Contents/Helper.app", "org.example.inner");  // never entered
  appfixture::bundle(apps + "/NoID.app", "");
  appfixture::bundle(dir / "Home/Applications/Mine.app", "org.example.mine");

  const auto installed =
      Leftovers::installedIDs({apps, dir / "missing", dir / "Home/Applications"}, installedOf(bareLinux(dir)));
  for (const char* id : {"com.Example.Editor", "org.example.tool", "org.example.hidden", "org.example.mine"})
    EXPECT_TRUE(installed.contains(id)) << id;
  for (const char* id : {"org.example.deep", "org.example.upper", "org.example.inner", "com.example.editor"})
    EXPECT_FALSE(installed.contains(id)) << id;
}

TEST(Leftovers, RunningAppCountsAsInstalled) {
  testenv::TempDir dir;
  // An identifier of this process's own, as other tests run bundles at the same time.
  const std::string id = "org.example.suite" + std::to_string(::getpid());
  const std::string app = dir / "Applications/Suite/Tools/Tool.app";
  appfixture::bundle(app, id);
  fs::copy_file(VANTORO_TEST_TOOL, app + "/Contents/MacOS/tool");
  appfixture::file(dir / ("Library/Preferences/" + id + ".plist"));
  const InstalledSoftware::Snapshot linux = installedOf(bareLinux(dir));
  EXPECT_FALSE(Leftovers::installedIDs({dir / "Applications"}, linux).contains(id));
  {
    testenv::Child child({"hang"}, app + "/Contents/MacOS/tool");
    ASSERT_TRUE(eventually([&] { return Leftovers::installedIDs({}, linux).contains(id); }, 5000));
    EXPECT_TRUE(Leftovers::find(dir / "Library", Leftovers::installedIDs({}, linux), linux).empty());
    // Another machine's processes are not this one's.
    fs::create_directories(dir / "machine/proc");
    EXPECT_FALSE(Leftovers::installedIDs({}, linux, dir / "machine").contains(id));
  }
  EXPECT_EQ(ids(Leftovers::find(dir / "Library", Leftovers::installedIDs({}, linux), linux)),
            std::vector<std::string>{id});
}

// A Linux home where one Flatpak app and one desktop app are installed and
// one of each was removed: only the removed ones' data is listed, after the
// Library's entries.
TEST(Leftovers, LinuxPlacesOfRemovedAppsOnly) {
  testenv::TempDir dir;
  const Places::Roots linux = bareLinux(dir);
  testenv::writeFile(dir / "usr/share/applications/org.example.Kept.desktop", "[Desktop Entry]\nName=Kept\n");
  fs::create_directories(dir / "var/lib/flatpak/app/org.example.Flat");
  for (const char* folder :
       {".var/app/org.example.Flat", ".config/org.example.Kept", ".local/share/org.example.Kept",
        ".cache/org.example.Flat", ".var/app/org.example.GoneFlat", ".config/org.example.Gone",
        ".local/share/org.example.Gone", ".cache/org.example.Gone", ".config/gone-app", ".cache/Org.example.Gone"})
    appfixture::folder(linux.home + "/" + folder, 2000);
  appfixture::file(dir / "Library/Preferences/org.example.Gone.plist");

  const auto installed = Leftovers::installedIDs({}, installedOf(linux));
  EXPECT_TRUE(installed.contains("org.example.Kept"));
  EXPECT_TRUE(installed.contains("org.example.Flat"));
  const auto groups = Leftovers::find(dir / "Library", installed, installedOf(linux));
  ASSERT_EQ(ids(groups), (std::vector<std::string>{"org.example.Gone", "org.example.GoneFlat"}));
  EXPECT_EQ(urls(groups[0]),
            (std::vector<std::string>{
                dir / "Library/Preferences/org.example.Gone.plist", linux.home + "/.config/org.example.Gone",
                linux.home + "/.local/share/org.example.Gone", linux.home + "/.cache/org.example.Gone"}));
  EXPECT_EQ(urls(groups[1]), std::vector<std::string>{linux.home + "/.var/app/org.example.GoneFlat"});
  EXPECT_GT(groups[1].items[0].size, 0);
}

// A Linux home after apps were removed with apt or left their autostart
// entry behind, beside installed software, the desktop's own folders and
// secrets: each removed app's folders are found by the evidence of dpkg's
// status, apt's history and the entries whose program is gone; nothing else is.
TEST(Leftovers, LinuxFoldersOfRemovedSoftwareByEvidence) {
  testenv::TempDir dir;
  const Places::Roots linux = bareLinux(dir);
  const std::string home = linux.home;
  testenv::writeFile(dir / "var/lib/dpkg/status",
                     "Package: vlc\nStatus: install ok installed\n\n"
                     "Package: zoom\nStatus: deinstall ok config-files\n\n"
                     "Package: gnupg\nStatus: deinstall ok config-files\n\n"
                     "Package: bash\nStatus: install ok installed\n");
  testenv::writeFile(dir / "var/lib/dpkg/info/zoom.list", "/usr/bin/zoom\n/opt/zoom/ZoomLauncher\n");
  testenv::writeFile(
      dir / "var/log/apt/history.log",
      "Remove: skypeforlinux:amd64 (8.98.0.402)\nRemove: vlc:amd64 (3.0.20)\nInstall: vlc:amd64 (3.0.21)\n");
  testenv::writeFile(
      dir / "var/log/apt/history.log.1.gz",
      packagefiles::archiveBytes(archive_write_set_format_raw, ARCHIVE_FILTER_GZIP,
                                 {{"history.log.1", "Purge: dconf-cli:amd64 (0.40), pulse:amd64 (1)\n"}}));
  // Slack asked to start at login; the package is gone, the entry stayed.
  testenv::writeFile(home + "/.config/autostart/slack.desktop",
                     "[Desktop Entry]\nName=Slack\nExec=/usr/bin/slack --startup %U\nStartupWMClass=Slack\n");
  // A desktop entry whose program is on PATH, and one whose program is not.
  appfixture::file(dir / "usr/bin/vlc", 10);
  fs::permissions(dir / "usr/bin/vlc", fs::perms::owner_all);
  testenv::writeFile(dir / "usr/share/applications/vlc.desktop", "[Desktop Entry]\nName=VLC\nExec=vlc %U\n");
  testenv::writeFile(home + "/.local/share/applications/dropbox.desktop",
                     "[Desktop Entry]\nName=Dropbox\nExec=dropbox start -i\n");
  const std::string savedPath = std::getenv("PATH");
  setenv("PATH", "/usr/bin:/bin", 1);  // looked up under the fixture's root

  for (const char* folder :
       {".config/Slack", ".config/skypeforlinux", ".zoom", ".cache/zoom", ".dropbox", ".config/dconf", ".config/pulse",
        ".gnupg", ".config/vlc", ".cache/vlc", ".local/share/Slack-notes", ".config/slack.bak"})
    appfixture::folder(home + "/" + folder, 2000);
  appfixture::file(home + "/.config/Slack/Cookies", 100);

  std::vector<std::string> removed;
  for (const Leftovers::RemovedApp& app : Leftovers::removedApps(installedOf(linux))) {
    std::string line = app.id + ":";
    for (const std::string& n : app.names) line += " " + n;
    removed.push_back(line);
  }
  EXPECT_EQ(removed,
            (std::vector<std::string>{"dconf-cli: dconf-cli", "dropbox: dropbox", "gnupg: gnupg", "pulse: pulse",
                                      "skypeforlinux: skypeforlinux", "slack: slack", "zoom: zoom"}));
  const auto installed = installedOf(linux);
  EXPECT_TRUE(installed.carries("vlc"));
  EXPECT_FALSE(installed.carries("dropbox"));

  std::vector<std::string> found;
  for (const LeftoverGroup& g :
       Leftovers::find(dir / "Library", Leftovers::installedIDs({}, installedOf(linux)), installedOf(linux))) {
    for (const FileItem& item : g.items) {
      EXPECT_FALSE(item.selected);
      EXPECT_GT(item.size, 0);
      found.push_back(g.id + " " + item.url.substr(home.size() + 1));
    }
  }
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(found, (std::vector<std::string>{"dropbox .dropbox", "skypeforlinux .config/skypeforlinux",
                                             "slack .config/Slack", "zoom .cache/zoom", "zoom .zoom"}));
}

// The apps of Linux that no package manager owns are installed by the one
// list of installed applications: an AppImage in ~/Applications that replaced
// a removed package, an AppImage with its entry, a system Flatpak app that
// only the tool knows (no folder in this root). Their folders are leftovers
// only once the app is gone.
TEST(Leftovers, LinuxAppsInstalledUntilRemoved) {
  testenv::TempHome home;
  linuxapps::World world(home.path(), VANTORO_FIXTURES);
  const Places::Roots linux = world.roots();
  // Sketch and Notes came as packages once; their settings stayed in use.
  testenv::writeFile(home / "root/var/lib/dpkg/status", "Package: sketch\nStatus: deinstall ok config-files\n");
  testenv::writeFile(home / "root/var/log/apt/history.log", "Remove: notes:amd64 (1.0)\n");
  for (const char* folder : {".config/Sketch", ".var/app/org.example.Player", ".var/app/org.example.Locked"})
    appfixture::folder(home / folder, 2000);
  auto found = [&] {
    std::vector<std::string> out;
    for (const LeftoverGroup& g :
         Leftovers::find(home / "Library", Leftovers::installedIDs({}, installedOf(linux)), installedOf(linux)))
      for (const FileItem& item : g.items) out.push_back(g.id + " " + item.url.substr(home.path().size() + 1));
    return out;
  };
  const auto installed = Leftovers::installedIDs({}, installedOf(linux));
  for (const char* id : {"appimagekit-notes", "Sketch", "org.example.Player", "org.example.Editor"})
    EXPECT_TRUE(installed.contains(id)) << id;
  EXPECT_EQ(found(), std::vector<std::string>{});

  // Removed: the images deleted (Notes' entry stays, its program gone), the
  // system Flatpak app uninstalled by the tool.
  fs::remove(world.notes);
  fs::remove(world.sketch);
  ASSERT_TRUE(world.uninstallSystemApp("org.example.Player"));
  EXPECT_EQ(found(), (std::vector<std::string>{"org.example.Player .var/app/org.example.Player",
                                               "appimagekit-notes .config/Notes", "sketch .config/Sketch"}));
}

}  // namespace
