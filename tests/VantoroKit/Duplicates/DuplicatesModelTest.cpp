// The Duplicates model over real files in a private home: the real finder,
// the real Trash and the real settings file.
#include "VantoroKit/Duplicates/DuplicatesModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Platform/Services/Settings.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"
#include "tests/VantoroKit/Duplicates/DupFixture.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/WorkFirst.h"

namespace fs = std::filesystem;
using dupfixture::content;
using dupfixture::paths;
using testenv::writeFile;

namespace {

// Sets of 2, 3 and 4 copies in "dups", made a second apart so "oldest" is a's copy.
std::string buildSets(const testenv::TempHome& home) {
  const std::string r = home / "dups";
  for (int n = 2; n <= 4; ++n) {
    for (int i = 0; i < n; ++i) {
      writeFile(r + "/" + char('a' + i) + "/set" + std::to_string(n), content(2'000'000 + n, uint32_t(n)));
    }
  }
  return r;
}

// A finished scan of `root`.
void scanned(DuplicatesModel& m, const std::string& root) {
  m.setRoot(QString::fromStdString(root));
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
}

const DupGroup* groupOf(const DuplicatesModel& m, size_t files) {
  for (const auto& g : m.groups())
    if (g.files.size() == files) return &g;
  return nullptr;
}

QString qs(const Uuid& id) { return QString::fromStdString(id.string()); }

// Counts the emissions of one signal.
struct Count {
  int n = 0;
  template <class Signal>
  Count(DuplicatesModel* m, Signal signal) {
    QObject::connect(m, signal, [this] { ++n; });
  }
  int count() const { return n; }
};

}  // namespace

TEST(DuplicatesModel, KeepPolicyIsReadOnceAndWrittenOnEveryChange) {
  testenv::TempHome home;
  testenv::app();
  EXPECT_EQ(DuplicatesModel().keep(), DupKeep::oldest);
  Settings::standard().set(DuplicatesModel::kKeepKey, "bogus");
  EXPECT_EQ(DuplicatesModel().keep(), DupKeep::oldest);
  Settings::standard().set(DuplicatesModel::kKeepKey, "shortestPath");
  DuplicatesModel m;
  EXPECT_EQ(m.keep(), DupKeep::shortestPath);
  EXPECT_EQ(m.rootPath(), home.path());
  EXPECT_EQ(m.minMB(), 1.0);
  Settings::standard().set(DuplicatesModel::kKeepKey, "newest");
  EXPECT_EQ(m.keep(), DupKeep::shortestPath);  // read once, at creation
  m.setKeepText("preferred");
  EXPECT_EQ(Settings::standard().getString(DuplicatesModel::kKeepKey), "preferred");
  Settings::standard().set(DuplicatesModel::kKeepKey, "newest");
  m.setKeep(DupKeep::preferred);  // unchanged, still written
  EXPECT_EQ(Settings::standard().getString(DuplicatesModel::kKeepKey), "preferred");
}

TEST(DuplicatesModel, ScanRefusesWhileBusyAndReportsWhatItFound) {
  testenv::TempHome home;
  testenv::app();
  const std::string r = home / "sizes";
  // "100 KB+" is 104,857 bytes: the 104,856-byte pair is below it.
  for (const char* d : {"/a", "/b"}) {
    writeFile(r + d + "/at", content(104'857, 1));
    writeFile(r + d + "/below", content(104'856, 2));
  }
  DuplicatesModel m;
  m.setRoot(QString::fromStdString(r));
  m.setMinMB(0.1);
  {
    // The scan's work ends before scan() returns: what it found still comes
    // through the event loop, and the scan runs until it has come.
    testenv::WorkFirst first;
    m.scan();
  }
  EXPECT_TRUE(m.scanning());
  Count scanning(&m, &DuplicatesModel::scanningChanged);
  m.scan();    // a second scan while one runs: nothing
  m.remove();  // no removal during a scan
  EXPECT_FALSE(m.working());
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  EXPECT_EQ(scanning.count(), 1);
  ASSERT_EQ(m.groups().size(), 1u);
  EXPECT_EQ(m.groups()[0].size, 104'857);
  EXPECT_FALSE(m.hasStatus());
  EXPECT_EQ(m.rows()->count(), 1 + 2);  // a header and two copies

  m.setMinMB(1);
  scanned(m, r);
  EXPECT_TRUE(m.groups().empty());
  EXPECT_EQ(m.status(), "No duplicates");
}

// Ticks: the policy resets them, "Select All" leaves first copies alone, and
// a fully ticked set counts for nothing.
TEST(DuplicatesModel, TicksTotalsAndPolicyChanges) {
  testenv::TempHome home;
  testenv::app();
  DuplicatesModel m;
  scanned(m, buildSets(home));
  ASSERT_EQ(m.groups().size(), 3u);
  EXPECT_EQ(m.extraCount(), 6);
  EXPECT_EQ(m.extraSelected(), 6);
  EXPECT_EQ(m.total(), 2'000'004 * 3 + 2'000'003 * 2 + 2'000'002);

  const DupGroup three = *groupOf(m, 3);
  const QString g = qs(three.id);
  Count picks(&m, &DuplicatesModel::picksChanged);
  Count structure(&m, &DuplicatesModel::groupsChanged);
  m.pick(g, qs(three.files[0].id), true);  // every copy of the set ticked
  EXPECT_TRUE(m.isPicked(g, qs(three.files[0].id)));
  EXPECT_EQ(m.total(), 2'000'004 * 3 + 2'000'002);
  m.pick(g, qs(three.files[1].id), false);
  EXPECT_EQ(m.total(), 2'000'004 * 3 + 2'000'003 * 2 + 2'000'002);
  EXPECT_EQ(picks.count(), 2);
  EXPECT_EQ(structure.count(), 0);  // ticks alone rebuild no rows

  m.setExtraSelected(false);
  EXPECT_EQ(m.extraSelected(), 0);
  EXPECT_TRUE(m.isPicked(g, qs(three.files[0].id)));  // the user's tick on a first copy stays
  EXPECT_EQ(m.total(), 2'000'003);                    // only the three-set's first copy is ticked
  m.setExtraSelected(true);
  EXPECT_EQ(m.extraSelected(), 6);
  EXPECT_EQ(m.total(), 2'000'004 * 3 + 2'000'002);  // the fully ticked three-set counts nothing
  m.setKeep(DupKeep::newest);
  for (const auto& set : m.groups()) {
    EXPECT_FALSE(set.files[0].selected);
    for (size_t i = 1; i < set.files.size(); ++i) EXPECT_TRUE(set.files[i].selected);
  }
  EXPECT_EQ(m.total(), 2'000'004 * 3 + 2'000'003 * 2 + 2'000'002);
}

// Ticked copies go to the Trash; a copy that cannot be moved stays ticked in
// its set; a set whose kept copy changed since the scan is left whole.
TEST(DuplicatesModel, RemoveMovesTickedCopiesAndLeavesTheRest) {
  testenv::TempHome home;
  testenv::app();
  DuplicatesModel m;
  scanned(m, buildSets(home));
  ASSERT_EQ(m.groups().size(), 3u);
  const DupGroup two = *groupOf(m, 2), three = *groupOf(m, 3), four = *groupOf(m, 4);
  // One ticked copy of the three-set vanished meanwhile: its move fails.
  fs::remove(three.files[2].url);
  // The kept copy of the four-set was rewritten: its copies may now be the only ones.
  ASSERT_TRUE(testenv::waitPastChangeTimeOf(four.files[0].url));
  writeFile(four.files[0].url, content(2'000'004, 99));

  m.remove();
  EXPECT_TRUE(m.working());
  m.remove();  // a second removal while one runs: nothing
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.working(); }));
  // Moved: the two-set's copy and one of the three-set's; the failed move and
  // the four-set's three ticked copies stay, and the line counts only what was freed.
  EXPECT_EQ(m.status(), "Moved 4 MB to the Trash");
  EXPECT_FALSE(fs::exists(two.files[1].url));
  EXPECT_TRUE(fs::exists(two.files[0].url));
  EXPECT_FALSE(fs::exists(three.files[1].url));
  for (const auto& f : four.files) EXPECT_TRUE(fs::exists(f.url)) << f.url;

  ASSERT_EQ(m.groups().size(), 2u);
  const DupGroup* left3 = nullptr;
  for (const auto& g : m.groups())
    if (g.id == three.id) left3 = &g;
  ASSERT_TRUE(left3);
  EXPECT_EQ(paths(*left3), (std::vector<std::string>{three.files[0].url, three.files[2].url}));
  EXPECT_FALSE(left3->files[0].selected);
  EXPECT_TRUE(left3->files[1].selected);
  const DupGroup* left4 = groupOf(m, 4);
  ASSERT_TRUE(left4);
  EXPECT_EQ(*left4, four);
}

TEST(DuplicatesModel, PruneDropsMissingFilesAndSmallSets) {
  testenv::TempHome home;
  testenv::app();
  DuplicatesModel m;
  scanned(m, buildSets(home));
  Count structure(&m, &DuplicatesModel::groupsChanged);
  m.prune({home / "nothing"});
  EXPECT_EQ(structure.count(), 0);
  const DupGroup two = *groupOf(m, 2), three = *groupOf(m, 3);
  m.prune({two.files[1].url, three.files[0].url});
  EXPECT_EQ(structure.count(), 1);
  ASSERT_EQ(m.groups().size(), 2u);
  EXPECT_EQ(groupOf(m, 2)->id, three.id);  // lost its kept copy: both left ticked
  EXPECT_TRUE(groupOf(m, 2)->files[0].selected && groupOf(m, 2)->files[1].selected);
  EXPECT_TRUE(DupScanner::removable({*groupOf(m, 2)}).empty());
}
