// The disk map model over real folders in a private home: scanning, the
// collector's rules, moves to the real Trash with the cleaning history, and
// pruning what vanished.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <filesystem>

#include "Platform/Files/Trash.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/DiskMap/DiskLevel.h"
#include "VantoroKit/DiskMap/DiskMapModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/DiskMap/TreeFiles.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/WorkFirst.h"

namespace fs = std::filesystem;

namespace {

using namespace disktest;

void scan(DiskMapModel& m, const std::string& folder) {
  m.setFolder(QString::fromStdString(folder));
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  ASSERT_TRUE(m.root());
}

template <typename T>
T await(QFuture<T> f) {
  EXPECT_TRUE(testenv::waitUntil([&] { return f.isFinished(); }));
  if constexpr (!std::is_void_v<T>) return f.result();
}

// A private home with a folder "data": A (550 KB: x/big.bin, y.bin) and B (400 KB).
class DiskMapModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::app();
    data(dir + "/A/x/big.bin", 300'000);
    data(dir + "/A/y.bin", 250'000);
    data(dir + "/B/z.bin", 400'000);
  }
  // A rescan reads the index the model let go back from its cache file in the
  // home, and a check of it on a thread of its own may yet rewrite that file:
  // it ends before the home goes.
  void TearDown() override { FileIndex::shared().waitForChecks(); }
  std::string trashed(const std::string& name) { return Trash::homeTrash() + "/files/" + name; }

  testenv::TempHome home;
  const std::string dir = home / "data";
};

}  // namespace

TEST_F(DiskMapModelTest, ScanShowsTheRootEmptiesTheCollectorAndRunsOnce) {
  DiskMapModel m;
  EXPECT_EQ(m.folderPath(), home.path());
  EXPECT_FALSE(m.hasRoot());
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  EXPECT_EQ(m.focus(), m.root());
  EXPECT_EQ(m.root()->url(), dir);
  EXPECT_EQ(names(m.root()), (std::vector<std::string>{"A", "B"}));
  EXPECT_GT(m.stats().total, 0);
  EXPECT_EQ(m.stats().available, m.stats().free);
  auto* level = static_cast<DiskLevel*>(m.level());
  EXPECT_EQ(level->count(), 2);

  m.collect(child(m.root(), "B"));
  ASSERT_EQ(m.collected().size(), 1u);
  {
    testenv::WorkFirst first;  // the tree is built before scan() returns
    m.scan();
  }
  // Nothing published while a scan runs, and a second scan does not start.
  EXPECT_TRUE(m.scanning());
  EXPECT_FALSE(m.root());
  EXPECT_FALSE(m.focus());
  EXPECT_TRUE(m.collected().empty());
  EXPECT_EQ(m.scanned(), 0);
  EXPECT_EQ(level->count(), 0);
  int started = 0;
  QObject::connect(&m, &DiskMapModel::rootChanged, [&] { ++started; });
  m.setFolder(QString::fromStdString(home / "elsewhere"));
  m.scan();
  EXPECT_EQ(started, 0);
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  // The folder as it was when the scan started.
  EXPECT_EQ(m.root()->url(), dir);
  EXPECT_LE(m.scanned(), m.root()->size);
}

TEST_F(DiskMapModelTest, CollectorHoldsNoNodeWithItsAncestor) {
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  Node a = at(m.root(), "A"), x = at(m.root(), "A/x"), big = at(m.root(), "A/x/big.bin"), b = at(m.root(), "B");
  ASSERT_TRUE(a && x && big && b);

  m.collect(x);
  m.collect(b);
  EXPECT_TRUE(m.isCollected(big));
  EXPECT_FALSE(m.isCollected(a));
  // A folder absorbs its collected descendants and goes to the end.
  m.collect(a);
  EXPECT_EQ(m.collected(), (std::vector<Node>{b, a}));
  // Below a collected folder nothing is added or taken out.
  m.collect(big);
  m.uncollect(big);
  EXPECT_EQ(m.collected(), (std::vector<Node>{b, a}));
  EXPECT_TRUE(m.isCollected(big));
  EXPECT_EQ(m.collectedSize(), a->size + b->size);
  m.uncollect(a);
  EXPECT_EQ(m.collected(), std::vector<Node>{b});
  EXPECT_FALSE(m.isCollected(big));
}

TEST_F(DiskMapModelTest, MovingANodeShrinksAndReordersItsAncestorsAndIsRecordedWithoutSource) {
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  Node root = m.root(), a = at(root, "A"), x = at(root, "A/x");
  const int64_t rootBefore = root->size, aBefore = a->size, moved = x->size;
  m.setFocus(a);
  int focus = 0;
  QObject::connect(&m, &DiskMapModel::focusChanged, [&] { ++focus; });

  EXPECT_TRUE(await(m.trash(x)));
  EXPECT_EQ(names(a), std::vector<std::string>{"y.bin"});
  EXPECT_EQ(a->size, aBefore - moved);
  EXPECT_EQ(root->size, rootBefore - moved);
  // A (250 KB) now comes after B (400 KB).
  EXPECT_EQ(names(root), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(m.focus(), a);
  EXPECT_GE(focus, 1);
  EXPECT_EQ(static_cast<DiskLevel*>(m.level())->count(), 1);
  EXPECT_FALSE(x->url());

  EXPECT_FALSE(fs::exists(dir + "/A/x"));
  EXPECT_TRUE(fs::exists(trashed("x") + "/big.bin"));
  History::shared().flush();
  auto sessions = History::shared().sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].source, std::nullopt);
  ASSERT_EQ(sessions[0].items.size(), 1u);
  EXPECT_EQ(sessions[0].items[0].original, dir + "/A/x");
  EXPECT_EQ(sessions[0].items[0].size, moved);  // the tree's size, not measured again

  // A node already moved is refused, and so is one whose move fails.
  EXPECT_FALSE(await(m.trash(x)));
  Node y = at(root, "A/y.bin");
  fs::remove(dir + "/A/y.bin");
  EXPECT_FALSE(await(m.trash(y)));
  EXPECT_EQ(names(a), std::vector<std::string>{"y.bin"});
  EXPECT_EQ(root->size, rootBefore - moved);
}

// A move or a prune under the same focus changes the level by rows: the
// moved folder's row follows its new size, a vanished row goes, nothing resets.
TEST_F(DiskMapModelTest, LevelChangesByRowsUnderTheSameFocus) {
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  auto* level = static_cast<DiskLevel*>(m.level());
  QAbstractItemModelTester check(level, QAbstractItemModelTester::FailureReportingMode::Fatal);
  testenv::Signals seen(level);
  int moves = 0;
  QObject::connect(level, &QAbstractItemModel::rowsMoved, [&] { ++moves; });
  const int name = level->roleNames().key("name");
  auto rows = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < level->count(); ++i) out.push_back(level->data(level->index(i), name).toString().toStdString());
    return out;
  };
  ASSERT_EQ(rows(), (std::vector<std::string>{"A", "B"}));

  EXPECT_TRUE(await(m.trash(at(m.root(), "A/x"))));  // A shrinks to 250 KB, under B
  EXPECT_EQ(rows(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(moves, 1);

  fs::remove_all(dir + "/B");
  m.pruneMissing();
  EXPECT_EQ(rows(), std::vector<std::string>{"A"});
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(seen.resets, 0);
  EXPECT_DOUBLE_EQ(level->data(level->index(0), level->roleNames().key("share")).toDouble(), 1.0);
}

TEST_F(DiskMapModelTest, MovingTheRootLeavesTheTreeAsItWas) {
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  const int64_t size = m.root()->size;
  EXPECT_TRUE(await(m.trash(m.root())));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(m.root()->size, size);
  EXPECT_EQ(names(m.root()), (std::vector<std::string>{"A", "B"}));
}

TEST_F(DiskMapModelTest, PruneDropsVanishedChildrenAndCollectedNodes) {
  DiskMapModel m;
  int focus = 0;
  QObject::connect(&m, &DiskMapModel::focusChanged, [&] { ++focus; });
  m.pruneMissing();  // before any scan: nothing
  EXPECT_EQ(focus, 0);
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  Node root = m.root(), a = at(root, "A"), b = at(root, "B"), big = at(root, "A/x/big.bin");
  m.collect(big);
  m.collect(b);

  focus = 0;
  m.pruneMissing();  // nothing vanished: nothing published
  EXPECT_EQ(focus, 0);

  const int64_t rootBefore = root->size;
  fs::remove_all(dir + "/B");
  fs::remove(dir + "/A/x/big.bin");
  m.pruneMissing();
  EXPECT_EQ(names(root), std::vector<std::string>{"A"});
  EXPECT_EQ(root->size, rootBefore - b->size);
  EXPECT_TRUE(m.collected().empty());
  // Only the focused level is compared: x keeps its node and size.
  EXPECT_EQ(at(root, "A/x/big.bin"), big);
  EXPECT_GE(focus, 1);

  // While scanning nothing is pruned.
  m.scan();
  m.pruneMissing();
  EXPECT_FALSE(m.focus());
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
}

TEST_F(DiskMapModelTest, TrashCollectedKeepsOnlyWhatFailed) {
  data(dir + "/C/c.bin", 120'000);
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  Node a = at(m.root(), "A"), b = at(m.root(), "B"), c = at(m.root(), "C");
  m.collect(a);
  m.collect(b);
  m.collect(c);
  fs::remove_all(dir + "/B");  // the second one's move fails

  await(m.trashCollected());
  EXPECT_EQ(m.collected(), std::vector<Node>{b});
  EXPECT_EQ(names(m.root()), std::vector<std::string>{"B"});
  EXPECT_TRUE(fs::exists(trashed("A")));
  EXPECT_TRUE(fs::exists(trashed("C")));

  // A node collected while the moves run stays collected.
  m.setCollected({});
  data(dir + "/D/d.bin", 120'000);
  data(dir + "/E/e.bin", 120'000);
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  Node d = at(m.root(), "D"), e = at(m.root(), "E");
  m.collect(d);
  QFuture<void> done = m.trashCollected();
  m.collect(e);
  await(done);
  EXPECT_EQ(m.collected(), std::vector<Node>{e});
}

// A collected file whose folder went to the Trash on its own names nothing
// any more: it is neither moved nor kept in the collector.
TEST_F(DiskMapModelTest, NodeBelowAMovedFolderHasNoLocation) {
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  Node x = at(m.root(), "A/x"), big = at(m.root(), "A/x/big.bin");
  m.collect(big);
  ASSERT_TRUE(await(m.trash(x)));
  EXPECT_EQ(m.collected(), std::vector<Node>{big});  // until the next prune
  // Something new at the old place is not the collected item.
  data(dir + "/A/x/big.bin", 1'000);
  EXPECT_FALSE(big->url());
  EXPECT_FALSE(await(m.trash(big)));
  EXPECT_TRUE(fs::exists(dir + "/A/x/big.bin"));
  m.pruneMissing();
  EXPECT_TRUE(m.collected().empty());
}

// The home folder, the Trash, folders holding cloud folders and items in
// them can be neither collected from the page nor moved.
TEST_F(DiskMapModelTest, HomeTrashAndCloudFoldersAreNotMovable) {
  data(home / "Library/CloudStorage/Drive/doc.bin", 150'000);
  data(home / "Library/Other/o.bin", 150'000);
  data(home / "Documents/d.bin", 150'000);
  data(home / ".local/share/Trash/files/old.bin", 150'000);
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, home.path()));
  Node root = m.root();
  struct Case {
    std::string path;
    bool movable;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"Library", false},
                                         {"Library/CloudStorage", false},
                                         {"Library/CloudStorage/Drive", false},
                                         {"Library/CloudStorage/Drive/doc.bin", false},
                                         {".local/share/Trash", false},
                                         {".local/share/Trash/files", true},
                                         {"Library/Other", true},
                                         {"Documents", true}}) {
    Node n = c.path.empty() ? root : at(root, c.path);
    ASSERT_TRUE(n) << c.path;
    EXPECT_EQ(m.movable(n), c.movable) << c.path;
  }
  EXPECT_FALSE(await(m.trash(at(root, "Library"))));
  EXPECT_FALSE(await(m.trash(at(root, "Library/CloudStorage/Drive/doc.bin"))));
  EXPECT_FALSE(await(m.trash(root)));
  EXPECT_TRUE(fs::exists(home / "Library/CloudStorage/Drive/doc.bin"));
  EXPECT_TRUE(child(root, "Library"));
}

// The page's side: rows of the focused level by id, at most 200, with their shares.
TEST_F(DiskMapModelTest, LevelListsTheLargest200WithTheirShares) {
  data(dir + "/many/big.bin", 400'000);
  for (int i = 0; i < 249; ++i) data(dir + "/many/f" + std::to_string(i) + ".bin", 100'000);
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  auto* level = static_cast<DiskLevel*>(m.level());
  const QHash<int, QByteArray> roles = level->roleNames();
  auto role = [&](const char* name) { return roles.key(name); };
  ASSERT_EQ(level->count(), 3);
  const qint64 manyId = level->data(level->index(0), role("nodeId")).toLongLong();
  EXPECT_EQ(level->data(level->index(0), role("name")).toString(), "many");
  EXPECT_TRUE(level->data(level->index(0), role("hasChildren")).toBool());
  EXPECT_FALSE(m.canGoUp());

  m.open(manyId);
  EXPECT_TRUE(m.canGoUp());
  EXPECT_EQ(m.focusPath().toStdString(), dir + "/many");
  EXPECT_EQ(level->count(), 200);
  EXPECT_EQ(level->data(level->index(0), role("name")).toString(), "big.bin");
  EXPECT_EQ(level->data(level->index(199), role("size")).toLongLong(), allocated(dir + "/many/f0.bin"));
  const double share = level->data(level->index(0), role("share")).toDouble();
  EXPECT_DOUBLE_EQ(share, double(allocated(dir + "/many/big.bin")) / double(m.focus()->size));
  EXPECT_FALSE(level->data(level->index(0), role("hasChildren")).toBool());

  // A file opens nothing; its id leads to the same node the next time.
  const qint64 fileId = level->data(level->index(0), role("nodeId")).toLongLong();
  m.open(fileId);
  EXPECT_EQ(m.focusPath().toStdString(), dir + "/many");
  EXPECT_EQ(m.node(fileId), at(m.root(), "many/big.bin"));
  m.collect(manyId);
  EXPECT_TRUE(level->data(level->index(5), role("collected")).toBool());
  EXPECT_EQ(m.collectedCount(), 1);
  m.goUp();
  EXPECT_EQ(m.focus(), m.root());
  EXPECT_EQ(m.node(manyId), at(m.root(), "many"));
  m.clearCollector();
  EXPECT_EQ(m.collectedCount(), 0);
}

TEST_F(DiskMapModelTest, PreviewReadsTheBeginningOfTextFiles) {
  testenv::writeFile(dir + "/notes.txt", std::string(100'000, 'n'));
  DiskMapModel m;
  ASSERT_NO_FATAL_FAILURE(scan(m, dir));
  auto* level = static_cast<DiskLevel*>(m.level());
  auto idOf = [&](const std::string& name) {
    for (int i = 0; i < level->count(); ++i)
      if (level->data(level->index(i), level->roleNames().key("name")).toString().toStdString() == name)
        return level->data(level->index(i), level->roleNames().key("nodeId")).toLongLong();
    return qint64(-1);
  };
  QVariantMap text = m.preview(idOf("notes.txt"));
  EXPECT_EQ(text["kind"].toString(), "text");
  EXPECT_EQ(text["text"].toString().size(), 64 * 1024);
  QVariantMap folder = m.preview(idOf("A"));
  EXPECT_EQ(folder["kind"].toString(), "item");
  EXPECT_EQ(folder["name"].toString(), "A");
  EXPECT_EQ(folder["path"].toString().toStdString(), dir + "/A");
}
