// The old-installer finder: the letters of names, which installed name an
// installer file belongs to, the installed names of fixture Applications
// folders and desktop entries, and the installers found in fixture folders.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Platform/Apps/AppImages.h"
#include "VantoroKit/OldInstallers/OldInstallers.h"
#include "tests/LinuxApps.h"
#include "tests/Platform/PackageFiles.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(OldInstallers, LettersAreLowerCasedLettersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"Skyrider 128.0", "skyrider"},
      {"2Keychain 7", "keychain"},
      {"meet_installer", "meetinstaller"},
      {"Photo-Studio (2)", "photostudio"},
      {"\xC3\x89"
       "CRIVAIN",
       "\xC3\xA9"
       "crivain"},  // ÉCRIVAIN -> écrivain
      {"E\xCC\x81"
       "crivain",
       "\xC3\xA9"
       "crivain"},                                                 // decomposed É composes
      {"\xE6\x97\xA5\xE6\x9C\xAC 2", "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本 2
      {"\xE2\x85\xA7 Tool", "tool"},                               // Ⅷ is a number, not a letter
      {"Sky\xFFrider", ""},                                        // not UTF-8: no letters at all
      {"", ""},
  };
  for (const auto& [text, letters] : cases) EXPECT_EQ(OldInstallers::letters(text), letters) << text;
}

TEST(OldInstallers, InstallerBelongsToTheLongestInstalledName) {
  const std::vector<std::string> installed = {"Skyrider",
                                              "Tool",
                                              "2Keychain 7",
                                              "Studio",
                                              "Photo Studio",
                                              "Notes",
                                              "meet.now",
                                              "Render Kit",
                                              "Kit Render",
                                              "\xC3\x89"
                                              "crivain"};
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Skyrider 128.0.dmg", "Skyrider"},
      {"Skyrider-Setup.PKG", "Skyrider"},  // the extension ignores case
      {"skyrider.mpkg", "Skyrider"},
      // Linux kinds go by package identity (linuxApp), never by a name's letters.
      {"skyrider_1.2_amd64.deb", std::nullopt},
      {"Skyrider-1.2.x86_64.rpm", std::nullopt},
      {"Skyrider-x86_64.AppImage", std::nullopt},
      {"skyrider.flatpakref", std::nullopt},
      {"skyrider-installer.run", std::nullopt},
      {"skyrider.iso", std::nullopt},
      {"2Keychain-8.10.dmg", "2Keychain 7"},    // digits ignored on both sides
      {"Tool-2.dmg", std::nullopt},             // four letters never match
      {"Notes-2.dmg", std::nullopt},            // nor do five
      {"PhotoStudio-3.2.dmg", "Photo Studio"},  // the longer name wins
      {"Studio.dmg", "Studio"},
      {"RenderKitRender.dmg", "Render Kit"},  // equal lengths: the first listed
      {"meet_installer.pkg", std::nullopt},
      {"Skyrider.dmg.download", std::nullopt},  // only the last extension counts
      {"Skyrider.tar.gz", std::nullopt},
      {"Skyrider.zip", std::nullopt},
      {"Skyrider.app", std::nullopt},
      {"Skyrider", std::nullopt},
      {"Skyrider.", std::nullopt},
      {".dmg", std::nullopt},
      {"Sky\xFFrider.dmg", std::nullopt},
      {"\xC3\x89"
       "CRIVAIN 2.dmg",
       "\xC3\x89"
       "crivain"},
      {"E\xCC\x81"
       "crivain.pkg",
       "\xC3\x89"
       "crivain"},
  };
  for (const auto& [name, app] : cases) EXPECT_EQ(OldInstallers::app(name, installed), app) << name;
  // Ties follow the order of the installed names.
  EXPECT_EQ(OldInstallers::app("RenderKitRender.dmg", {"Kit Render", "Render Kit"}), "Kit Render");
  EXPECT_EQ(OldInstallers::app("PhotoStudio.dmg", {"Photo Studio", "Studio"}), "Photo Studio");
  EXPECT_EQ(OldInstallers::app("Skyrider.dmg", {}), std::nullopt);
}

TEST(OldInstallers, InstalledNamesOneFolderDeep) {
  testenv::TempDir dir;
  appfixture::bundle(dir / "Applications/Skyrider.app", "org.example.skyrider");
  appfixture::bundle(dir / "Applications/Utilities/Tracer.app", "");  // no identifier needed
  appfixture::bundle(dir / "Applications/Suite/Tools/Deep.app", "org.example.deep");
  appfixture::bundle(dir / "Applications/Tool.APP", "org.example.tool");
  appfixture::bundle(dir / "Home/Applications/Skyrider.app", "org.example.skyrider");

  const auto names = OldInstallers::installedNames({dir / "Applications", dir / "missing", dir / "Home/Applications"});
  ASSERT_EQ(names.size(), 3u);
  // The first root's names in listing order, then the second's (duplicates kept).
  std::vector<std::string> first(names.begin(), names.begin() + 2);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"Skyrider", "Tracer"}));
  EXPECT_EQ(names[2], "Skyrider");
}

TEST(OldInstallers, AppImageAppNameDropsVersionAndArchitecture) {
  const std::pair<std::string, std::string> cases[] = {{"Obsidian-1.5.3.AppImage", "obsidian"},
                                                       {"obsidian_x86_64.AppImage", "obsidian"},
                                                       {"Tool-x86_64.AppImage", "tool"},
                                                       {"balenaEtcher-1.18.11-x64.AppImage", "balenaetcher"},
                                                       {"speedcrunch-calculator.AppImage", "speedcrunch-calculator"},
                                                       {"kdenlive-24.02.1-x86_64.appimage", "kdenlive"},
                                                       {"Obsidian-v2.AppImage", "obsidian"},
                                                       {"mc-4.8.31-x86_64.AppImage", "mc"},
                                                       {"My Draw 1.2.AppImage", "my draw"},
                                                       {"2048.AppImage", "2048"}};
  for (const auto& [name, stem] : cases) EXPECT_EQ(AppImages::appName(name), stem) << name;
  EXPECT_EQ(OldInstallers::nameKey("Google Chrome"), OldInstallers::nameKey("google-chrome"));
  EXPECT_NE(OldInstallers::nameKey("Midnight Commander"), OldInstallers::nameKey("mc"));
}

// A Linux home and system root: dpkg's status, desktop entries, a Flatpak
// app, rpm on a stand-in PATH, and package files in Downloads.
TEST(OldInstallers, LinuxPackagesMatchByIdentityNeverByDisplayName) {
  testenv::TempDir dir;
  Places::Roots linux;
  linux.home = dir / "home";
  linux.configHome = dir / "home/.config";
  linux.dataHome = dir / "home/.local/share";
  linux.dataDirs = {dir / "root/usr/share"};
  linux.root = dir / "root";
  const std::string downloads = dir / "home/Downloads";
  testenv::writeFile(dir / "root/var/lib/dpkg/status",
                     "Package: code\nStatus: install ok installed\n\n"
                     "Package: gnome-text-editor\nStatus: install ok installed\n\n"
                     "Package: gnome-terminal\nStatus: install ok installed\n\n"
                     "Package: gnome-calculator\nStatus: install ok installed\n\n"
                     "Package: gnome-software\nStatus: install ok installed\n\n"
                     "Package: zoom\nStatus: deinstall ok config-files\n");
  auto entry = [&](const std::string& id, const std::string& name, const std::string& exec) {
    testenv::writeFile(dir / ("root/usr/share/applications/" + id + ".desktop"),
                       "[Desktop Entry]\nName=" + name + "\nExec=" + exec + "\n");
  };
  entry("code", "Visual Studio Code", "/usr/share/code/code --unity-launch %F");
  entry("org.gnome.TextEditor", "Text Editor", "gnome-text-editor %U");
  entry("org.gnome.Terminal", "Terminal", "gnome-terminal");
  entry("org.gnome.Calculator", "Calculator", "gnome-calculator");
  entry("org.gnome.Software", "Software", "gnome-software %U");
  entry("org.gnome.Maps", "Maps", "/usr/bin/flatpak run org.gnome.Maps");
  entry("obsidian", "Obsidian", "\"" + dir / "home/Applications/Obsidian-1.5.3.AppImage\" %u");
  entry("runner", "Runner", downloads + "/Runner-2.0.AppImage");
  appfixture::file(dir / "home/Applications/Obsidian-1.5.3.AppImage", 100);
  appfixture::file(dir / "root/usr/share/code/code", 100);
  std::filesystem::create_directories(dir / "home/.local/share/flatpak/app/org.gnome.Maps");

  using packagefiles::deb;
  deb(downloads + "/code_1.95.3-1731513102_amd64.deb", "Package: code\nVersion: 1.95.3\n");
  deb(downloads + "/sublime-text-editor_4.0_amd64.deb", "Package: sublime-text\nVersion: 4.0\n");
  deb(downloads + "/terminal-notifier_1.0.deb", "Package: terminal-notifier\n");
  deb(downloads + "/zoom_amd64.deb", "Package: zoom\n");                  // removed, configuration left: not installed
  deb(downloads + "/gnome-terminal.deb", "Package: not-the-terminal\n");  // the control decides, not the name
  testenv::writeFile(downloads + "/fake.deb", "gnome-terminal");
  packagefiles::rpm(downloads + "/MySoftware-2.1.rpm", "mysoftware");
  packagefiles::rpm(downloads + "/bash-5.2.rpm", "bash");
  testenv::writeFile(downloads + "/maps.flatpakref", "[Flatpak Ref]\nName=org.gnome.Maps\n");
  testenv::writeFile(downloads + "/other.flatpakref", "[Flatpak Ref]\nName=org.gnome.Weather\n");
  appfixture::file(downloads + "/speedcrunch-calculator.AppImage", 100);
  appfixture::file(downloads + "/Obsidian-1.4.0.AppImage", 100);
  appfixture::file(downloads + "/Runner-2.0.AppImage", 100);  // what the entry runs: the app itself
  appfixture::file(downloads + "/debian-12.9.0-amd64-netinst.iso", 100);
  appfixture::file(downloads + "/code-installer.run", 100);

  // rpm's database answers through a stand-in rpm.
  testenv::writeFile(dir / "bin/rpm", "#!/bin/sh\nprintf 'bash\\n'\n");
  std::filesystem::permissions(dir / "bin/rpm", std::filesystem::perms::owner_all);
  const std::string savedPath = std::getenv("PATH");
  setenv("PATH", (dir / "bin").c_str(), 1);
  const OldInstallers::LinuxInstalled installed = OldInstallers::linuxInstalled(linux);
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(installed.rpms);

  // The false matches are refused; the true ones are found by identity.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"code_1.95.3-1731513102_amd64.deb", "Visual Studio Code"},
      {"sublime-text-editor_4.0_amd64.deb", std::nullopt},
      {"terminal-notifier_1.0.deb", std::nullopt},
      {"zoom_amd64.deb", std::nullopt},
      {"gnome-terminal.deb", std::nullopt},
      {"fake.deb", std::nullopt},
      {"MySoftware-2.1.rpm", std::nullopt},
      {"bash-5.2.rpm", "bash"},
      {"maps.flatpakref", "Maps"},
      {"other.flatpakref", std::nullopt},
      {"speedcrunch-calculator.AppImage", std::nullopt},
      {"Obsidian-1.4.0.AppImage", "Obsidian"},
      {"Runner-2.0.AppImage", std::nullopt},
      {"debian-12.9.0-amd64-netinst.iso", std::nullopt},
      {"code-installer.run", std::nullopt},
  };
  for (const auto& [name, app] : cases)
    EXPECT_EQ(OldInstallers::linuxApp(downloads + "/" + name, name, installed), app) << name;

  // The whole finder: ticked, labelled by the installed app's name, largest first.
  std::vector<std::string> found;
  for (const FileItem& item : OldInstallers::find({downloads}, {"Text Editor", "Calculator"}, installed)) {
    EXPECT_TRUE(item.selected);
    found.push_back(*item.label);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{"Obsidian-1.4.0.AppImage \xC2\xB7 Obsidian is installed",
                                      "bash-5.2.rpm \xC2\xB7 bash is installed",
                                      "code_1.95.3-1731513102_amd64.deb \xC2\xB7 Visual Studio Code is installed",
                                      "maps.flatpakref \xC2\xB7 Maps is installed"}));
}

// Whatever sits in Downloads under an installer's name (a FIFO, a link to
// one, a socket, a device), the scan ends and lists the real installers
// beside it; on a FIFO it used to wait for good.
TEST(OldInstallers, SpecialFilesUnderInstallerNamesAreSkippedNeverWaitedOn) {
  testenv::TempDir dir;
  const std::string downloads = dir / "Downloads";
  packagefiles::deb(downloads + "/code_1.95_amd64.deb", "Package: code\n");
  packagefiles::rpm(downloads + "/MySoftware-2.1.rpm", "mysoftware");
  testenv::writeFile(downloads + "/maps.flatpakref", "[Flatpak Ref]\nName=org.gnome.Maps\n");
  std::vector<int> sockets;
  for (const std::string ext : {"deb", "rpm", "flatpakref"}) {
    const std::string fifo = downloads + "/fifo." + ext;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), (downloads + "/link-to-fifo." + ext).c_str()), 0);
    const std::string socketPath = downloads + "/socket." + ext;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), addr.sun_path);
    sockets.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(sockets.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sockets.back(), 1), 0);
    // The endless /dev/zero itself where this account may make a device
    // node, else a link to it.
    const std::string zero = downloads + "/zero." + ext;
    if (::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
      ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    }
  }
  OldInstallers::LinuxInstalled installed;
  installed.debs = {"code"};
  installed.rpms = std::set<std::string>{"mysoftware"};
  installed.flatpaks = {"org.gnome.Maps"};
  std::vector<std::string> found;
  for (const FileItem& item : OldInstallers::find({downloads}, {}, installed)) found.push_back(item.url);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{downloads + "/MySoftware-2.1.rpm", downloads + "/code_1.95_amd64.deb",
                                             downloads + "/maps.flatpakref"}));
  for (int fd : sockets) ::close(fd);
}

TEST(OldInstallers, FindsTopLevelInstallersLargestFirst) {
  testenv::TempDir dir;
  const std::string downloads = dir / "Downloads", desktop = dir / "Desktop";
  appfixture::file(downloads + "/Skyrider 128.0.dmg", 3000);
  appfixture::file(downloads + "/Mixer-1.dmg", 3000);
  appfixture::folder(desktop + "/SoundMixer.pkg", 40000);  // a package that is a folder
  appfixture::file(desktop + "/skyrider-2.deb", 3000);     // a Linux kind: by its package, not its name
  appfixture::file(desktop + "/Skyrider-2.pkg", 3000);
  appfixture::file(downloads + "/sub/Skyrider.dmg", 90000);  // in a sub-folder: not found
  appfixture::file(downloads + "/Skyrider.zip", 90000);
  appfixture::file(downloads + "/Other.dmg", 90000);

  const auto items = OldInstallers::find({downloads, dir / "missing", desktop}, {"Skyrider", "Sound Mixer"});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].url, desktop + "/SoundMixer.pkg");
  EXPECT_GE(items[0].size, 40000);
  EXPECT_EQ(items[0].label, "SoundMixer.pkg \xC2\xB7 Sound Mixer is installed");
  // Equal sizes keep the folders' order.
  EXPECT_EQ(items[1].url, downloads + "/Skyrider 128.0.dmg");
  EXPECT_EQ(items[1].label, "Skyrider 128.0.dmg \xC2\xB7 Skyrider is installed");
  EXPECT_EQ(items[2].url, desktop + "/Skyrider-2.pkg");
  EXPECT_EQ(items[1].size, items[2].size);
  for (const FileItem& item : items) EXPECT_TRUE(item.selected);

  EXPECT_TRUE(OldInstallers::find({dir / "missing"}, {"Skyrider"}).empty());
  fs::create_directories(dir / "Empty");
  EXPECT_TRUE(OldInstallers::find({dir / "Empty"}, {"Skyrider"}).empty());
}

TEST(OldInstallers, DefaultFoldersFollowTheXdgDownloadFolder) {
  testenv::TempHome home;
  EXPECT_EQ(OldInstallers::defaultFolders(), (std::vector<std::string>{home / "Downloads", home / "Desktop"}));
  testenv::writeFile(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(OldInstallers::defaultFolders(),
            (std::vector<std::string>{home / "Downloads", home / "Fetched", home / "Desktop"}));
  testenv::writeFile(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(OldInstallers::defaultFolders(), (std::vector<std::string>{home / "Downloads", home / "Desktop"}));
}

// The Linux apps of the one installed list own their installers: a newer
// download of an AppImage kept in ~/Applications, the reference file of a
// system Flatpak app only the tool knows; the AppImage an entry runs from
// Downloads is the app. Once removed, the same files are no old installers.
TEST(OldInstallers, LinuxAppsOfTheInstalledList) {
  testenv::TempHome home;
  linuxapps::World world(home.path(), VANTORO_FIXTURES);
  const Places::Roots linux = world.roots();
  const std::string downloads = home / "Downloads";
  appfixture::file(downloads + "/Sketch-2.0-x86_64.AppImage", 100);
  testenv::writeFile(downloads + "/player.flatpakref", "[Flatpak Ref]\nName=org.example.Player\n");
  auto found = [&] {
    std::vector<std::string> out;
    for (const FileItem& item : OldInstallers::find({downloads}, {}, OldInstallers::linuxInstalled(linux)))
      out.push_back(*item.label);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(found(), (std::vector<std::string>{"Sketch-2.0-x86_64.AppImage \xC2\xB7 Sketch is installed",
                                               "player.flatpakref \xC2\xB7 Media Player is installed"}));

  std::filesystem::remove(world.sketch);
  ASSERT_TRUE(world.uninstallSystemApp("org.example.Player"));
  EXPECT_EQ(found(), std::vector<std::string>{});
}

}  // namespace
