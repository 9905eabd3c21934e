/*
 * Checks the walker's rule for recording files, then runs it mostly on real folders made for the
 * test and compares the tree with what lstat or a plain listing says. walk() hands the walker a
 * tree of one unwalked root, runs it from record 0 and takes the tree back; at() and recorded()
 * look into the result. One test goes on from a finished tree and gives apply() a list of changed
 * paths to bring it up to date.
 */
#include "VantoroKit/Core/IndexWalker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;

namespace {

void makeFile(const std::string& path, int64_t size, bool sparse = false) {
  fs::create_directories(fs::path(path).parent_path());
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  // ftruncate sets the length without writing data, so where the file system supports sparse files
  // the size is large and the space taken is small.
  if (sparse) {
    ASSERT_EQ(::ftruncate(fd, size), 0);
  } else {
    std::string data(size_t(size), 'x');
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(size));
  }
  ::close(fd);
}

// st_blocks counts units of 512 bytes whatever the block size of the file system. The result is
// the space taken on disk, which can be above or below the file's size.
int64_t allocated(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

IndexTree walk(const std::string& root, bool includeCloud = false, ScanCounter* counter = nullptr) {
  IndexTree t;
  t.root = root;
  t.walkBase = root;
  t.dirs.emplace_back();
  IndexWalker w(std::move(t), includeCloud, counter);
  w.run({0});
  return std::move(w.tree);
}

// The reference points into t, so t has to outlive it. A path not found fails the test but yields
// the root, so the lines after it still run.
const IndexedDir& at(const IndexTree& t, const std::string& path) {
  auto f = t.find(path);
  EXPECT_TRUE(f && f->exact) << path;
  return t.dirs[size_t(f ? f->index : 0)];
}

std::set<std::string> recorded(const IndexedDir& d) {
  std::set<std::string> out;
  for (const auto& f : d.files) out.insert(f.name);
  return out;
}

}  // namespace

TEST(IndexWalker, RecordingRule) {
  struct Case {
    const char* name;
    int64_t size, allocated;
    bool want;
  };
  // A photo extension such as .heic, .jpg, .jpeg or .tiff, in upper or lower case, needs more than
  // 20,000 bytes: a.jpg is left out at 20,000 and recorded at 20,001. Other names need a large
  // size or allocation: dense.bin gets in by its allocated 100,000 alone, while x.bin with 99,999
  // for both does not. Only the last extension counts, and a bare jpg has none.
  const Case cases[] = {
      {"IMG_1.HEIC", 50'000, 53'248, true}, {"notes.txt", 50'000, 53'248, false}, {"a.jpg", 20'000, 20'480, false},
      {"a.jpg", 20'001, 0, true},           {"b.Tiff", 99'999, 0, true},          {"jpg", 50'000, 0, false},
      {"archive.jpg.gz", 50'000, 0, false}, {".jpeg", 30'000, 0, true},           {"sparse.bin", 200'000, 4'096, true},
      {"dense.bin", 90'000, 100'000, true}, {"x.bin", 99'999, 99'999, false},     {"photo.webp", 99'999, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IndexWalker::records(c.name, c.size, c.allocated), c.want) << c.name << " " << c.size;
}

TEST(IndexWalker, WalkCountsEveryRegularFileAndRecordsByRule) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  makeFile(r + "/IMG_1.HEIC", 50'000);
  makeFile(r + "/notes.txt", 50'000);
  makeFile(r + "/a.jpg", 20'000);
  makeFile(r + "/sparse.bin", 200'000, true);
  makeFile(r + "/.hidden.mov", 150'000, true);
  makeFile(r + "/.git/objects/pack.bin", 10);
  makeFile(r + "/Photos.photoslibrary/originals/x.bin", 10);
  ASSERT_EQ(::link((r + "/notes.txt").c_str(), (r + "/.git/notes-link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("/usr", (r + "/usr-link").c_str()), 0);
  ASSERT_EQ(::symlink("notes.txt", (r + "/file-link").c_str()), 0);

  ScanCounter counter;
  IndexTree t = walk(r, false, &counter);
  const IndexedDir& top = t.dirs[0];
  EXPECT_TRUE(top.walked);
  // Five regular files: the two symbolic links and the two folders here are not counted.
  EXPECT_EQ(top.count, 5);
  EXPECT_EQ(recorded(top), (std::set<std::string>{"IMG_1.HEIC", "sparse.bin", ".hidden.mov"}));
  for (const auto& f : top.files) {
    EXPECT_EQ(f.hidden, f.name[0] == '.') << f.name;
    EXPECT_GT(f.fileID, 0u);
    EXPECT_GT(f.changed, 0);
    if (f.name == "sparse.bin") {
      EXPECT_EQ(f.size, 200'000);
    }
  }
  int64_t sum = 0;
  for (auto n : {"IMG_1.HEIC", "notes.txt", "a.jpg", "sparse.bin", ".hidden.mov"}) sum += allocated(r + "/" + n);
  EXPECT_EQ(top.bytes, sum);

  const IndexedDir& git = at(t, r + "/.git");
  EXPECT_TRUE(git.flags.has(DirFlags::hidden));
  EXPECT_FALSE(git.flags.has(DirFlags::package));
  EXPECT_EQ(git.count, 1);  // the hard link counts in its own folder too
  // Neither objects nor originals is marked by its own name: both flags come down from the folder
  // above.
  EXPECT_TRUE(at(t, r + "/.git/objects").flags.has(DirFlags::hidden));
  EXPECT_TRUE(at(t, r + "/Photos.photoslibrary").flags.has(DirFlags::package));
  EXPECT_TRUE(at(t, r + "/Photos.photoslibrary/originals").flags.has(DirFlags::package));
  EXPECT_FALSE(at(t, r + "/Photos.photoslibrary").flags.has(DirFlags::hidden));

  // Five folders; every regular file and folder entry listed, symbolic links not.
  EXPECT_EQ(t.dirs.size(), 5u);
  auto s = counter.snapshot();
  // Files plus folder entries, folder by folder: the top, .git, objects, Photos.photoslibrary and
  // originals, 12 in all. The root is nobody's entry and is not counted.
  EXPECT_EQ(s.files, (5 + 2) + (1 + 1) + 1 + 1 + 1);
  EXPECT_EQ(s.bytes, t.totals()[0]);
}

TEST(IndexWalker, UnreadableRootIsOneUnwalkedRecord) {
  IndexTree t = walk("/nonexistent/vantoro-root");
  ASSERT_EQ(t.dirs.size(), 1u);
  EXPECT_FALSE(t.dirs[0].walked);
  EXPECT_TRUE(t.dirs[0].files.empty());
  EXPECT_EQ(t.totals(), std::vector<int64_t>{0});
}

TEST(IndexWalker, CloudFoldersAreSkippedUnlessIncluded) {
  testenv::TempHome home;
  const std::string h = home.path();
  makeFile(h + "/Library/CloudStorage/Drive/big.bin", 300'000, true);
  makeFile(h + "/Library/Caches/c.bin", 10);

  IndexTree without = walk(h, false);
  // The skipped folder still has a record, but it was not listed, so nothing below it is known.
  const IndexedDir& cs = at(without, h + "/Library/CloudStorage");
  EXPECT_TRUE(cs.flags.has(DirFlags::cloud));
  EXPECT_TRUE(cs.flags.has(DirFlags::skipped));
  EXPECT_FALSE(cs.walked);
  EXPECT_TRUE(cs.children.empty());
  EXPECT_FALSE(at(without, h + "/Library/Caches").flags.has(DirFlags::cloud));

  IndexTree with = walk(h, true);
  EXPECT_FALSE(at(with, h + "/Library/CloudStorage").flags.has(DirFlags::skipped));
  const IndexedDir& drive = at(with, h + "/Library/CloudStorage/Drive");
  EXPECT_TRUE(drive.flags.has(DirFlags::cloud));
  EXPECT_EQ(drive.files.size(), 1u);
}

TEST(IndexWalker, ApplyRelistsChangedFoldersAndKillsVanishedOnes) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  makeFile(r + "/a/b/c/f.bin", 10);
  makeFile(r + "/a/keep/k.bin", 10);
  makeFile(r + "/gone/x/y.bin", 10);

  IndexWalker w(walk(r), false, nullptr);
  const size_t before = w.tree.dirs.size();
  // These indices stay good through apply(): records are appended or marked dead, not removed or
  // moved.
  int gone = w.tree.find(r + "/gone")->index;
  int x = w.tree.find(r + "/gone/x")->index;

  // Folder "gone" vanished: its listing fails, its children die, its files go.
  fs::remove_all(r + "/gone");
  makeFile(r + "/a/new/deeper/n.bin", 200'000, true);
  // The second field says whether the whole subtree changed. The third path lies outside the root
  // and matches no record.
  w.apply({{r + "/gone", false}, {r + "/a/new/deeper", false}, {"/elsewhere", false}});
  EXPECT_FALSE(w.tree.dirs[size_t(gone)].walked);
  EXPECT_TRUE(w.tree.dirs[size_t(gone)].children.empty());
  EXPECT_FALSE(w.tree.dirs[size_t(x)].alive);
  // The unknown path re-listed its deepest known ancestor, which found the new subtree.
  EXPECT_EQ(at(w.tree, r + "/a/new/deeper").files.size(), 1u);

  // A deep change discards the subtree below and walks it again; the old records stay, dead.
  int b = w.tree.find(r + "/a/b")->index;
  int c = w.tree.find(r + "/a/b/c")->index;
  int keep = w.tree.find(r + "/a/keep")->index;
  const size_t mid = w.tree.dirs.size();
  EXPECT_GT(mid, before);
  w.apply({{r + "/a/b", true}});
  EXPECT_FALSE(w.tree.dirs[size_t(c)].alive);
  EXPECT_TRUE(w.tree.dirs[size_t(b)].alive);
  EXPECT_TRUE(w.tree.dirs[size_t(keep)].alive);
  auto again = w.tree.find(r + "/a/b/c");
  ASSERT_TRUE(again && again->exact);
  EXPECT_GT(again->index, c);
  // One record more, the fresh c: the old one is not reused, and b keeps its own.
  EXPECT_EQ(w.tree.dirs.size(), mid + 1);
}

// A folder of more files than one worker examines alone, and a chain of
// folders: both walks count every file, and the recorded files keep the
// listing's order across the slices the folder was shared out in.
TEST(IndexWalker, WideFolderAndChainAreWalkedWhole) {
  testenv::TempDir dir;
  const std::string wide = dir / "wide";
  fs::create_directories(wide);
  for (int i = 0; i < 9'000; ++i) {
    // Every 97th file is recorded (sparse, so nothing is written).
    if (i % 97 == 0)
      makeFile(wide + "/big" + std::to_string(i), 150'000, true);
    else
      makeFile(wide + "/f" + std::to_string(i), i % 5 == 0 ? 5'000 : 0);
  }
  std::string level = dir / "chain";
  for (int depth = 0; depth < 40; ++depth) {
    level += "/l" + std::to_string(depth);
    for (int i = 0; i < 30; ++i) makeFile(level + "/f" + std::to_string(i), 4'000);
  }
  int64_t sum = 0;
  int32_t count = 0;
  std::vector<std::string> bigInOrder;
  // The order of a listing is up to the file system, so the expected order is taken from one and
  // not from the numbers in the names.
  FastDir::list(wide, [&](const DirEntry& e) {
    sum += e.allocated;
    ++count;
    if (e.name.starts_with("big")) bigInOrder.push_back(e.name);
  });

  ScanCounter counter;
  IndexTree t = walk(dir.path(), false, &counter);
  const IndexedDir& w = at(t, wide);
  EXPECT_EQ(w.count, 9'000);
  EXPECT_EQ(w.bytes, sum);
  std::vector<std::string> names;
  for (const auto& f : w.files) names.push_back(f.name);
  EXPECT_EQ(names, bigInOrder);
  const IndexedDir& bottom = at(t, level);
  EXPECT_EQ(bottom.count, 30);
  // chain is at depth 1 and l0 at 2, so l39 is at 41.
  EXPECT_EQ(bottom.depth, 41);
  // 9,000 files in wide, the folders wide and chain, and 40 levels of 30 files and one folder
  // each: 10,242 entries.
  EXPECT_EQ(counter.snapshot().files, 9'000 + 2 + 40 * 31);

  const int64_t total = t.totals()[0];
  // Folders add nothing of their own. The 1,200 chain files have the same size, so the space of
  // one stands for each.
  EXPECT_EQ(total, sum + 40 * 30 * allocated(level + "/f0"));
  EXPECT_EQ(Parallel::allocatedSize(dir.path(), nullptr), total);
}
