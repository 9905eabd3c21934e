// Golden test: a home and a system root where software was installed,
// removed and purged, beside software in use that looks removed to a careless
// reader (a user's copy of an installed browser's entry behind "env -u", a
// program in ~/.local/bin under a short PATH, toolchains replaced by rustup
// and a build wrapper, an AppImage beside the same app's package, a Flatpak
// app named "Fonts", stale entries named after secret and shared stores,
// AppImages named after keyrings, an AppImage named like a package's
// program, near-miss packages, a user unit of "%h", template instances, a
// program of systemd's state folder, a bare name behind a PATH folder on a
// drive that is not plugged in). Leftovers, the
// Uninstaller, Old Installers and Startup each report what they would offer;
// the report is compared with tests/fixtures/InUse/findings.txt, which lists
// the true leftovers and nothing in use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Apps/InstalledSoftware.h"
#include "VantoroKit/Leftovers/Leftovers.h"
#include "VantoroKit/OldInstallers/OldInstallers.h"
#include "VantoroKit/Startup/BackgroundItems.h"
#include "VantoroKit/Startup/ItemChecks.h"
#include "VantoroKit/Uninstaller/AppScanner.h"
#include "tests/Platform/PackageFiles.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

namespace fs = std::filesystem;

class InUseWorld {
 public:
  InUseWorld() : path_("PATH", dir_ / "bin:/usr/bin:/bin"), standin_("FLATPAK_STANDIN", dir_ / "flatpak") {
    roots.home = dir_ / "home";
    roots.configHome = home(".config");
    roots.dataHome = home(".local/share");
    roots.cacheHome = home(".cache");
    roots.stateHome = home(".local/state");
    roots.root = dir_ / "root";
    roots.dataDirs = {sys("usr/share")};
    roots.userName = "ann";
    // Only the root file system is mounted: no drive under /media.
    roots.mountinfo = dir_ / "mountinfo";
    testenv::writeFile(roots.mountinfo, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    // The one Flatpak app, "Fonts", as the tool lists it.
    fs::create_directories(dir_ / "bin");
    fs::copy_file(std::string(VANTORO_FIXTURES) + "/Flatpak/flatpak", dir_ / "bin/flatpak");
    testenv::writeFile(dir_ / "flatpak/list.txt", "org.gnome.font-viewer\tFonts\t45.0\tflathub\tuser\t1.2 MB\n");
    fs::create_directories(home(".local/share/flatpak/app/org.gnome.font-viewer/current"));
    build();
  }

  std::string home(const std::string& rel) const { return roots.home + "/" + rel; }
  std::string sys(const std::string& rel) const { return roots.root + "/" + rel; }
  Places::Roots roots;

 private:
  static void program(const std::string& path) {
    appfixture::file(path, 64);
    ::chmod(path.c_str(), 0755);
  }
  void entry(const std::string& path, const std::string& name, const std::string& exec,
             const std::string& more = "") const {
    testenv::writeFile(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more);
  }
  void userEntry(const std::string& id, const std::string& name, const std::string& exec) const {
    entry(home(".local/share/applications/" + id + ".desktop"), name, exec);
  }
  void systemEntry(const std::string& id, const std::string& name, const std::string& exec) const {
    entry(sys("usr/share/applications/" + id + ".desktop"), name, exec);
  }
  void package(const std::string& name, const std::vector<std::string>& files) const {
    std::string list;
    for (const std::string& f : files) list += f + "\n";
    testenv::writeFile(sys("var/lib/dpkg/info/" + name + ".list"), list);
  }

  void build() {
    // dpkg and apt: what is installed, and what was removed or purged.
    testenv::writeFile(sys("var/lib/dpkg/status"),
                       "Package: google-chrome-stable\nStatus: install ok installed\n\n"
                       "Package: chromium\nStatus: install ok installed\n\n"
                       "Package: mc\nStatus: install ok installed\n\n"
                       "Package: code\nStatus: install ok installed\n\n"
                       "Package: w3m\nStatus: deinstall ok config-files\n\n"
                       "Package: bash\nStatus: install ok installed\n");
    testenv::writeFile(
        sys("var/log/apt/history.log"),
        "Start-Date: 2024-03-01  10:00:00\nRemove: cargo:amd64 (0.66.0), rustc:amd64 (1.63.0)\n\n"
        "Remove: gradle:all (4.4.1-18)\n\nRemove: htop:amd64 (3.2.2-2)\n\nPurge: irssi:amd64 (1.4.3-2)\n");
    package("google-chrome-stable", {"/opt/google/chrome/chrome", "/usr/bin/google-chrome-stable",
                                     "/usr/share/applications/google-chrome.desktop"});
    package("chromium", {"/usr/bin/chromium", "/usr/share/applications/chromium.desktop"});
    package("mc", {"/usr/bin/mc", "/usr/share/applications/mc.desktop"});
    package("code", {"/usr/share/code/code", "/usr/share/applications/code.desktop"});
    for (const char* p : {"usr/bin/google-chrome-stable", "usr/bin/chromium", "usr/bin/mc", "usr/share/code/code"})
      program(sys(p));
    systemEntry("google-chrome", "Google Chrome", "/usr/bin/google-chrome-stable %U");
    systemEntry("chromium", "Chromium", "chromium %U");
    systemEntry("mc", "Midnight Commander", "mc");
    systemEntry("code", "Visual Studio Code", "/usr/share/code/code --unity-launch %F");

    // The user's copy of the browser's entry shadows the system's; its data is in use.
    userEntry("google-chrome", "Google Chrome", "env -u GTK_IM_MODULE /usr/bin/google-chrome-stable %U");
    appfixture::file(home(".config/google-chrome/Default/Login Data"));
    appfixture::file(home(".cache/google-chrome/Default/Cache/data_0"));
    // A program of the user's bin folder, which a short PATH does not hold.
    program(home(".local/bin/notetool"));
    userEntry("notetool", "Note Tool", "notetool %F");
    appfixture::file(home(".config/notetool/notes.db"));
    // Rust from rustup and Gradle from its wrapper, after apt removed their packages.
    program(home(".cargo/bin/cargo"));
    program(home(".cargo/bin/rustup"));
    appfixture::file(home(".cargo/credentials.toml"));
    appfixture::file(home(".rustup/toolchains/stable/bin/rustc"));
    appfixture::file(home(".gradle/gradle.properties"));
    appfixture::file(home(".gradle/wrapper/dists/gradle-8.5-bin/gradle-8.5/bin/gradle"));
    // A Chromium AppImage beside Debian's chromium, which uses the same folders.
    program(home("Applications/Chromium.AppImage"));
    appfixture::file(home(".config/chromium/Default/Preferences"));
    appfixture::file(home(".cache/chromium/Default/Cache/data_0"));
    // The Flatpak app "Fonts" and the user's fonts; its own data is its own.
    appfixture::file(home(".local/share/fonts/Inter.ttf"));
    appfixture::file(home(".var/app/org.gnome.font-viewer/config/settings"));
    // Stale entries named after secret, personal and shared stores.
    const std::pair<const char*, const char*> stores[] = {{"thunderbird", ".thunderbird/profiles.ini"},
                                                          {"aws", ".aws/credentials"},
                                                          {"kube", ".kube/config"},
                                                          {"docker", ".docker/config.json"},
                                                          {"electrum", ".electrum/wallets/default"},
                                                          {"kwalletd", ".local/share/kwalletd/kdewallet.kwl"},
                                                          {"Private", ".Private/ECRYPTFS_FNEK_ENCRYPTED"},
                                                          {"ecryptfs", ".ecryptfs/wrapped-passphrase"},
                                                          {"wine", ".wine/system.reg"},
                                                          {"steam", ".steam/registry.vdf"},
                                                          {"Documents", ".config/Documents/notes.txt"}};
    for (const auto& [id, folder] : stores) {
      userEntry(id, id, "/opt/gone/" + std::string(id));
      appfixture::file(home(folder));
    }
    // AppImages named after the keyrings and GnuPG.
    program(home("Applications/Keyrings.AppImage"));
    program(home("Applications/GnuPG.AppImage"));
    userEntry("keyrings", "Keyrings", home("Applications/Keyrings.AppImage"));
    userEntry("gnupg", "GnuPG", home("Applications/GnuPG.AppImage"));
    appfixture::file(home(".local/share/keyrings/login.keyring"));
    appfixture::file(home(".config/gnupg/gpg.conf"));
    appfixture::file(home(".config/keyrings-backup/old.keyring"));  // the app's own, by its identifier

    // What removed software truly left.
    appfixture::file(home(".config/htop/htoprc"));
    appfixture::file(home(".w3m/config"));
    appfixture::file(home(".irssi/config"));
    userEntry("appimagekit-joplin", "Joplin", home("Applications/Joplin-2.13.AppImage"));
    appfixture::file(home(".config/Joplin/database.sqlite"));
    userEntry("com.spotify.Client", "Spotify", "/usr/bin/flatpak run --branch=stable com.spotify.Client @@u %U @@");
    appfixture::file(home(".var/app/com.spotify.Client/cache/data"));
    userEntry("oldeditor", "OldEditor", "/opt/oldeditor/bin/oldeditor");
    appfixture::file(home(".config/oldeditor/settings.json"));

    // Downloads: installers of installed apps, and files that only look like them.
    const std::string downloads = home("Downloads");
    packagefiles::deb(downloads + "/google-chrome-stable_current_amd64.deb", "Package: google-chrome-stable\n");
    packagefiles::deb(downloads + "/code_1.95.3-1731513102_amd64.deb", "Package: code\n");
    packagefiles::deb(downloads + "/code-insiders_1.96.0-1733000000_amd64.deb", "Package: code-insiders\n");
    appfixture::file(downloads + "/mc-4.8.31-x86_64.AppImage");
    appfixture::file(downloads + "/Chromium-131.0.6778-x86_64.AppImage");

    // Startup: a user unit of "%h", an autostart entry of the user's bin
    // folder, and one whose program behind env is gone.
    testenv::writeFile(home(".config/systemd/user/syncd.service"),
                       "[Unit]\nDescription=Sync daemon\n[Service]\nExecStart=%h/.local/bin/syncd --daemon\n");
    program(home(".local/bin/syncd"));
    entry(home(".config/autostart/notetool-tray.desktop"), "Note Tool Tray", "notetool --tray");
    entry(home(".config/autostart/gone-tray.desktop"), "Gone Tray", "env GDK_BACKEND=x11 gone-program --tray");
    entry(home(".config/autostart/old-sync.desktop"), "Old Sync", "/opt/oldsync/bin/oldsync --background");

    // A program folder on a drive that is not plugged in, first on the
    // login PATH: a bare name found nowhere else may be there, so its
    // entry, its data and its autostart entry stay (and so does every bare
    // name found nowhere).
    testenv::writeFile(home(".profile"), "PATH=\"/media/ann/USB/bin:$PATH\"\n");
    userEntry("usbtool", "USB Tool", "usbtool %F");
    appfixture::file(home(".config/usbtool/settings.ini"));
    entry(home(".config/autostart/usbtool-tray.desktop"), "USB Tool Tray", "usbtool --tray");

    // Template instances enabled by their links: rclone mounts and an SSH
    // tunnel, and a timer whose service runs a program of the state folder
    // (%S, which later versions of systemd put in ~/.local/state).
    const std::string units = home(".config/systemd/user/");
    testenv::writeFile(units + "rclone@.service",
                       "[Unit]\nDescription=rclone mount of %I\n[Service]\nExecStart=%h/.local/bin/rclone mount %i: "
                       "%h/mnt/%i\n[Install]\nWantedBy=default.target\n");
    testenv::writeFile(units + "tunnel@.service", "[Service]\nExecStart=%h/.local/bin/tunnel --to %i\n");
    testenv::writeFile(units + "backup@.timer", "[Timer]\nOnCalendar=daily\n");
    testenv::writeFile(units + "backup@.service", "[Service]\nExecStart=%S/backup/run %i\n");
    program(home(".local/bin/rclone"));
    program(home(".local/bin/tunnel"));
    program(home(".local/state/backup/run"));
    for (const char* name : {"rclone@gdrive.service", "rclone@onedrive.service", "tunnel@work.service"}) {
      fs::create_directories(units + "default.target.wants");
      fs::create_symlink("../" + std::string(name).substr(0, std::string(name).find('@')) + "@.service",
                         units + "default.target.wants/" + name);
    }
    fs::create_directories(units + "timers.target.wants");
    fs::create_symlink("../backup@.timer", units + "timers.target.wants/backup@gdrive.timer");
  }

  testenv::TempDir dir_;
  testenv::ScopedEnv path_, standin_;
};

std::string shown(const std::string& path, const InUseWorld& w) {
  return path.starts_with(w.roots.home + "/") ? "~" + path.substr(w.roots.home.size()) : path;
}

// What each tool would offer, one line per row, in a stable order.
std::string report(const InUseWorld& w) {
  std::ostringstream out;
  const InstalledSoftware::Snapshot installed = InstalledSoftware::Snapshot::read(w.roots);

  out << "== Leftovers\n";
  for (const LeftoverGroup& g : Leftovers::find(w.home("Library"), Leftovers::installedIDs({}, installed), installed)) {
    out << g.name() << " (" << g.id << ")\n";
    for (const FileItem& item : g.items)
      out << "  " << shown(item.url, w) << (item.selected ? " [ticked]" : "") << "\n";
  }

  std::vector<AppEntry> apps = AppScanner::linuxApps(w.roots);
  std::sort(apps.begin(), apps.end(), [](const AppEntry& a, const AppEntry& b) { return a.name < b.name; });
  std::set<std::string> ids;
  for (const AppEntry& a : apps) ids.insert(a.bundleID);
  for (const AppEntry& app : apps) {
    out << "== Uninstaller: " << app.name << " (" << app.bundleID << ")\n";
    std::set<std::string> others = ids;
    others.erase(app.bundleID);
    std::vector<std::string> rows;
    const auto folders = Places::appFileFolders(w.roots);
    for (const FileItem& f :
         AppScanner::leftovers(app, others, std::vector<std::string>(folders.begin(), folders.end()), installed))
      rows.push_back("  " + shown(f.url, w) + (f.selected ? " [ticked]" : ""));
    std::sort(rows.begin(), rows.end());
    for (const std::string& r : rows) out << r << "\n";
  }

  out << "== Old Installers\n";
  std::vector<std::string> labels;
  for (const FileItem& item : OldInstallers::find({w.home("Downloads")}, {}, OldInstallers::linuxInstalled(installed)))
    labels.push_back("  " + *item.label + (item.selected ? " [ticked]" : ""));
  std::sort(labels.begin(), labels.end());
  for (const std::string& l : labels) out << l << "\n";

  out << "== Startup\n";
  BackgroundItems::World world;
  world.home = w.roots.home;
  world.root = w.roots.root;
  world.launchctl = w.roots.root + "/no-launchctl";
  world.systemctl = w.roots.root + "/no-systemctl";
  world.uid = 1000;
  world.places = w.roots;
  world.runningApps = [] { return std::set<std::string>{}; };
  std::vector<std::string> jobs;
  for (const BackgroundItem& item : BackgroundItems::scan(std::nullopt, world).items)
    jobs.push_back("  " + item.label + ": " + shown(item.program.value_or("?"), w) +
                   (item.programUnknown ? " [unknown]" : "") + (ItemChecks::leftBehind(item) ? " [left behind]" : ""));
  std::sort(jobs.begin(), jobs.end());
  for (const std::string& j : jobs) out << j << "\n";
  return out.str();
}

TEST(SoftwareInUse, NothingInUseIsOfferedAndTrueLeftoversAreFound) {
  InUseWorld world;
  const std::string golden = std::string(VANTORO_FIXTURES) + "/InUse/findings.txt";
  const std::string got = report(world);
  EXPECT_EQ(got, testenv::readFile(golden));
  if (got != testenv::readFile(golden))
    testenv::writeFile(std::string(VANTORO_BINARY_DIR) + "/in-use-findings.txt", got);
}

}  // namespace
