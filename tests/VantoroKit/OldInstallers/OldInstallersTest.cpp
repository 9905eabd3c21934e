// The old-installer finder: the letters of names, which installed name an
// installer file belongs to, the installed names of fixture Applications
// folders and desktop entries, and the installers found in fixture folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "VantoroKit/OldInstallers/OldInstallers.h"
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
      {"skyrider_1.2_amd64.deb", "Skyrider"},  // Linux kinds
      {"Skyrider-1.2.x86_64.rpm", "Skyrider"},
      {"Skyrider-x86_64.AppImage", "Skyrider"},
      {"skyrider.flatpakref", "Skyrider"},
      {"skyrider-installer.run", "Skyrider"},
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

TEST(OldInstallers, InstalledNamesOneFolderDeepThenDesktopApps) {
  testenv::TempDir dir;
  appfixture::bundle(dir / "Applications/Skyrider.app", "org.example.skyrider");
  appfixture::bundle(dir / "Applications/Utilities/Tracer.app", "");  // no identifier needed
  appfixture::bundle(dir / "Applications/Suite/Tools/Deep.app", "org.example.deep");
  appfixture::bundle(dir / "Applications/Tool.APP", "org.example.tool");
  appfixture::bundle(dir / "Home/Applications/Skyrider.app", "org.example.skyrider");
  testenv::writeFile(dir / "usr/share/applications/org.example.Mixer.desktop", "[Desktop Entry]\nName=Sound Mixer\n");
  Places::Roots linux;
  linux.home = dir / "Home";
  linux.dataHome = dir / "Home/.local/share";
  linux.dataDirs = {dir / "usr/share"};
  linux.root = dir.path();

  const auto names =
      OldInstallers::installedNames({dir / "Applications", dir / "missing", dir / "Home/Applications"}, linux);
  ASSERT_EQ(names.size(), 4u);
  // The first root's names in listing order, then the second's (duplicates kept), then desktop apps.
  std::vector<std::string> first(names.begin(), names.begin() + 2);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"Skyrider", "Tracer"}));
  EXPECT_EQ(names[2], "Skyrider");
  EXPECT_EQ(names[3], "Sound Mixer");
}

TEST(OldInstallers, FindsTopLevelInstallersLargestFirst) {
  testenv::TempDir dir;
  const std::string downloads = dir / "Downloads", desktop = dir / "Desktop";
  appfixture::file(downloads + "/Skyrider 128.0.dmg", 3000);
  appfixture::file(downloads + "/Mixer-1.dmg", 3000);
  appfixture::folder(desktop + "/SoundMixer.pkg", 40000);  // a package that is a folder
  appfixture::file(desktop + "/skyrider-2.deb", 3000);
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
  EXPECT_EQ(items[2].url, desktop + "/skyrider-2.deb");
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

}  // namespace
