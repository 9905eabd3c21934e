// The Leftovers and Old Installers models with their real finders in a
// private home: a scan, ticks, a removal into the Trash as one history
// session of the tool's source, the rescan and the result line, and the
// Cleaning History putting the items back.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <atomic>
#include <filesystem>

#include "Platform/Services/NotificationCenter.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/History/HistoryModel.h"
#include "VantoroKit/Leftovers/LeftoversModel.h"
#include "VantoroKit/OldInstallers/OldInstallersModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

namespace fs = std::filesystem;

std::string sizeText(int64_t bytes) {
  return ByteCountFormatter::string(bytes, ByteCountFormatter::Style::file, false);
}

void scan(FinderModel& m) {
  m.scan();
  ASSERT_TRUE(m.scanning());
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
}

// Counts "vantoroDidClean" while it lives.
struct CleanCounter {
  std::atomic<int> posts{0};
  NotificationCenter::Token token = NotificationCenter::observe(kVantoroDidClean, [this] { ++posts; });
  ~CleanCounter() { NotificationCenter::remove(token); }
};

// Removes the ticked items and waits for the result line; the history's sessions then.
std::vector<History::Session> trashAndWait(FinderModel& m, int expectedPosts = 2) {
  CleanCounter clean;
  m.trashSelected();
  EXPECT_TRUE(testenv::waitUntil([&] { return m.hasStatus() && !m.scanning(); }));
  EXPECT_EQ(clean.posts, expectedPosts);  // the move's, then the model's after the rescan
  History::shared().flush();
  return History::shared().sessions();
}

// The Cleaning History puts a whole session back.
void restore(const History::Session& session, const std::vector<std::string>& paths) {
  HistoryServices noHelper{[] { return false; },
                           [](const std::vector<HistoryEntry>&) { return std::optional<std::set<Uuid>>(); }};
  HistoryModel page(History::shared(), noHelper);
  ASSERT_TRUE(testenv::waitUntil([&] { return !page.empty(); }));
  page.restoreSession(QString::fromStdString(session.id.string()));
  ASSERT_TRUE(testenv::waitUntil(
      [&] { return std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return fs::exists(p); }); },
      20000));
}

TEST(LeftoversModel, RemovesTickedEntriesIntoOneSessionAndRescans) {
  testenv::TempHome home;
  History& history = History::shared();  // first use: over this home
  appfixture::bundle(home / "Applications/Editor.app", "org.example.editor");
  const std::string prefs = home / "Library/Preferences/org.example.gone.plist";
  const std::string caches = home / "Library/Caches/org.example.gone";
  const std::string config = home / ".config/org.example.gone";
  const std::string kept = home / "Library/Logs/org.example.gone";
  appfixture::file(prefs, 3000);
  appfixture::folder(caches, 20000);
  appfixture::folder(config, 1000);
  appfixture::folder(kept, 1000);
  appfixture::file(home / "Library/Preferences/org.example.editor.plist");

  LeftoversModel m;
  EXPECT_FALSE(m.scanned());
  scan(m);
  EXPECT_TRUE(m.scanned());
  ASSERT_EQ(m.groups().size(), 1u);
  EXPECT_EQ(m.groups()[0].id, "org.example.gone");
  EXPECT_EQ(m.count(), 4);
  EXPECT_EQ(m.selectedCount(), 0);
  EXPECT_EQ(m.total(), 0);

  m.setAllSelected(true);
  QAbstractItemModelTester check(m.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  const LeftoversModel::Shown& group = m.rows()->all()[0];
  const FileItem& keptItem = group.files[2];  // Caches, Preferences, Logs, then ~/.config
  ASSERT_EQ(keptItem.url, kept);
  // Unticking one row announces that row alone.
  testenv::Signals seen(m.rows());
  m.rows()->setData(m.rows()->index(1 + 2), false, m.rows()->roleNames().key("selected"));
  EXPECT_EQ(seen.changed, (std::vector<std::pair<int, int>>{{3, 3}}));
  int64_t ticked = 0;
  for (const FileItem& item : group.files)
    if (item.selected) ticked += item.size;
  EXPECT_EQ(m.total(), ticked);
  EXPECT_EQ(m.selectedCount(), 3);

  const auto sessions = trashAndWait(m);
  EXPECT_EQ(m.status().toStdString(), "Moved " + sizeText(ticked) + " to the Trash");
  for (const std::string& p : {prefs, caches, config}) EXPECT_FALSE(fs::exists(p)) << p;
  // The rescan lists what stayed, unticked: the moved rows went, nothing was listed anew.
  EXPECT_EQ(seen.resets, 0);
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{4, 4}, {2, 2}, {1, 1}}));
  ASSERT_EQ(m.groups().size(), 1u);
  ASSERT_EQ(m.groups()[0].items.size(), 1u);
  EXPECT_EQ(m.groups()[0].items[0].url, kept);
  EXPECT_EQ(m.total(), 0);

  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].source, "Leftovers");
  std::set<std::string> originals;
  for (const HistoryEntry& e : sessions[0].items) originals.insert(e.original);
  EXPECT_EQ(originals, (std::set<std::string>{prefs, caches, config}));

  restore(sessions[0], {prefs, caches, config});
  EXPECT_EQ(testenv::readFile(prefs), std::string(3000, 'x'));
  // A new scan drops the status and unticks everything again.
  m.setAllSelected(true);
  scan(m);
  EXPECT_FALSE(m.hasStatus());
  EXPECT_EQ(m.count(), 4);
  EXPECT_EQ(m.selectedCount(), 0);
  (void)history;
}

// A second confirm while the move runs starts no second move of the same items.
TEST(LeftoversModel, OneRemovalAtATime) {
  testenv::TempHome home;
  appfixture::folder(home / "Library/Caches/org.example.gone", 20000);
  appfixture::file(home / "Library/Preferences/org.example.gone.plist", 3000);
  LeftoversModel m;
  scan(m);
  m.setAllSelected(true);
  const int64_t ticked = m.total();
  ASSERT_GT(ticked, 0);

  CleanCounter clean;
  m.trashSelected();
  EXPECT_TRUE(m.working());
  m.trashSelected();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.working(); }));
  EXPECT_EQ(m.status().toStdString(), "Moved " + sizeText(ticked) + " to the Trash");
  EXPECT_EQ(clean.posts, 2);  // one move's post, then the model's after the rescan
  EXPECT_FALSE(fs::exists(home / "Library/Caches/org.example.gone"));
}

TEST(LeftoversModel, ScanWhileScanningDoesNothing) {
  testenv::TempHome home;
  std::atomic<int> runs{0};
  std::atomic<bool> hold{true};
  LeftoversModel m(
      [&] {
        ++runs;
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::vector<LeftoverGroup>{};
      },
      nullptr);
  m.scan();
  m.scan();
  hold = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(m.scanned());
}

TEST(OldInstallersModel, RemovesTickedInstallersAndRescans) {
  testenv::TempHome home;
  History::shared();  // first use: over this home
  appfixture::bundle(home / "Applications/Skyrider.app", "org.example.skyrider");
  appfixture::bundle(home / "Applications/Utilities/Sound Mixer.app", "org.example.mixer");
  const std::string dmg = home / "Downloads/Skyrider 128.0.dmg";
  const std::string pkg = home / "Desktop/SoundMixer.pkg";
  const std::string other = home / "Downloads/Skyrider-old.dmg";
  appfixture::file(dmg, 30000);
  appfixture::folder(pkg, 50000);
  appfixture::file(other, 1000);
  appfixture::file(home / "Downloads/Other.dmg", 1000);

  OldInstallersModel m;
  scan(m);
  ASSERT_EQ(m.items().size(), 3u);
  EXPECT_EQ(m.items()[0].url, pkg);  // largest first
  EXPECT_EQ(m.items()[0].label, "SoundMixer.pkg \xC2\xB7 Sound Mixer is installed");
  int64_t all = 0;
  for (const FileItem& item : m.items()) {
    EXPECT_TRUE(item.selected);
    all += item.size;
  }
  EXPECT_EQ(m.total(), all);

  auto* list = qobject_cast<FileItemList*>(m.itemsObject());
  list->setSelected(m.items()[2].id, false);  // the smallest stays
  const int64_t ticked = m.items()[0].size + m.items()[1].size;
  EXPECT_EQ(m.total(), ticked);

  const auto sessions = trashAndWait(m);
  EXPECT_EQ(m.status().toStdString(), "Moved " + sizeText(ticked) + " to the Trash");
  EXPECT_FALSE(fs::exists(dmg));
  EXPECT_FALSE(fs::exists(pkg));
  ASSERT_EQ(m.items().size(), 1u);
  EXPECT_EQ(m.items()[0].url, other);
  EXPECT_TRUE(m.items()[0].selected);  // ticked again by the rescan

  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].source, "Old Installers");
  EXPECT_EQ(sessions[0].items.size(), 2u);
  restore(sessions[0], {dmg, pkg});
  scan(m);
  EXPECT_EQ(m.items().size(), 3u);
}

TEST(OldInstallersModel, ASecondConfirmDuringARemovalMovesNothing) {
  testenv::TempHome home;
  History::shared();
  appfixture::bundle(home / "Applications/Skyrider.app", "org.example.skyrider");
  appfixture::file(home / "Downloads/Skyrider.dmg", 30000);
  OldInstallersModel m;
  scan(m);
  ASSERT_EQ(m.items().size(), 1u);
  const int64_t size = m.items()[0].size;
  // One removal at a time: the second confirm comes while the first runs.
  CleanCounter clean;
  m.trashSelected();
  m.trashSelected();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.working(); }));
  EXPECT_EQ(m.status().toStdString(), "Moved " + sizeText(size) + " to the Trash");
  EXPECT_EQ(clean.posts, 2);
  EXPECT_TRUE(m.items().empty());
  History::shared().flush();
  size_t moved = 0;
  for (const auto& s : History::shared().sessions()) moved += s.items.size();
  EXPECT_EQ(moved, 1u);
}

}  // namespace
