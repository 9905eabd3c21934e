#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Apps/Applications.h"
#include "Platform/Files/Places.h"
#include "Platform/System/Accounts.h"
#include "Platform/System/Session.h"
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

}  // namespace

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

// A hostile file grows a value 16-fold a line: past 64 KiB a value, or
// 1 MiB in all, the assignment is dropped and the lines after it still count.
TEST(Places, EnvironmentIsBounded) {
  std::string line = "A=";
  for (int k = 0; k < 16; ++k) line += "$A";
  std::string hostile = "A=x\n";
  for (int i = 0; i < 12; ++i) hostile += line + "\n";
  hostile += "PATH=/after:$PATH\n";
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin"}};
  Session::applyEnvironment(hostile, env);
  EXPECT_LE(env["A"].size(), Session::kMaxValueBytes);
  EXPECT_EQ(env["A"], std::string(Session::kMaxValueBytes, 'x'));  // the last value within the bound
  EXPECT_EQ(env["PATH"], "/after:/usr/bin");

  // Many values under the per-value bound: the whole stops at 1 MiB.
  std::string many;
  const std::string big(60 << 10, 'y');
  for (int i = 0; i < 40; ++i) many += "V" + std::to_string(i) + "=" + big + "\n";
  many += "LAST=1\n";
  std::map<std::string, std::string> all;
  Session::applyEnvironment(many, all);
  size_t total = 0;
  for (const auto& [k, v] : all) total += k.size() + v.size();
  EXPECT_LE(total, Session::kMaxEnvironmentBytes);
  EXPECT_GT(all.size(), 10u);
  EXPECT_EQ(all["LAST"], "1");
}

// The login profiles' PATH assignments count, read as data: a folder that a
// condition guards, "export", a line of several commands; never a command run.
TEST(Places, ProgramsOfTheLoginProfiles) {
  Fixture f;
  testenv::ScopedEnv path("PATH", "/usr/bin:/bin");
  auto executable = [&](const std::string& path) {
    f.file(path);
    fs::permissions(path, fs::perms::owner_all);
  };
  executable(f.home("tools/bin/toolprog"));
  executable(f.home("opt/x/bin/xprog"));
  executable(f.home("sdk/bin/sdkprog"));
  executable(f.home("nix/bin/nixprog"));
  writeFile(f.home(".profile"),
            "# ~/.profile\nif [ -d \"$HOME/tools/bin\" ] ; then\n    PATH=\"$HOME/tools/bin:$PATH\"\nfi\n"
            "[ -d ~/x ] && export PATH=${HOME}/opt/x/bin:$PATH  # mine\n"
            "echo PATH=/never/bin\n");
  writeFile(f.home(".bash_profile"), "export FOO=1; export PATH=\"$PATH\":'" + f.home("sdk/bin") + "'\n");
  writeFile(f.sys("etc/profile.d/nix.sh"), "PATH=$HOME/nix/bin:$PATH\n");
  writeFile(f.sys("etc/profile.d/ignored.csh"), "setenv PATH /csh/bin:$PATH\n");

  const std::vector<std::string> folders = Session::programFolders(f.roots);
  auto has = [&](const std::string& folder) {
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
  };
  EXPECT_TRUE(has(f.home("tools/bin")));
  EXPECT_TRUE(has(f.home("opt/x/bin")));
  EXPECT_TRUE(has(f.home("sdk/bin")));
  EXPECT_TRUE(has(f.home("nix/bin")));
  EXPECT_FALSE(has("/never/bin"));
  EXPECT_FALSE(has("/csh/bin"));
  for (const char* name : {"toolprog", "xprog", "sdkprog", "nixprog"})
    EXPECT_TRUE(Session::findProgram(name, folders, f.roots)) << name;
}

// Login profiles of up to 64 KiB that make the PATH grow a line at a time:
// doubled, then prefixed thousands of times; thousands of folders each added
// to all before; 5,000 folders in a single value; and an environment.d file
// that doubles a value until each line is dropped. Each is read within its bounds: the folders kept are at
// most PathFolders' bound beside the system's and the home's own, each once;
// the early folders are kept, and the system's folders whatever the files hold.
TEST(Places, HostileProfilesAreReadWithinBounds) {
  auto lines = [](int n, const std::function<std::string(int)>& line) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line(i) + "\n";
    return out;
  };
  std::string folders760 = "PATH=$PATH", folders5000 = "PATH=$PATH";
  for (int i = 0; i < 760; ++i) folders760 += ":/f" + std::to_string(i);
  for (int i = 0; i < 5000; ++i) folders5000 += ":/g" + std::to_string(i);
  const struct {
    const char* name;
    std::string profile;      // ~/.profile
    std::string environment;  // a file of ~/.config/environment.d
    const char* kept;         // a folder that must be kept
  } cases[] = {
      {"doubled, then prefixed",
       lines(4, [](int) { return "PATH=$PATH$PATH"; }) + lines(5000, [](int) { return "PATH=x$PATH"; }), "",
       "/usr/local/sbin"},
      {"a folder added each line", lines(3600, [](int i) { return "PATH=$PATH:/a" + std::to_string(i); }), "", "/a0"},
      {"760 folders, then doubled", folders760 + "\n" + lines(3000, [](int) { return "PATH=$PATH:$PATH"; }), "",
       "/f759"},
      {"5,000 folders in one value", folders5000 + "\n", "", "/g0"},
      {"an environment.d value doubled", "", lines(6000, [](int) { return "A=$A$A$A$A$A$A$A$A\nPATH=$A:$PATH"; }),
       "/e/e/e/e/e/e/e/e"},
  };
  for (const auto& c : cases) {
    Fixture f;
    testenv::ScopedEnv path("PATH", "/usr/bin:/bin");
    writeFile(f.home(".profile"), c.profile.substr(0, 64 << 10));
    writeFile(f.home(".bash_profile"), c.profile.substr(0, 64 << 10));
    writeFile(f.home(".config/environment.d/10-a.conf"), ("A=/e\n" + c.environment).substr(0, 64 << 10));
    const std::vector<std::string> folders = Session::programFolders(f.roots);
    EXPECT_LE(folders.size(), Session::PathFolders::kMaxPathFolders + 32) << c.name;
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size()) << c.name;
    for (const std::string& want :
         {std::string(c.kept), std::string("/usr/sbin"), std::string("/usr/games"), f.home(".local/bin")})
      EXPECT_NE(std::find(folders.begin(), folders.end(), want), folders.end()) << c.name << ": " << want;
  }
  // The work of one text is bounded too, whatever it asks.
  std::map<std::string, std::string> env = {{"A", std::string(40 << 10, 'a')}};
  EXPECT_LE(Session::applyEnvironment(lines(20000, [](int) { return "B=$A$A"; }), env),
            Session::kMaxExpansionBytes + Session::kMaxValueBytes);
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
