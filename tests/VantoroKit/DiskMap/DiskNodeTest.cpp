// The disk map's size tree over real folders and the real file index:
// which records and files become nodes, their sizes and order, the progress
// thread, and the node operations the model relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/DiskMap/DiskNode.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/DiskMap/TreeFiles.h"

namespace fs = std::filesystem;

namespace {

using namespace disktest;

Node build(const std::string& root, FileIndex& index, int maxDepth = 5) {
  return DiskNode::build(root, maxDepth, nullptr, index);
}

FileIndex::Options options(double keepAfter, const std::string& cache) {
  FileIndex::Options o;
  o.keepAfter = keepAfter;
  o.cacheDir = cache;
  return o;
}
FileIndex::Options walkOnly(const std::string& cache) { return options(1e9, cache); }

}  // namespace

// One tree with every kind of record: the sizes add up as du counts them, and
// only folders down to level 5 and recorded files inside levels 0 to 4 get nodes.
TEST(DiskNode, BuildKeepsFoldersToTheDepthLimitAndRecordedFilesAboveIt) {
  testenv::TempDir dir, cache;
  const std::string r = dir / "scan";
  data(r + "/big.bin", 200'000);                // recorded: a node
  data(r + "/small.txt", 3'000);                // not recorded: only in the root's size
  fs::create_directories(r + "/empty");         // total 0: no node
  testenv::writeFile(r + "/zero/nothing", "");  // total 0: no node
  testenv::writeFile(r + "/zerofile.bin", "");  // allocated 0: no node
  testenv::writeFile(r + "/sparse.bin", "");
  fs::resize_file(r + "/sparse.bin", 5'000'000);     // recorded, but no blocks: no node
  data(r + "/d1/d2/d3/d4/in4.bin", 150'000);         // directly in level 4: a node
  data(r + "/d1/d2/d3/d4/d5/in5.bin", 150'000);      // directly in level 5: no node
  data(r + "/d1/d2/d3/d4/d5/d6/deep.bin", 120'000);  // level 6: no node, counted above

  FileIndex index(walkOnly(cache.path()));
  Node root = build(r, index);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "scan");
  EXPECT_EQ(root->url(), r);
  EXPECT_TRUE(root->parent.expired());

  // du counts the folders' own blocks too; the index counts the files' only.
  const int64_t du = std::stoll(testenv::commandOutput("du -s -B1 -x '" + r + "' | cut -f1"));
  const int64_t folders = std::stoll(
      testenv::commandOutput("find '" + r + "' -xdev -type d -printf '%b\\n' | awk '{s+=$1*512} END {print s+0}'"));
  EXPECT_EQ(root->size, du - folders);

  const std::vector<std::string> listed = names(root);
  const std::set<std::string> top(listed.begin(), listed.end());
  EXPECT_EQ(top, (std::set<std::string>{"big.bin", "d1"}));
  EXPECT_EQ(child(root, "big.bin")->size, allocated(r + "/big.bin"));
  EXPECT_TRUE(at(root, "d1/d2/d3/d4/in4.bin"));
  Node d5 = at(root, "d1/d2/d3/d4/d5");
  ASSERT_TRUE(d5);
  EXPECT_TRUE(d5->sorted.empty());
  EXPECT_EQ(d5->size, allocated(r + "/d1/d2/d3/d4/d5/in5.bin") + allocated(r + "/d1/d2/d3/d4/d5/d6/deep.bin"));
  EXPECT_EQ(at(root, "d1/d2/d3/d4")->size, d5->size + allocated(r + "/d1/d2/d3/d4/in4.bin"));
  EXPECT_EQ(at(root, "d1")->size, at(root, "d1/d2/d3/d4")->size);

  // Every level sorted largest first, every child > 0, no folder smaller than its children.
  std::vector<Node> work{root};
  while (!work.empty()) {
    Node n = work.back();
    work.pop_back();
    int64_t sum = 0;
    for (size_t i = 0; i < n->sorted.size(); ++i) {
      const Node& c = n->sorted[i];
      EXPECT_GT(c->size, 0) << c->name;
      if (i > 0) {
        EXPECT_GE(n->sorted[i - 1]->size, c->size) << c->name;
      }
      EXPECT_EQ(c->parent.lock(), n);
      sum += c->size;
      work.push_back(c);
    }
    EXPECT_GE(n->size, sum) << n->name;
  }
  EXPECT_EQ(*at(root, "d1/d2/d3/d4/in4.bin")->url(), r + "/d1/d2/d3/d4/in4.bin");

  // The limit is the caller's: with 2, folders down to level 2 and no file of level 2.
  Node shallow = build(r, index, 2);
  EXPECT_TRUE(at(shallow, "d1/d2"));
  EXPECT_TRUE(at(shallow, "d1/d2")->sorted.empty());
  EXPECT_EQ(at(shallow, "d1/d2")->size, at(root, "d1/d2")->size);
}

TEST(DiskNode, EqualSizesListFilesFirstThenKeepTheirOrder) {
  testenv::TempDir dir, cache;
  const std::string r = dir.path();
  data(r + "/a/inside.bin", 102'400);
  data(r + "/z.bin", 102'400);
  data(r + "/large.bin", 300'000);
  if (allocated(r + "/a/inside.bin") != allocated(r + "/z.bin")) GTEST_SKIP() << "equal files take unequal space here";

  FileIndex index(walkOnly(cache.path()));
  Node root = build(r, index);
  // The file comes before the folder of the same size, whatever the names.
  EXPECT_EQ(names(root), (std::vector<std::string>{"large.bin", "z.bin", "a"}));

  // resort() is stable too: a child that grows to a tie stays behind the earlier one.
  Node large = child(root, "large.bin");
  large->size = child(root, "a")->size;
  root->resort();
  EXPECT_EQ(names(root), (std::vector<std::string>{"large.bin", "z.bin", "a"}));
  child(root, "a")->size = 1;
  root->resort();
  EXPECT_EQ(names(root), (std::vector<std::string>{"large.bin", "z.bin", "a"}));
  large->size = 0;
  root->resort();
  EXPECT_EQ(names(root), (std::vector<std::string>{"z.bin", "a", "large.bin"}));
}

TEST(DiskNode, VanishedFolderOfAKeptIndexHasNoNodeAndNoBytes) {
  testenv::TempDir dir, cache;
  const std::string r = dir.path();
  data(r + "/keep/k.bin", 150'000);
  data(r + "/gone/sub/g.bin", 150'000);
  FileIndex index(options(0.0, cache.path()));
  Node before = build(r, index);
  ASSERT_TRUE(child(before, "gone"));

  fs::remove_all(r + "/gone");
  Node after = build(r, index);
  EXPECT_EQ(names(after), std::vector<std::string>{"keep"});
  EXPECT_EQ(after->size, allocated(r + "/keep/k.bin"));
}

TEST(DiskNode, UnreadableFolderGivesAnEmptyRoot) {
  testenv::TempDir dir, cache;
  FileIndex index(walkOnly(cache.path()));
  Node root = build(dir / "missing", index);
  EXPECT_EQ(root->name, "missing");
  EXPECT_EQ(root->size, 0);
  EXPECT_TRUE(root->sorted.empty());
  EXPECT_EQ(root->url(), dir / "missing");
}

TEST(DiskNode, RootIsNamedByTheLastComponent) {
  for (auto [url, name] : std::vector<std::pair<std::string, std::string>>{
           {"/", "/"}, {"/home/ann", "ann"}, {"/home/ann/", "ann"}, {"/media/usb disk", "usb disk"}}) {
    EXPECT_EQ(DiskNode::rootName(url), name) << url;
  }
}

// Reports come from a thread of their own and stop before build returns (a
// quick build may end before the thread made its first).
TEST(DiskNode, ProgressComesFromAnotherThreadAndEndsWithTheBuild) {
  testenv::TempDir dir, cache;
  for (int i = 0; i < 50; ++i) data(dir / ("f" + std::to_string(i)), 20'000);
  FileIndex index(walkOnly(cache.path()));
  std::mutex m;
  std::set<std::thread::id> threads;
  std::atomic<int> reports = 0;
  std::atomic<int64_t> last = -1;
  auto reporter = std::make_shared<int>(0);  // held by whoever can still report
  Node root = DiskNode::build(
      dir.path(), 5,
      [&, reporter](int64_t bytes) {
        std::lock_guard lock(m);
        threads.insert(std::this_thread::get_id());
        last = bytes;
        ++reports;
      },
      index);
  const int seen = reports;
  EXPECT_LE(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(last, root->size);
  // Nothing holds the report function any more: no report can follow.
  EXPECT_EQ(reporter.use_count(), 1);
  EXPECT_EQ(reports, seen);
}

TEST(DiskNode, UrlRemoveAndSettle) {
  auto root = std::make_shared<DiskNode>("ann", "/home/ann", nullptr);
  auto docs = std::make_shared<DiskNode>("Documents", "/ignored", root);
  auto file = std::make_shared<DiskNode>("a.pdf", "", docs);
  auto other = std::make_shared<DiskNode>("b", "", root);
  root->sorted = {other, docs};
  docs->sorted = {file};
  other->size = 1;
  docs->size = 5;
  file->size = 5;
  EXPECT_EQ(docs->url(), "/home/ann/Documents");
  EXPECT_EQ(file->url(), "/home/ann/Documents/a.pdf");
  auto whole = std::make_shared<DiskNode>("/", "/", nullptr);
  EXPECT_EQ(std::make_shared<DiskNode>("etc", "", whole)->url(), "/etc");

  root->settle();
  EXPECT_EQ(names(root), (std::vector<std::string>{"Documents", "b"}));

  // A stranger is not removed; a child is, and no size changes.
  EXPECT_FALSE(root->remove(file));
  EXPECT_EQ(root->sorted.size(), 2u);
  EXPECT_TRUE(root->remove(docs));
  EXPECT_EQ(names(root), std::vector<std::string>{"b"});
  EXPECT_EQ(docs->size, 5);
  EXPECT_EQ(docs->parent.lock(), root);

  // Taken out of the tree, a node and everything below it have no location.
  docs->markDetached();
  EXPECT_EQ(docs->url(), std::nullopt);
  EXPECT_EQ(file->url(), std::nullopt);
  // And so has a node whose parent is gone.
  auto orphan = std::make_shared<DiskNode>("x", "", std::make_shared<DiskNode>("tmp", "", root));
  EXPECT_EQ(orphan->url(), std::nullopt);
}
