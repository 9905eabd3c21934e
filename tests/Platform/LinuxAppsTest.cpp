// The apps of Linux: the flatpak tool's outputs read, the tool run through
// the stand-in on PATH, the AppImages of a fixture home, and the one list of
// installed applications that the other tools read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Apps/AppImages.h"
#include "Platform/Apps/Applications.h"
#include "Platform/Apps/Flatpak.h"
#include "Platform/Apps/IconTheme.h"
#include "Platform/Apps/InstalledSoftware.h"
#include "tests/LinuxApps.h"
#include "tests/TestAccount.h"
#include "tests/TestEnv.h"

namespace {

TEST(Flatpak, ReadsTheRecordedList) {
  auto apps = Flatpak::parseInstalled(testenv::readFile(VANTORO_FIXTURES "/Flatpak/list.txt"));
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].identifier, "org.example.Editor");
  EXPECT_EQ(apps[0].name, "Editor");
  EXPECT_EQ(apps[0].version, "2.4.1");
  EXPECT_EQ(apps[0].origin, "flathub");
  EXPECT_EQ(apps[0].installation, "user");
  EXPECT_EQ(apps[0].size, 74700000);
  EXPECT_EQ(apps[1].name, "Media Player");
  EXPECT_EQ(apps[1].installation, "system");
  EXPECT_EQ(apps[1].size, 1200000000);
}

TEST(Flatpak, OddLinesAreNoApps) {
  // A warning line, a short row, an id that could pass for an option, blank lines.
  const auto apps = Flatpak::parseInstalled(
      "Looking for matches…\n\norg.example.Short\tShort\n--system\tX\t1\tr\tsystem\t1 MB\n"
      "org.example.NoName\t\t\tflathub\t\t\n");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "org.example.NoName");  // the id stands for a missing name
  EXPECT_EQ(apps[0].installation, "system");
  EXPECT_EQ(apps[0].size, 0);
}

TEST(Flatpak, ReadsUpdatesAndRunningApps) {
  auto updates = Flatpak::parseUpdates(testenv::readFile(VANTORO_FIXTURES "/Flatpak/updates.txt"));
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].identifier, "org.example.Editor");
  EXPECT_EQ(updates[0].version, "2.5.0");
  EXPECT_EQ(updates[1].origin, "flathub");
  // "flatpak ps" lists one row per instance: an app twice counts once.
  EXPECT_EQ(Flatpak::parseRunning("org.example.Player\norg.example.Player\norg.example.Editor\n"),
            (std::set<std::string>{"org.example.Editor", "org.example.Player"}));
}

TEST(Flatpak, Sizes) {
  const std::pair<const char*, int64_t> cases[] = {{"74.7 MB", 74700000},
                                                   {"74.7\xC2\xA0MB", 74700000},
                                                   {"1.2 GB", 1200000000},
                                                   {"512 bytes", 512},
                                                   {"3.0 kB", 3000},
                                                   {"2 MiB", 2097152},
                                                   {"", 0},
                                                   {"many", 0},
                                                   {"-1 MB", 0},
                                                   {"5 parsecs", 0},
                                                   // Beyond int64_t, or no number at all: refused, never wrapped.
                                                   {"155555555555555555555555555555555555555555555.2 GB", 0},
                                                   {"9300000000 GB", 0},
                                                   {"8388608 TiB", 0},
                                                   {"8388607 TiB", 9223370937343148032},
                                                   {"inf GB", 0},
                                                   {"nan MB", 0}};
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Flatpak::parseSize(text), bytes) << text;
}

TEST(Flatpak, SafeIdentifiers) {
  for (const char* ok : {"org.example.Editor", "com.github.some-one.App_2", "io.x"})
    EXPECT_TRUE(Flatpak::isSafeIdentifier(ok)) << ok;
  for (const char* bad :
       {"", "editor", "--user", "-org.x", "1org.x", "org..x", "org.x.", "org/x.y", "org.x y", "../x.y"})
    EXPECT_FALSE(Flatpak::isSafeIdentifier(bad)) << bad;
  EXPECT_EQ(Flatpak::installationOption("user"), "--user");
  EXPECT_EQ(Flatpak::installationOption("system"), "--system");
  EXPECT_EQ(Flatpak::installationOption("extra"), "--installation=extra");
}

TEST(Flatpak, FailureLine) {
  EXPECT_EQ(Flatpak::failureLine("Uninstalling…\nerror: Not authorized\n\n", "x"), "Not authorized");
  EXPECT_EQ(Flatpak::failureLine("", "Flatpak couldn't remove Editor"), "Flatpak couldn't remove Editor");
  EXPECT_EQ(Flatpak::failureLine(std::string(300, 'z'), "x").size(), 200u);
  // Each bad byte becomes U+FFFD, three bytes: the line is cut after that, between characters.
  const std::string repaired = Flatpak::failureLine("error: " + std::string(150, '\xff'), "x");
  EXPECT_EQ(repaired.size(), 198u);
  EXPECT_EQ(repaired.substr(0, 3), "\xef\xbf\xbd");
}

TEST(Flatpak, RunsTheToolOnPath) {
  testenv::TempHome home;
  linuxapps::World world(home.path(), VANTORO_FIXTURES);
  ASSERT_TRUE(Flatpak::tool());
  auto apps = Flatpak::installed();
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->size(), 3u);
  EXPECT_EQ(Flatpak::running(), std::set<std::string>{"org.example.Player"});
  ASSERT_TRUE(Flatpak::updates());
  EXPECT_EQ(Flatpak::updates()->size(), 2u);

  // A refusal is the tool's last line; the app stays listed.
  world.refuse("uninstall", "org.example.Locked",
               "Uninstalling…\nerror: Not authorized to remove org.example.Locked\n");
  Flatpak::Outcome refused = Flatpak::uninstall((*apps)[2]);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "Not authorized to remove org.example.Locked");
  EXPECT_EQ(Flatpak::installed()->size(), 3u);

  // A removal in the user's installation, with its options exactly.
  EXPECT_TRUE(Flatpak::uninstall((*apps)[0]).ok);
  EXPECT_NE(world.calls().find("uninstall --user --noninteractive org.example.Editor\n"), std::string::npos);
  EXPECT_EQ(Flatpak::installed()->size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(world.editorFolder));

  // An identifier that could be an option never reaches the tool.
  Flatpak::App hostile{.identifier = "--delete-data", .name = "X", .installation = "user"};
  EXPECT_FALSE(Flatpak::uninstall(hostile).ok);
  EXPECT_EQ(world.calls().find("--delete-data"), std::string::npos);

  world.goOffline();
  EXPECT_FALSE(Flatpak::updates());
}

TEST(Flatpak, NoToolMeansNothing) {
  testenv::TempDir empty;
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", empty.path().c_str(), 1);
  EXPECT_FALSE(Flatpak::tool());
  EXPECT_FALSE(Flatpak::installed());
  EXPECT_FALSE(Flatpak::updates());
  EXPECT_TRUE(Flatpak::running().empty());
  EXPECT_FALSE(Flatpak::uninstall({.identifier = "org.example.Editor", .installation = "user"}).ok);
  setenv("PATH", saved.c_str(), 1);
}

TEST(AppImages, ListsEntriesThenApplications) {
  testenv::TempHome home;
  linuxapps::World world(home.path(), VANTORO_FIXTURES);
  const auto images = AppImages::list();
  ASSERT_EQ(images.size(), 3u);
  // Entries first, by identifier: "appimagekit-notes", "drawing"; then Sketch, which no entry runs.
  EXPECT_EQ(images[0].identifier, "appimagekit-notes");
  EXPECT_EQ(images[0].name, "Notes");
  EXPECT_EQ(images[0].version, "1.2.0");
  EXPECT_EQ(images[0].path, world.notes);
  EXPECT_EQ(images[0].desktopEntry, world.notesEntry);
  EXPECT_EQ(images[0].icon, "appimagekit-notes");
  EXPECT_EQ(images[1].name, "Drawing");
  EXPECT_EQ(images[1].path, world.drawing);  // a quoted Exec with a space
  EXPECT_EQ(images[2].identifier, "Sketch");
  EXPECT_EQ(images[2].version, "");
  EXPECT_EQ(images[2].desktopEntry, "");
  EXPECT_EQ(AppImages::iconFiles(images[0]), std::vector<std::string>{world.notesIcon});
  EXPECT_TRUE(AppImages::iconFiles(images[2]).empty());
}

// An image's name for people keeps its letters as written and drops the
// architecture and the version, as the matching name does.
TEST(AppImages, NamesWithoutVersionOrArchitecture) {
  const struct {
    const char* file;
    const char* shown;
    const char* matched;
  } cases[] = {
      {"Notes-1.0.AppImage", "Notes", "notes"},
      {"Obsidian-1.5.3-x86_64.AppImage", "Obsidian", "obsidian"},
      {"KeePassXC_x86_64.appimage", "KeePassXC", "keepassxc"},
      {"Drawing-v2.AppImage", "Drawing", "drawing"},
      {"Sketch.AppImage", "Sketch", "sketch"},
      {"Map Viewer 3.AppImage", "Map Viewer", "map viewer"},
      {"7zip.AppImage", "7zip", "7zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppImages::displayName(c.file), c.shown) << c.file;
    EXPECT_EQ(AppImages::appName(c.file), c.matched) << c.file;
  }
}

// The user's icon folders come first, the system's next, then unthemed icons;
// within a theme the nearer size wins.
TEST(IconTheme, LooksUpAsTheIconThemeRulesSay) {
  testenv::TempDir dir;
  Places::Roots r;
  r.home = dir / "home";
  r.dataHome = dir / "home/.local/share";
  r.root = dir / "sys";
  r.dataDirs = {dir / "sys/usr/local/share", dir / "sys/usr/share"};
  auto put = [&](const std::string& rel) {
    testenv::writeFile(dir / rel, "p");
    return dir / rel;
  };
  EXPECT_EQ(IconTheme::lookup("notes", r), "");
  // Each step adds a file that the lookup prefers to the one before.
  const struct {
    std::string file;
  } steps[] = {
      {"sys/usr/share/pixmaps/notes.xpm"},
      {"sys/usr/share/icons/notes.png"},
      {"sys/usr/share/icons/hicolor/256x256/apps/notes.png"},
      {"sys/usr/local/share/icons/hicolor/48x48/apps/notes.svg"},  // nearer to 64 pixels
      {"sys/usr/share/icons/hicolor/64x64/apps/notes.png"},
      {"home/.icons/hicolor/64x64/apps/notes.png"},
      {"home/.local/share/icons/hicolor/64x64/apps/notes.png"},
  };
  for (const auto& s : steps) EXPECT_EQ(IconTheme::lookup("notes", r), put(s.file)) << s.file;
  // Another theme first when asked for, hicolor behind it.
  const std::string themed = put("sys/usr/share/icons/Papirus/apps/64/notes.svg");
  EXPECT_EQ(IconTheme::lookup("notes", r, 64, "Papirus"), themed);
  EXPECT_EQ(IconTheme::lookup("notes", r, 64, "Missing"), dir / "home/.local/share/icons/hicolor/64x64/apps/notes.png");
  // A path is itself when it is a file; a relative path or another name is nothing.
  EXPECT_EQ(IconTheme::lookup(dir / "sys/usr/share/pixmaps/notes.xpm", r), dir / "sys/usr/share/pixmaps/notes.xpm");
  for (const char* name : {"", "apps/notes", "../notes", "..", "/nowhere/notes.png", "other"})
    EXPECT_EQ(IconTheme::lookup(name, r), "") << name;
}

TEST(AppImages, EntriesThatRunNoImageAreLeftOut) {
  testenv::TempHome home;
  const std::string apps = home / ".local/share/applications/";
  testenv::writeFile(apps + "gone.desktop", "[Desktop Entry]\nName=Gone\nExec=" + (home / "Gone.AppImage") + "\n");
  testenv::writeFile(apps + "relative.desktop", "[Desktop Entry]\nName=Rel\nExec=Rel.AppImage\n");
  testenv::writeFile(apps + "hidden.desktop",
                     "[Desktop Entry]\nName=H\nHidden=true\nExec=" + (home / "H.AppImage") + "\n");
  linuxapps::executable(home / "H.AppImage", 10);
  linuxapps::executable(home / "Applications/.AppImage", 10);  // a hidden file, no name
  std::filesystem::create_directories(home / "Applications/Folder.AppImage");
  EXPECT_TRUE(AppImages::list().empty());
  EXPECT_TRUE(AppImages::isAppImageName("x.appimage"));
  EXPECT_FALSE(AppImages::isAppImageName(".AppImage"));
}

TEST(Applications, InstalledListsLinuxAppsOnce) {
  testenv::TempHome home;
  linuxapps::World world(home.path(), VANTORO_FIXTURES);
  // Flatpak exports an entry under the same id; it is listed once, as the Flatpak app.
  testenv::writeFile(home / ".local/share/applications/org.example.Editor.desktop",
                     "[Desktop Entry]\nName=Editor\nExec=/usr/bin/flatpak run org.example.Editor\n");
  Places::Roots roots = Places::current();
  roots.dataDirs.clear();  // the machine's own entries are not the fixture's
  std::vector<std::string> got;
  for (const auto& a : Applications::installed(roots)) {
    const char* kind = a.kind == Applications::Installed::Kind::flatpak    ? "flatpak"
                       : a.kind == Applications::Installed::Kind::appImage ? "appimage"
                                                                           : "entry";
    got.push_back(std::string(kind) + ":" + a.identifier + "=" + a.name);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "appimage:appimagekit-notes=Notes", "appimage:drawing=Drawing", "appimage:Sketch=Sketch",
                     "flatpak:org.example.Editor=Editor", "flatpak:org.example.Player=Media Player",
                     "flatpak:org.example.Locked=Locked", "entry:org.example.Terminal=Terminal"}));
  EXPECT_EQ(Applications::flatpakFolder("org.example.Editor", "user", roots), world.editorFolder);
}

// A program is missing only when the system says "no such file": a drive
// that is not plugged in, or a folder this account may not enter, tells
// nothing, and nothing that tells nothing is taken for removed.
struct PresenceWorld {
  testenv::TempDir dir;
  Places::Roots roots;
  PresenceWorld() {
    ::chmod(dir.path().c_str(), 0755);
    roots.home = dir / "home";
    roots.configHome = roots.home + "/.config";
    roots.dataHome = roots.home + "/.local/share";
    roots.cacheHome = roots.home + "/.cache";
    roots.root = dir / "root";
    roots.mountinfo = dir / "mountinfo";
    testenv::writeFile(roots.mountinfo,
                       "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                       "40 22 8:17 / /media/ann/Disk rw - ext4 /dev/sdb1 rw\n");
    for (const char* p : {"opt/app/bin/app", "media/ann/Disk/here", "srv/secret/bin/backup.sh"}) {
      testenv::writeFile(roots.root + "/" + p, "#!/bin/sh\n");
      ::chmod((roots.root + "/" + p).c_str(), 0755);
    }
    for (const char* p : {"", "/root", "/root/opt", "/root/opt/app", "/root/opt/app/bin", "/root/srv"})
      ::chmod((dir.path() + p).c_str(), 0755);
    ::chmod((roots.root + "/srv/secret").c_str(), 0700);
    std::filesystem::create_directories(roots.root + "/opt/locked");
    ::chmod((roots.root + "/opt/locked").c_str(), 0);
  }
  InstalledSoftware::Presence at(const std::string& path) const {
    return InstalledSoftware::Programs::read(roots).presence({DesktopEntry::Command::Kind::path, path});
  }
  // A bare name as Programs::presence() judges it, with `folders` as this
  // process's PATH (the other program folders lie in `roots`, where none is).
  InstalledSoftware::Presence named(const std::string& name, const std::vector<std::string>& folders) const {
    std::string path;
    for (const std::string& f : folders) path += (path.empty() ? "" : ":") + f;
    testenv::ScopedEnv env("PATH", path);
    return InstalledSoftware::Programs::read(roots).presence({DesktopEntry::Command::Kind::name, name});
  }
};

TEST(InstalledSoftware, OnlyNoSuchFileIsMissing) {
  PresenceWorld w;
  using P = InstalledSoftware::Presence;
  const struct {
    const char* path;
    P want;
  } cases[] = {
      {"/opt/app/bin/app", P::present},
      {"/opt/gone/bin/app", P::missing},
      {"/opt/app/bin/app/below", P::missing},                      // a file where a folder should be
      {"/media/ann/USB/InkDraw-1.2-x86_64.AppImage", P::unknown},  // nothing mounted there
      {"/run/media/ann/USB/app", P::unknown},
      {"/mnt/usb/app", P::unknown},
      {"/media/ann/Disk/here", P::present},
      {"/media/ann/Disk/gone", P::missing},  // the drive is there and the file is not
  };
  for (const auto& c : cases) EXPECT_EQ(w.at(c.path), c.want) << c.path;
  // A bare name is missing only where every folder of the PATH said "no such file".
  const struct {
    const char* name;
    std::vector<std::string> folders;
    P want;
  } bare[] = {
      {"app", {"/opt/gone/bin", "/opt/app/bin"}, P::present},
      {"nothing", {"/opt/gone/bin", "/opt/app/bin"}, P::missing},
      {"nothing", {"/media/ann/USB/bin", "/opt/app/bin"}, P::unknown},  // its drive is not plugged in
      {"app", {"/media/ann/USB/bin", "/opt/app/bin"}, P::present},      // found past it
      {"nothing", {"/media/ann/Disk", "/opt/app/bin"}, P::missing},     // a drive that is there said no
      {"bin", {"/opt/app"}, P::missing},                                // a folder of that name is no program
  };
  for (const auto& c : bare) EXPECT_EQ(w.named(c.name, c.folders), c.want) << c.name << " in " << c.folders[0];
}

// A drive the system mounts at a place of its own (fstab, a mount or
// automount unit), not there now, and a link leading onto it: unknown too.
TEST(InstalledSoftware, PlacesOfDrivesNotMountedNowAreUnknown) {
  PresenceWorld w;
  const std::string home = w.roots.home;
  testenv::writeFile(w.roots.root + "/etc/fstab",
                     "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                     "UUID=1234 / ext4 errors=remount-ro 0 1\n"
                     "UUID=5678 none swap sw 0 0\n"
                     "/dev/sdb1\t/srv/usb\tvfat\tnoauto,user 0 0\n"
                     "LABEL=Mine " +
                         home +
                         "/usb ext4 noauto,user 0 0\n"
                         "/dev/sdc1 /srv/disk ext4 defaults 0 2\n");
  testenv::writeFile(
      w.roots.root + "/etc/systemd/system/data-archive.automount",
      "[Unit]\nDescription=Archive\n\n[Automount]\nWhere=/data/archive\n\n[Install]\nWantedBy=multi-user.target\n");
  testenv::writeFile(w.roots.root + "/etc/systemd/system/data-films.mount",
                     "[Mount]\nWhat=/dev/sdd1\nWhere = /data/films\nType=ext4\n");
  testenv::writeFile(w.roots.mountinfo,
                     "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "40 22 8:17 / /media/ann/Disk rw - ext4 /dev/sdb1 rw\n"
                     "41 22 8:33 / /srv/disk rw - ext4 /dev/sdc1 rw\n"
                     "42 22 0:50 / /data/archive rw - autofs systemd-1 rw\n");
  std::filesystem::create_directories(home);
  // A bare name: the mounted drive said no, and so did every other folder.
  using P = InstalledSoftware::Presence;
  EXPECT_EQ(w.named("tool", {"/srv/disk/bin", "/opt/app/bin"}), P::missing);
  std::filesystem::create_directory_symlink("/mnt/usb/bin", home + "/bin");              // onto a drive not there
  std::filesystem::create_directory_symlink(home + "/usb/tools", home + "/tools");       // onto fstab's point
  std::filesystem::create_directory_symlink(w.roots.root + "/opt/app", home + "/apps");  // onto what is there
  const struct {
    std::string path;
    P want;
  } cases[] = {
      {"/srv/usb/bin/tool", P::unknown},             // fstab's, nothing mounted
      {home + "/usb/InkDraw.AppImage", P::unknown},  // fstab's, in the home
      {"/srv/disk/bin/tool", P::missing},            // fstab's and mounted: the drive said no
      {"/data/archive/bin/tool", P::unknown},        // an automount point not mounted yet
      {"/data/films/bin/tool", P::unknown},          // a mount unit's, nothing mounted
      {"/data/other/tool", P::missing},
      {home + "/bin/tool", P::unknown},       // a link onto a drive not plugged in
      {home + "/tools/tool", P::unknown},     // a link onto fstab's point
      {home + "/apps/bin/gone", P::missing},  // a link onto a folder that is there
  };
  for (const auto& c : cases) EXPECT_EQ(w.at(c.path), c.want) << c.path;
  EXPECT_EQ(w.named("tool", {home + "/bin", "/opt/app/bin"}), P::unknown);
  // ~/bin is looked in whatever the PATH says: the program may be on the drive behind it.
  EXPECT_EQ(w.named("tool", {"/srv/disk/bin", "/opt/app/bin"}), P::unknown);
}

TEST(InstalledSoftware, UnreadableIsUnknownToAnOrdinaryUser) {
  PresenceWorld w;
  // Mode 000: not even its owner may enter; root, or the test's account as
  // root of a user namespace of its own, enters it all the same.
  ASSERT_EQ(::chmod((w.roots.root + "/srv/secret").c_str(), 0), 0);
  auto answers = [&] {
    auto letter = [](InstalledSoftware::Presence p) {
      return p == InstalledSoftware::Presence::present ? 'p' : p == InstalledSoftware::Presence::missing ? 'm' : 'u';
    };
    return std::string{letter(w.at("/srv/secret/bin/backup.sh")),
                       // A folder of the PATH it cannot search: a bare name behind it is unknown.
                       letter(w.named("backup.sh", {"/srv/secret/bin", "/opt/app/bin"})),
                       letter(w.named("nothing", {"/opt/app/bin", "/opt/locked"}))};
  };
  EXPECT_EQ(testenv::answerAs(testenv::becomeOrdinaryAccount, answers), std::optional<std::string>("uuu"));
  // One who reads them: there, and certainly not there.
  const auto reader = testenv::answerAs(testenv::becomeRootOverOwnFiles, answers);
  if (!reader) GTEST_SKIP() << "the kernel refuses this account a user namespace of its own";
  EXPECT_EQ(*reader, "ppm");
}

// "TryExec" counts only beside a missing program; the names an installed
// entry carries include its "StartupWMClass".
TEST(InstalledSoftware, TryExecAndWindowClass) {
  PresenceWorld w;
  auto entry = [](const std::string& id, const std::string& exec, const std::string& tryExec,
                  const std::string& wmClass) {
    Applications::DesktopApplication a;
    a.identifier = id;
    a.name = id;
    a.shownName = id;
    a.path = "/x/" + id + ".desktop";
    a.exec = exec;
    a.tryExec = tryExec;
    a.startupWMClass = wmClass;
    return a;
  };
  const auto s = InstalledSoftware::Snapshot::of(InstalledSoftware::Programs::read(w.roots), {}, {}, {},
                                                 {entry("runs", "/opt/app/bin/app %U", "/opt/gone/try", "InkWindow"),
                                                  entry("gone", "/opt/gone/bin/app", "/opt/gone/try", "GoneWindow"),
                                                  entry("tryonly", "/opt/gone/bin/app", "/opt/app/bin/app", "")},
                                                 {});
  ASSERT_EQ(s.entries().size(), 3u);
  EXPECT_TRUE(s.application("runs")->installed());
  EXPECT_FALSE(s.application("gone")->installed());
  EXPECT_FALSE(s.application("tryonly")->installed());
  EXPECT_TRUE(s.carries("inkwindow"));
  EXPECT_FALSE(s.carries("gonewindow"));
}

}  // namespace
