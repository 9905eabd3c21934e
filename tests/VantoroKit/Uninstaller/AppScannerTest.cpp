// The installed applications of two Applications folders, and the files one
// application keeps in the Library and in its Linux places.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Uninstaller/AppScanner.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

namespace fs = std::filesystem;
using appfixture::Format;

std::vector<std::string> names(const std::vector<AppEntry>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.name);
  return out;
}

TEST(AppScanner, FindsBundlesUpToTwoFoldersDownButNotInPackagesOrLinks) {
  testenv::TempDir root, outside;
  appfixture::bundle(root / "Zero.app", "org.example.zero");
  appfixture::bundle(root / "Utilities/One.app", "org.example.one", std::nullopt, Format::binary);
  appfixture::bundle(root / "A/B/Two.app", "org.example.two");
  appfixture::bundle(root / "A/B/C/Three.app", "org.example.three");      // too deep
  appfixture::bundle(root / "Kit.bundle/Inside.app", "org.example.kit");  // in a package
  appfixture::bundle(root / ".hidden/Hidden.app", "org.example.hidden");  // hidden folders are entered
  appfixture::bundle(outside / "Linked.app", "org.example.linked");
  fs::create_symlink(outside.path(), root / "link");  // never entered
  testenv::writeFile(root / "File.app", "a file named like a bundle");

  std::vector<std::string> found;
  for (const auto& p : AppScanner::find(root.path(), 2)) found.push_back(p.substr(root.path().size() + 1));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".hidden/Hidden.app", "A/B/Two.app", "File.app", "Utilities/One.app",
                                             "Zero.app"}));

  // Only bundles that open and declare an identifier become entries.
  auto apps = AppScanner::apps({root.path()});
  EXPECT_EQ(names(apps), (std::vector<std::string>{"Hidden", "One", "Two", "Zero"}));
  EXPECT_TRUE(AppScanner::apps({root / "missing"}).empty());
}

TEST(AppScanner, EntriesCarryNameIdentifierSizeAndAFreshId) {
  testenv::TempDir root;
  appfixture::bundle(root / "notes.app", "org.example.Notes", "Notes Pro", Format::binary, 100000);
  appfixture::bundle(root / "Plain.app", "org.example.plain");
  appfixture::bundle(root / "Empty.app", "org.example.empty", "");  // an empty name counts
  appfixture::bundle(root / "NoId.app", "");
  appfixture::bundle(root / "Apple.app", "com.apple.Safari");
  appfixture::bundle(root / "Capital.app", "Com.Apple.Other");  // the test is case-sensitive

  auto apps = AppScanner::apps({root.path()});
  ASSERT_EQ(names(apps), (std::vector<std::string>{"", "Capital", "Notes Pro", "Plain"}));
  const AppEntry& notes = apps[2];
  EXPECT_EQ(notes.bundleID, "org.example.Notes");  // case kept
  EXPECT_EQ(notes.url, root / "notes.app");
  EXPECT_EQ(notes.icon, notes.url);
  EXPECT_EQ(notes.size, FS::size(notes.url));
  EXPECT_GE(notes.size, 100000);

  auto again = AppScanner::apps({root.path()});
  EXPECT_NE(again[2].id, notes.id);
  EXPECT_NE(again[2], notes);
  AppEntry copy = notes;
  EXPECT_EQ(copy, notes);
  EXPECT_EQ(std::hash<AppEntry>{}(copy), std::hash<AppEntry>{}(notes));
}

TEST(AppScanner, SortsByNameIgnoringCaseAndKeepsBothRootsCopies) {
  testenv::TempDir system, user;
  appfixture::bundle(system / "c.app", "org.example.cherry", "cherry");
  appfixture::bundle(system / "b.app", "org.example.banana", "Banana");
  appfixture::bundle(system / "Same.app", "org.example.same");
  appfixture::bundle(user / "a.app", "org.example.apple", "apple");
  appfixture::bundle(user / "Same.app", "org.example.same");

  auto apps = AppScanner::apps({system.path(), user.path()});
  EXPECT_EQ(names(apps), (std::vector<std::string>{"apple", "Banana", "cherry", "Same", "Same"}));
  // The same app in both roots: two entries, the system-wide one first.
  EXPECT_EQ(apps[3].url, system / "Same.app");
  EXPECT_EQ(apps[4].url, user / "Same.app");
  EXPECT_EQ(apps[3].bundleID, apps[4].bundleID);
  EXPECT_NE(apps[3].id, apps[4].id);
}

TEST(AppScanner, DefaultRootsAreTheSystemAndTheHomeApplications) {
  testenv::TempHome home;
  EXPECT_EQ(AppScanner::defaultRoots(), (std::vector<std::string>{"/Applications", home / "Applications"}));
  const auto folders = AppScanner::defaultFolders();
  ASSERT_EQ(folders.size(), 15u);
  EXPECT_EQ(folders[0], home / "Library/Application Support");
  EXPECT_EQ(folders[10], home / "Library/LaunchAgents");
  EXPECT_EQ(std::vector<std::string>(folders.begin() + 11, folders.end()),
            (std::vector<std::string>{home / ".config", home / ".local/share", home / ".cache", home / ".var/app"}));
}

TEST(AppScanner, FitsAnIdentifier) {
  const std::string x = "org.example.notes";
  const std::pair<const char*, bool> cases[] = {
      {"org.example.notes", true},
      {"org.example.notes.savedstate", true},
      {"org.example.notes-backup", true},
      {"org.example.notes_cache", true},
      {"group.org.example.notes", true},
      {"abcde12345.org.example.notes", true},
      {"abcde12345.org.example.notes.shared", true},
      {"org.example.notesapp", false},
      {"org.example.not", false},
      {"abcde12345.org.example.notesapp", false},
      {"a.b.org.example.notes", false},        // only the part after the first "." counts
      {"org.example.notes.\xCC\x81x", false},  // a mark joined to the "." makes it no separator
      {"", false},
  };
  for (const auto& [s, fit] : cases) EXPECT_EQ(AppScanner::fits(s, x), fit) << s;
}

// The Library of one home, with the Linux places beside it.
class AppFiles : public ::testing::Test {
 protected:
  AppEntry app(const std::string& id, const std::string& name) {
    AppEntry e;
    e.bundleID = id;
    e.name = name;
    return e;
  }
  std::string lib(const std::string& rel) { return home_ / ("Library/" + rel); }
  // Path (below the home) -> ticked, for the rows found.
  std::map<std::string, bool> rows(const AppEntry& a, const std::set<std::string>& others = {}) {
    std::map<std::string, bool> out;
    for (const FileItem& f : AppScanner::leftovers(a, others)) {
      EXPECT_TRUE(out.emplace(f.url.substr(home_.path().size() + 1), f.selected).second) << f.url;
    }
    return out;
  }
  testenv::TempHome home_;
};

TEST_F(AppFiles, IdentifierTicksNameListsUnticked) {
  appfixture::file(lib("Preferences/org.example.notes.plist"));
  appfixture::folder(lib("Containers/org.example.notes"));
  appfixture::folder(lib("Group Containers/abcde12345.org.example.notes"));
  appfixture::folder(lib("Caches/org.example.notes"));
  appfixture::folder(lib("Application Support/Notes Pro"));
  appfixture::file(lib("Preferences/notes pro.plist"));
  appfixture::folder(lib("Caches/org.example.notesapp"));
  appfixture::file(lib("Saved Application State/ORG.Example.Notes.PLIST"));
  appfixture::folder(lib("Caches/Notes Pro Helper"));      // the name only begins the entry
  appfixture::folder(lib("Logs/Deep/org.example.notes"));  // below a folder: never looked at
  // The Linux places, by the same rules.
  appfixture::folder(home_ / ".config/org.example.notes");
  appfixture::folder(home_ / ".local/share/notes pro");
  appfixture::folder(home_ / ".cache/org.example.notes");
  appfixture::folder(home_ / ".var/app/org.example.notes");
  appfixture::folder(home_ / ".cache/org.example.notesapp");

  EXPECT_EQ(rows(app("org.example.notes", "Notes Pro")),
            (std::map<std::string, bool>{
                {"Library/Preferences/org.example.notes.plist", true},
                {"Library/Containers/org.example.notes", true},
                {"Library/Group Containers/abcde12345.org.example.notes", true},
                {"Library/Caches/org.example.notes", true},
                {"Library/Saved Application State/ORG.Example.Notes.PLIST", true},
                {"Library/Application Support/Notes Pro", false},
                {"Library/Preferences/notes pro.plist", false},
                {".config/org.example.notes", true},
                {".local/share/notes pro", false},
                {".cache/org.example.notes", true},
                {".var/app/org.example.notes", true},
            }));
  // The identifier's letter case never matters either.
  EXPECT_EQ(rows(app("ORG.EXAMPLE.NOTES", "x")).size(), 8u);
}

TEST_F(AppFiles, ALongerIdentifierOfAnotherAppTakesTheEntryAway) {
  appfixture::file(lib("Preferences/org.example.notes.sync.plist"));
  appfixture::file(lib("Preferences/org.example.notes.plist"));
  const std::set<std::string> others = {"Org.Example.Notes.Sync", "org.example"};  // any case

  // Not ticked for the shorter identifier, and not listed unless the name matches.
  EXPECT_EQ(rows(app("org.example.notes", "Notes"), others),
            (std::map<std::string, bool>{{"Library/Preferences/org.example.notes.plist", true}}));
  EXPECT_EQ(rows(app("org.example.notes", "org.example.notes.sync"), others),
            (std::map<std::string, bool>{{"Library/Preferences/org.example.notes.plist", true},
                                         {"Library/Preferences/org.example.notes.sync.plist", false}}));
  // For the longer one itself, the shorter identifier is never considered.
  EXPECT_EQ(rows(app("org.example.notes.sync", "Sync"), {"org.example.notes"}),
            (std::map<std::string, bool>{{"Library/Preferences/org.example.notes.sync.plist", true}}));
}

TEST_F(AppFiles, ShortNamesMatchByIdentifierOnly) {
  appfixture::folder(lib("Application Support/Pad"));
  appfixture::file(lib("Preferences/org.example.pad.plist"));
  EXPECT_EQ(rows(app("org.example.pad", "Pad")),
            (std::map<std::string, bool>{{"Library/Preferences/org.example.pad.plist", true}}));
}

// An empty identifier would fit every hidden entry and every name beginning
// "-" or "_": it ticks nothing, and the name still lists its entries.
TEST_F(AppFiles, EmptyIdentifierTicksNothing) {
  appfixture::file(lib("Preferences/.GlobalPreferences.plist"));
  appfixture::folder(lib("Caches/-tmp"));
  appfixture::folder(lib("Caches/_cache"));
  appfixture::folder(lib("Application Support/Writer"));
  EXPECT_EQ(rows(app("", "Writer")), (std::map<std::string, bool>{{"Library/Application Support/Writer", false}}));
}

TEST_F(AppFiles, SortedBySizeWithADanglingLinkAtZero) {
  appfixture::folder(lib("Caches/org.example.notes"), 300000);
  appfixture::file(lib("Preferences/org.example.notes.plist"), 5000);
  appfixture::folder(lib("Application Support/org.example.notes"), 60000);
  fs::create_directories(lib("LaunchAgents"));
  fs::create_symlink(home_ / "gone", lib("LaunchAgents/org.example.notes.agent.plist"));

  auto found = AppScanner::leftovers(app("org.example.notes", "Notes"), {});
  ASSERT_EQ(found.size(), 4u);
  std::vector<std::string> order;
  for (const auto& f : found) order.push_back(fs::path(f.url).parent_path().filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"Caches", "Application Support", "Preferences", "LaunchAgents"}));
  EXPECT_EQ(found[0].size, FS::size(found[0].url));
  EXPECT_GE(found[0].size, 300000);
  EXPECT_EQ(found[3].size, 0);
  EXPECT_TRUE(found[3].selected);
  EXPECT_FALSE(found[3].label.has_value());
}

TEST_F(AppFiles, NothingToFindIsAnEmptyList) {
  fs::create_directories(lib("Caches"));  // empty; HTTPStorages and the rest missing
  appfixture::folder(lib("Caches/org.other.app"));
  EXPECT_TRUE(AppScanner::leftovers(app("org.example.notes", "Notes"), {}).empty());
}

}  // namespace
