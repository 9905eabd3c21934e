#include "VantoroKit/Junk/JunkScanner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/HashCache.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/SafeJunk.h"
#include "VantoroKit/Recognition/JunkKinds.h"
#include "tests/TestEnv.h"
#include "tests/TestOpens.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/PlistBytes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// One line per category, then one per item, paths written from "~".
std::string render(const std::vector<JunkCategory>& cats, const std::string& home) {
  std::ostringstream out;
  auto tilde = [&](std::string p) { return p.starts_with(home) ? "~" + p.substr(home.size()) : p; };
  for (const JunkCategory& c : cats) {
    out << "[" << c.name << "] icon=" << c.icon << " enabled=" << c.enabled << " admin=" << c.admin
        << " group=" << c.group.value_or("-") << " note=" << c.note << "\n";
    for (const FileItem& it : c.items) {
      out << "  " << (it.selected ? "[x] " : "[ ] ") << tilde(it.url) << " | " << it.size << " | "
          << it.label.value_or("-") << "\n";
    }
  }
  return out.str();
}

void expectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VANTORO_FIXTURES) + "/junk/" + name;
  if (std::getenv("VANTORO_UPDATE_GOLDEN")) testenv::writeFile(path, actual);
  EXPECT_EQ(testenv::readFile(path), actual) << "golden file " << path;
}

TEST(JunkScanner, FixtureHomeMatchesGolden) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);  // month names of the golden file
  junkhome::build(home.path());
  auto cats = JunkScanner::scan();
  expectGolden("scan.golden", render(cats, home.path()));
  for (const JunkCategory& c : cats) {
    EXPECT_FALSE(c.admin) << c.name;
    for (const FileItem& it : c.items) EXPECT_GT(it.size, 0) << it.url;
  }
}

TEST(JunkScanner, LinuxHomeMatchesGoldenAndKeepsWhatMustBeKept) {
  testenv::TempHome home;
  junkhome::buildLinux(home.path());
  auto cats = JunkScanner::scan();
  expectGolden("scan-linux.golden", render(cats, home.path()));
  std::set<std::string> seen;
  for (const JunkCategory& c : cats) {
    for (const FileItem& it : c.items) {
      EXPECT_TRUE(seen.insert(it.url).second) << "listed twice: " << it.url;
      for (const std::string& rel : junkhome::linuxKept()) {
        const std::string kept = home / rel;
        EXPECT_FALSE(kept == it.url || kept.starts_with(it.url + "/") || it.url.starts_with(kept + "/"))
            << it.url << " touches " << kept;
      }
    }
  }
  // A listed folder never holds another listed item.
  for (const std::string& x : seen)
    for (const std::string& y : seen) EXPECT_FALSE(y.starts_with(x + "/")) << x << " holds " << y;
}

// Junk that only the kind rules find, beside what they must never take: the
// golden list shows every kind's items in their categories, nothing kept
// is listed, and what Auto Clean would take unasked is caches and logs only,
// as before (temporary folders are listed unticked).
TEST(JunkScanner, KindRulesFindAppsJunkAndKeepWhatMustBeKept) {
  testenv::TempHome home;
  junkhome::buildKinds(home.path());
  const std::vector<JunkCategory> cats = JunkScanner::scan();
  expectGolden("scan-kinds.golden", render(cats, home.path()));
  std::vector<std::string> listed;
  for (const JunkCategory& c : cats)
    for (const FileItem& it : c.items) listed.push_back(it.url);
  for (const std::string& url : listed) {
    for (const std::string& rel : junkhome::kindsKept()) {
      const std::string kept = home / rel;
      EXPECT_FALSE(kept == url || kept.starts_with(url + "/") || url.starts_with(kept + "/"))
          << url << " touches " << kept;
    }
    for (const std::string& other : listed) EXPECT_FALSE(other.starts_with(url + "/")) << url << " holds " << other;
  }
  for (const FileItem& it : SafeJunk::items(cats)) {
    const std::string name = fs::path(it.url).filename();
    EXPECT_TRUE(name != "tmp" && name != "temp" && name != "Temp") << it.url;
  }
}

// Qt's and Mesa's shader caches are open in every program that draws, this
// app too: a clean that took them would leave it failing to make them again
// on each frame. They are never listed; an app's own cache beside them is.
TEST(JunkScanner, ShaderCachesInUseAreLeftOut) {
  testenv::TempHome home;
  for (const char* rel : {".cache/qtshadercache-x86_64-little_endian-lp64/2a9f", ".cache/mesa_shader_cache/index",
                          ".cache/mesa_shader_cache_db/part0/mesa_cache.db", ".cache/someapp/blob"})
    junkhome::blocks(home / rel, 8);
  std::set<std::string> listed;
  for (const JunkCategory& c : JunkScanner::scan())
    for (const FileItem& it : c.items) listed.insert(fs::path(it.url).lexically_relative(home.path()).string());
  EXPECT_EQ(listed, std::set<std::string>{".cache/someapp"});
}

// A desktop entry starts only a program that may be run: an AppImage that
// an entry names is the installed app once it is executable, an installer
// before; an executable that no entry names is an installer.
TEST(JunkScanner, ADownloadThatAnEntryNamesIsTheAppOnlyWhenItMayBeRun) {
  testenv::TempHome home;
  const std::string app = home / "Downloads/Runner.AppImage", driver = home / "Downloads/driver.run";
  junkhome::blocks(app, 4);
  junkhome::blocks(driver, 4);
  fs::permissions(driver, fs::perms::owner_exec, fs::perm_options::add);
  testenv::writeFile(home / ".local/share/applications/runner.desktop",
                     "[Desktop Entry]\nType=Application\nName=Runner\nExec=\"" + app + "\" %U\n");
  const auto installers = [&] {
    std::set<std::string> out;
    for (const JunkCategory& c : JunkScanner::scan())
      for (const FileItem& it : c.items)
        if (c.name == "Installers") out.insert(fs::path(it.url).filename().string());
    return out;
  };
  EXPECT_EQ(installers(), (std::set<std::string>{"Runner.AppImage", "driver.run"}));
  fs::permissions(app, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(installers(), std::set<std::string>{"driver.run"});
}

// A proof that finds a small folder whole notes the size that measuring it
// gives (nested folders, a hard link once per link, a link and an empty
// file adding nothing), so the scan does not walk it again; a folder past
// the bound, or not whole, is left to be measured, and nothing is noted
// while no set is bound.
TEST(JunkScanner, ProofsNoteTheSizesThatMeasuringGives) {
  testenv::TempHome home;
  const std::string small = home / ".cache/small", large = home / ".cache/large", kept = home / ".cache/kept";
  junkhome::blocks(small + "/a", 3);
  junkhome::blocks(small + "/sub/b", 5);
  junkhome::blocks(small + "/sub/deeper/c", 1);
  testenv::writeFile(small + "/empty", "");
  fs::create_hard_link(small + "/a", small + "/sub/a-again");
  fs::create_symlink(small + "/sub/b", small + "/link");
  fs::create_directory(small + "/sub/none");
  for (size_t i = 0; i <= JunkKinds::ProvedSizes::kSizedFiles; ++i)
    junkhome::blocks(large + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i), 1);
  junkhome::blocks(kept + "/a", 2);
  testenv::writeFile(kept + "/film.mkv.part", "x");
  const Places::Roots roots = Places::current();

  JunkKinds::ProvedSizes sizes;
  {
    const JunkKinds::ProvedSizes::Binding bind(&sizes);
    for (const std::string& folder : {small + "/", large, kept}) JunkKinds::holdsWhatStays(roots, folder);
  }
  ScanCounter counter;
  const int64_t measured = Parallel::allocatedSize(small, &counter);
  const auto noted = sizes.find(small);
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->bytes, measured);
  EXPECT_EQ(noted->entries, counter.snapshot().files);
  EXPECT_FALSE(sizes.find(large));  // whole, past the bound
  EXPECT_EQ(JunkKinds::cacheParts(roots, large), std::vector<JunkKinds::Part>{{.path = large}});
  EXPECT_FALSE(sizes.find(kept));  // a download in progress stays
  EXPECT_FALSE(JunkKinds::ProvedSizes::current());

  // A named place's walk, which reads every size, notes them whatever the number of files.
  JunkKinds::ProvedSizes walked;
  {
    const JunkKinds::ProvedSizes::Binding bind(&walked);
    for (const std::string& folder : {small, large, kept}) JunkKinds::cacheParts(roots, folder);
  }
  for (const std::string& folder : {small, large}) {
    ScanCounter c;
    const int64_t bytes = Parallel::allocatedSize(folder, &c);
    const auto size = walked.find(folder);
    ASSERT_TRUE(size) << folder;
    EXPECT_EQ(size->bytes, bytes) << folder;
    EXPECT_EQ(size->entries, c.snapshot().files) << folder;
  }
  EXPECT_FALSE(walked.find(kept));
}

// A cache folder is read once by a scan, whether it is taken whole or holds
// an app's state and lists its parts: the look that decides is the look that
// lists and measures.
TEST(JunkScanner, ACacheFolderIsReadOnce) {
  testenv::TempHome home;
  const std::string game = home / ".cache/game", plain = home / ".cache/plain";
  junkhome::blocks(game + "/saves/slot1.sav", 2);
  testenv::writeFile(game + "/profile.json", "{\"level\":12}\n");
  junkhome::blocks(game + "/pipeline_cache.bin", 3);
  junkhome::blocks(game + "/blob", 1);
  junkhome::blocks(game + "/shaders/a", 1);
  // Whole, and more files than a proof sizes by itself.
  for (size_t i = 0; i <= JunkKinds::ProvedSizes::kSizedFiles; ++i)
    junkhome::blocks(plain + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i), 1);
  testenv::FolderOpens opens({game, plain});
  ASSERT_TRUE(opens.ok());
  JunkScanner::scan();
  EXPECT_EQ(opens.counts(), (std::vector<int>{1, 1}));
  // The same rows as ever: the whole folder, and the parts beside the state.
  std::set<std::string> rows;
  for (const JunkCategory& c : JunkScanner::scan())
    for (const FileItem& it : c.items)
      if (it.url.starts_with(home.path() + "/.cache/")) rows.insert(it.url.substr(home.path().size() + 1));
  EXPECT_EQ(rows, (std::set<std::string>{".cache/game/blob", ".cache/game/pipeline_cache.bin", ".cache/game/shaders",
                                         ".cache/plain"}));
}

TEST(JunkScanner, EmptyHomeGivesNoCategories) {
  testenv::TempHome home;
  EXPECT_TRUE(JunkScanner::scan().empty());
}

TEST(JunkScanner, ScanReportsProgressThroughTheBoundCounter) {
  testenv::TempHome home;
  junkhome::build(home.path());
  ScanCounter counter;
  {
    ScanCounter::Binding bind(&counter);
    JunkScanner::scan();
  }
  auto s = counter.snapshot();
  EXPECT_GT(s.files, 0);
  EXPECT_GT(s.bytes, 0);
  EXPECT_EQ(s.phase, "");  // phases are the caller's
}

TEST(JunkScanner, DeveloperRowsFollowWhateverPrecedesMacOSCaches) {
  testenv::TempHome home;
  junkhome::blocks(home / "Library/Caches/com.adobe.x/a", 2);
  junkhome::blocks(home / "Library/Caches/com.apple.dt.Xcode/a", 2);
  junkhome::blocks(home / "Library/Caches/com.apple.Siri/a", 2);
  auto cats = JunkScanner::scan();
  ASSERT_EQ(cats.size(), 3u);
  EXPECT_EQ(cats[0].name, "Creative Apps");
  EXPECT_EQ(cats[1].name, "Xcode");
  EXPECT_EQ(cats[2].name, "macOS Caches");
}

// The browsers' cache folders in their data folders prove as every named
// row does: none is taken through a link at any step from the home, nor
// whole while it holds a download in progress; what in it proves is listed.
TEST(JunkScanner, BrowsersCachesProveAsNamedRows) {
  testenv::TempHome home;
  junkhome::blocks(home / ".config/google-chrome/Default/GPUCache/data_1", 2);
  junkhome::blocks(home / ".config/google-chrome/Default/Service Worker/CacheStorage/ab/1", 3);
  junkhome::blocks(home / "Documents/chromium/Default/Code Cache/js/index", 4);
  fs::create_directories(home / ".config");
  fs::create_directory_symlink(home / "Documents/chromium", home / ".config/chromium");
  junkhome::blocks(home / ".config/vivaldi/Default/Code Cache/js/index", 5);
  junkhome::blocks(home / ".config/vivaldi/Default/Code Cache/wasm/film.mkv.crdownload", 6);
  junkhome::blocks(home / "Library/Application Support/Google/Chrome/Default/GPUCache/data_1", 7);
  junkhome::blocks(home / "Work/Default/GPUCache/data_1", 8);
  fs::create_directories(home / "Library/Application Support/Vivaldi");
  fs::create_directory_symlink(home / "Work/Default", home / "Library/Application Support/Vivaldi/Default");
  const JunkScanner::BrowserData data = JunkScanner::browserData();
  std::set<std::string> caches, offline;
  for (const FileItem& it : data.caches) caches.insert(fs::path(it.url).lexically_relative(home.path()).string());
  for (const FileItem& it : data.offline) offline.insert(fs::path(it.url).lexically_relative(home.path()).string());
  EXPECT_EQ(caches,
            (std::set<std::string>{".config/google-chrome/Default/GPUCache", ".config/vivaldi/Default/Code Cache/js",
                                   "Library/Application Support/Google/Chrome/Default/GPUCache"}));
  EXPECT_EQ(offline, std::set<std::string>{".config/google-chrome/Default/Service Worker/CacheStorage"});
}

TEST(JunkScanner, LinkedStartFolderIsFollowedButLinkedItemsAreNot) {
  testenv::TempHome home;
  junkhome::blocks(home / "real-logs/app.log", 2);
  junkhome::blocks(home / "big/data", 8);
  fs::create_directories(home / "Library");
  fs::create_symlink(home / "real-logs", home / "Library/Logs");
  fs::create_symlink(home / "big", home / "real-logs/linked");
  auto cats = JunkScanner::scan();
  ASSERT_EQ(cats.size(), 1u);
  EXPECT_EQ(cats[0].name, "Logs");
  ASSERT_EQ(cats[0].items.size(), 1u);
  EXPECT_EQ(cats[0].items[0].url, home / "Library/Logs/app.log");
  EXPECT_EQ(cats[0].items[0].size, 2 * junkhome::kBlock);
}

TEST(JunkScanner, LinkWithItsOwnBlockIsListedAsTheLinkAndCleanedAsTheLink) {
  testenv::TempHome home;
  // A target path too long to live inside the link's inode: the link owns a block.
  const std::string target = home / ("big/" + std::string(120, 'x'));
  junkhome::blocks(target + "/data", 16);
  fs::create_directories(home / "Library/Logs");
  fs::create_symlink(target, home / "Library/Logs/linked");
  auto cats = JunkScanner::scan();
  ASSERT_LE(cats.size(), 1u);
  const int64_t linkSize = cats.empty() ? 0 : cats[0].items.at(0).size;
  EXPECT_LT(linkSize, 16 * junkhome::kBlock);  // never the target's size
  if (cats.empty()) return;                    // a file system that keeps the link in its inode
  auto result = FS::trash(cats[0].items);
  EXPECT_TRUE(result.failed.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Library/Logs/linked")));
  EXPECT_EQ(testenv::readFile(target + "/data").size(), size_t(16 * junkhome::kBlock));
}

// Vantoro's own caches (the file index and hash cache of the app and the
// agent, the QML cache Qt keeps for the app and the widget) are never offered,
// neither by the page's scan nor by the safe pick that Auto Clean and the agent
// clean without asking; another app's cache beside them still is.
TEST(JunkScanner, VantorosOwnCachesAreNeverJunk) {
  testenv::TempHome home;
  junkhome::blocks(HashCache::file(), 2);
  junkhome::blocks(FileIndex::cacheDir() + "/home.index", 3);
  junkhome::blocks(home / ".cache/Vantoro/qmlcache/WidgetWindow.qmlc", 1);
  junkhome::blocks(home / ".cache/org.vantoro.Vantoro.Widget/x", 1);
  junkhome::blocks(home / ".cache/vantoro-agent/x", 1);
  junkhome::blocks(home / "Library/Caches/Vantoro/hashes.plist", 1);
  junkhome::blocks(home / ".cache/othertool/x", 4);
  junkhome::blocks(home / ".cache/Vantoro2/x", 5);  // a name that only begins like ours

  const std::vector<JunkCategory> cats = JunkScanner::scan();
  std::vector<std::string> listed;
  for (const JunkCategory& c : cats)
    for (const FileItem& it : c.items) listed.push_back(it.url);
  std::vector<std::string> picked;
  for (const FileItem& it : SafeJunk::items(cats)) picked.push_back(it.url);
  const std::vector<std::string> others{home / ".cache/Vantoro2", home / ".cache/othertool"};  // largest first
  EXPECT_EQ(listed, others);
  EXPECT_EQ(picked, others);
}

TEST(CacheKind, ClassifiesByKeywordTables) {
  using K = JunkScanner::CacheKind;
  const std::vector<std::pair<std::string, K>> cases = {{"Google", K::browser},
                                                        {"GOOGLE", K::browser},
                                                        {"Firefox", K::browser},
                                                        {"com.apple.Safari", K::browser},
                                                        {"company.thebrowser.Browser", K::browser},
                                                        {"com.google.chrome.updater", K::browser},
                                                        {"Arc", K::browser},
                                                        {"Archive Utility", K::other},
                                                        {"com.example.app.ShipIt", K::updater},
                                                        {"SomethingUpdater", K::updater},
                                                        {"com.adobe.acc", K::creative},
                                                        {"com.apple.finalcut", K::creative},
                                                        {"com.spotify.client", K::media},
                                                        {"Spotify", K::media},
                                                        {"com.hnc.Discord", K::media},
                                                        {"com.microsoft.teams2", K::media},
                                                        {"com.apple.dt.xcode", K::developer},
                                                        {"npm", K::developer},
                                                        {"npm-cache", K::other},
                                                        {"pip", K::developer},
                                                        {"SiriTTS", K::other},
                                                        {"com.apple.Siri", K::system},
                                                        {"GeoServices", K::system},
                                                        {".DS_Store", K::other},
                                                        {"Vantoro", K::other}};
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(JunkScanner::cacheKind(name), kind) << name;
  }
}

TEST(DevKind, ClassifiesDeveloperCaches) {
  using K = JunkScanner::DevKind;
  const std::vector<std::tuple<std::string, K, std::optional<std::string>>> cases = {
      {"com.apple.dt.Xcode", K::xcode, "Xcode · com.apple.dt.Xcode"},
      {"Homebrew", K::packages, "Homebrew downloads"},
      {"org.swift.swiftpm.x", K::packages, "Swift Package Manager"},
      {"CocoaPods", K::packages, "CocoaPods"},
      {"npm", K::packages, "npm"},
      {"pipx", K::other, std::nullopt},
      {"electron", K::other, std::nullopt}};
  for (const auto& [name, kind, label] : cases) {
    auto [k, l] = JunkScanner::devKind(name);
    EXPECT_EQ(k, kind) << name;
    EXPECT_EQ(l, label) << name;
  }
}

TEST(DeveloperJunk, CacheWithALabelKeepsIt) {
  testenv::TempHome home;
  FileItem it;
  it.url = home / "Library/Caches/Google";
  it.size = 4096;
  it.selected = true;
  it.label = "mine";
  FileItem same = it;  // equal sizes keep their given order
  same.url = home / "Library/Caches/electron";
  same.label.reset();
  auto cats = JunkScanner::developerJunk(home.path(), {it, same}, Clock::now());
  ASSERT_EQ(cats.size(), 1u);
  ASSERT_EQ(cats[0].items.size(), 2u);
  EXPECT_EQ(cats[0].items[1].url, same.url);
  EXPECT_FALSE(cats[0].items[1].label.has_value());
  EXPECT_EQ(cats[0].name, "Other Developer Caches");
  EXPECT_EQ(cats[0].items[0].label, "mine");
  EXPECT_TRUE(cats[0].items[0].selected);
}

TEST(OldNodeModules, AgeLimitIsInclusive) {
  testenv::TempHome home;
  junkhome::blocks(home / "p/app/index.js", 1);
  junkhome::blocks(home / "p/app/node_modules/x/a.js", 2);
  const auto t = junkhome::utc(2024, 3, 1);
  junkhome::setTreeTime(home / "p/app", t);
  const auto limit = t + std::chrono::seconds(90 * 86'400);
  EXPECT_TRUE(JunkScanner::oldNodeModules(home.path(), limit - std::chrono::seconds(1), 90).empty());
  auto items = JunkScanner::oldNodeModules(home.path(), limit, 90);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].url, home / "p/app/node_modules");
  EXPECT_EQ(items[0].size, 2 * junkhome::kBlock);
  EXPECT_FALSE(items[0].selected);
  EXPECT_EQ(items[0].label, "app · untouched since Mar 2024");
}

TEST(OldNodeModules, GitignoreChangeMakesTheProjectRecent) {
  testenv::TempHome home;
  junkhome::blocks(home / "app/node_modules/x/a.js", 2);
  junkhome::blocks(home / "app/.gitignore", 1);
  junkhome::setTreeTime(home / "app", junkhome::utc(2023, 1, 1));
  fs::last_write_time(home / "app/.gitignore", fs::file_time_type::clock::now());
  EXPECT_TRUE(JunkScanner::oldNodeModules(home.path(), Clock::now(), 90).empty());
}

TEST(OldNodeModules, AnIndexAtHandFindsDeepProjectsWithItsTotals) {
  testenv::TempHome home;
  const std::string deep = "1/2/3/4/5/6/7/8/9/10/app";
  junkhome::blocks(home / (deep + "/index.js"), 1);
  junkhome::blocks(home / (deep + "/node_modules/x/a.js"), 3);
  junkhome::blocks(home / (deep + "/node_modules/x/node_modules/y/b.js"), 1);
  junkhome::blocks(home / "Library/p/node_modules/x/a.js", 2);
  junkhome::blocks(home / ".hidden/p/node_modules/x/a.js", 2);
  junkhome::setTreeTime(home.path(), junkhome::utc(2023, 1, 1));
  const auto now = Clock::now();
  EXPECT_TRUE(JunkScanner::oldNodeModules(home.path(), now, 90).empty());  // too deep to search

  FileIndex index(FileIndex::Options{.keepAfter = 0, .cacheDir = home / "index"});
  index.tree(home.path(), false, nullptr);
  ASSERT_TRUE(index.isKept(home.path(), false));
  auto items = JunkScanner::oldNodeModules(home.path(), now, 90, index);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].url, home / (deep + "/node_modules"));
  EXPECT_EQ(items[0].size, 4 * junkhome::kBlock);
  EXPECT_EQ(items[0].label, "app · untouched since Jan 2023");
}

TEST(FindNodeModules, DepthLibraryAndNesting) {
  testenv::TempDir root;
  auto make = [&](const std::string& rel) { fs::create_directories(root / rel); };
  make("a/b/c/d/e/f/g/h/node_modules");       // project 8 levels down: found
  make("1/2/3/4/5/6/7/8/9/10/node_modules");  // 10 levels down: not found
  make("Library/x/node_modules");             // the excluded folder
  make("Library Projects/x/node_modules");    // a name that only begins with Library
  make("p/node_modules/q/node_modules");      // nested: only the outer one
  make(".hidden/node_modules");
  auto found = JunkScanner::findNodeModules(root.path(), root / "Library/", 8);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{root / "Library Projects/x/node_modules",
                                             root / "a/b/c/d/e/f/g/h/node_modules", root / "p/node_modules"}));
}

// libplist nests recursively and parses (and copies) a shared object once
// per reference; a FIFO blocks whoever opens it. Such an Info.plist must leave the
// backup under its folder name, not crash or stall the scan.
TEST(IosBackups, HostileInfoPlistGivesTheFolderNameNotACrashOrAHang) {
  testenv::TempHome home;
  const std::string backups = home / "Library/Application Support/MobileSync/Backup/";
  using plistbytes::container;
  const uint32_t deep = 200'000, doubling = 40;
  std::vector<std::string> chain, shared;  // shared: each array names the next one twice
  for (uint32_t i = 0; i < deep; ++i) chain.push_back(i + 1 < deep ? container(0xA0, {i + 1}) : container(0xA0, {}));
  for (uint32_t i = 0; i < doubling; ++i)
    shared.push_back(i + 1 < doubling ? container(0xA0, {i + 1, i + 1}) : container(0xA0, {}));
  // A device name beside an array that names one data object of 1 MiB 3,000 times.
  std::string data(1, char(0x4F));
  data += char(0x12);
  plistbytes::be(data, 1 << 20, 4);
  data.append(1 << 20, 'x');
  const std::vector<std::string> copies = {container(0xD0, {1, 3, 2, 4}),
                                           "\x5B"
                                           "Device Name",
                                           "\x51"
                                           "x",
                                           "\x51"
                                           "k",
                                           container(0xA0, std::vector<uint32_t>(3000, 5)),
                                           data};
  std::string xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Device Name</key>"
      "<string>x</string><key>k</key>";
  for (int i = 0; i < 1'000'000; ++i) xml += "<array>";
  for (int i = 0; i < 1'000'000; ++i) xml += "</array>";
  xml += "</dict></plist>";
  const std::pair<std::string, std::string> cases[] = {{"xml-deep", xml},
                                                       {"binary-deep", plistbytes::bplist(chain)},
                                                       {"binary-shared", plistbytes::bplist(shared)},
                                                       {"binary-copies", plistbytes::bplist(copies)}};
  for (const auto& [name, bytes] : cases) {
    testenv::writeFile(backups + name + "/Info.plist", bytes);
    junkhome::blocks(backups + name + "/Manifest.db", 1);
  }
  fs::create_directories(backups + "fifo");
  ASSERT_EQ(mkfifo((backups + "fifo/Info.plist").c_str(), 0600), 0);
  junkhome::blocks(backups + "fifo/Manifest.db", 1);
  // A sound binary Info.plist of nested dictionaries sharing their key strings.
  plist_t info = plist_new_dict();
  plist_dict_set_item(info, "Device Name", plist_new_string("Ann's iPhone"));
  plist_t apps = plist_new_dict();
  for (const char* app : {"com.a", "com.b", "com.c"}) {
    plist_t one = plist_new_dict();
    plist_dict_set_item(one, "PlaceholderIcon", plist_new_data("x", 1));
    plist_dict_set_item(one, "iTunesMetadata", plist_new_dict());
    plist_dict_set_item(apps, app, one);
  }
  plist_dict_set_item(info, "Applications", apps);
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(info, &bin, &len);
  testenv::writeFile(backups + "sound/Info.plist", std::string(bin, len));
  free(bin);
  plist_free(info);
  junkhome::blocks(backups + "sound/Manifest.db", 1);

  std::map<std::string, std::string> labels;
  for (const FileItem& it : JunkScanner::iosBackups()) labels[fs::path(it.url).filename()] = *it.label;
  EXPECT_EQ(labels, (std::map<std::string, std::string>{{"binary-copies", "binary-copies"},
                                                        {"binary-deep", "binary-deep"},
                                                        {"binary-shared", "binary-shared"},
                                                        {"fifo", "fifo"},
                                                        {"sound", "Ann's iPhone"},
                                                        {"xml-deep", "xml-deep"}}));
}

TEST(CloudJunk, ExpandMatchesPrefixesCaseSensitively) {
  testenv::TempHome home;
  fs::create_directories(home / "Dropbox/.dropbox.cache");
  fs::create_directories(home / "Dropbox (Personal)/.dropbox.cache");
  fs::create_directories(home / "dropbox-lower/.dropbox.cache");
  fs::create_directories(home / "DropboxNoCache");
  auto found = JunkScanner::expand("Dropbox*/.dropbox.cache");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{home / "Dropbox (Personal)/.dropbox.cache", home / "Dropbox/.dropbox.cache"}));
}

}  // namespace
