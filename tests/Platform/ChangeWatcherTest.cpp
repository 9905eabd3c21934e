#include "Platform/Files/ChangeWatcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using Changes = std::unordered_map<std::string, bool>;

void touch(const std::string& path, const std::string& data = "") {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  if (!data.empty()) {
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
  }
  ::close(fd);
}

// Watches `top` with every folder below it, as a fresh walk would hand them over.
std::unique_ptr<ChangeWatcher> watch(const std::string& top,
                                     uint64_t since = ChangeWatcher::now() + 10'000'000'000ull) {
  ChangeWatcher::Baseline b;
  b.dirs.push_back(top);
  for (auto& e : fs::recursive_directory_iterator(top))
    if (e.is_directory() && !e.is_symlink()) b.dirs.push_back(e.path().string());
  return ChangeWatcher::start(top, since, std::nullopt, b);
}

// `n` new folders d0, d1, ... in `top`, and the baseline naming them all.
ChangeWatcher::Baseline flatFolders(const std::string& top, int n) {
  ChangeWatcher::Baseline b;
  b.dirs.push_back(top);
  for (int i = 0; i < n; ++i) {
    b.dirs.push_back(top + "/d" + std::to_string(i));
    fs::create_directory(b.dirs.back());
  }
  return b;
}

// What take() reports until `folder` is among it (a folder reported both
// ways counts as wholly), or a minute passed.
template <class Watcher>
Changes takeUntil(Watcher& w, const std::string& folder) {
  Changes c;
  for (int i = 0; i < 6000 && !c.count(folder); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& [k, v] : w.take().changes) c[k] = c[k] || v;
  }
  return c;
}

}  // namespace

TEST(ChangeWatcher, ReportsFoldersWhoseEntriesChanged) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  fs::create_directories(r + "/a/b");
  fs::create_directories(r + "/c");
  touch(r + "/a/b/f", "1");
  auto w = watch(r);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->take().changes.empty());

  touch(r + "/a/b/f", "more");       // append: the folder holding the file
  touch(r + "/c/new");               // create
  fs::create_directory(r + "/a/n");  // a new folder: its parent, and the folder itself wholly
  ChangeWatcher::Changes c = w->take();
  EXPECT_FALSE(c.rebuild);
  EXPECT_EQ(c.changes, (Changes{{r + "/a/b", false}, {r + "/c", false}, {r + "/a", false}, {r + "/a/n", true}}));

  // The new folder is followed from now on; what was taken is gone.
  touch(r + "/a/n/inside");
  EXPECT_EQ(w->take().changes, (Changes{{r + "/a/n", false}}));
  EXPECT_TRUE(w->take().changes.empty());
}

TEST(ChangeWatcher, FollowsMovedAndRemovedFolders) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  fs::create_directories(r + "/from/x/deep");
  fs::create_directories(r + "/to");
  auto w = watch(r);
  ASSERT_TRUE(w);

  fs::rename(r + "/from/x", r + "/to/x");
  w->take();
  touch(r + "/to/x/deep/f");
  EXPECT_EQ(w->take().changes, (Changes{{r + "/to/x/deep", false}}));

  fs::remove_all(r + "/to/x");
  Changes c = w->take().changes;
  EXPECT_TRUE(c.count(r + "/to"));
  fs::create_directories(r + "/to/x/deep");  // the same names again: watched anew
  w->take();
  touch(r + "/to/x/deep/g");
  EXPECT_EQ(w->take().changes, (Changes{{r + "/to/x/deep", false}}));
}

// Sibling names that sort between "a" and "a/..." ("a b", "a.bak") must not
// hide the moved folder's subfolders from being dropped.
TEST(ChangeWatcher, FolderMovedOutBesideSimilarNamesStopsReporting) {
  testenv::TempDir dir;
  const std::string r = dir.path() + "/root";
  fs::create_directories(r + "/a/c");
  fs::create_directories(r + "/a b");
  fs::create_directories(r + "/a.bak");
  auto w = watch(r);
  ASSERT_TRUE(w);

  fs::rename(r + "/a", dir.path() + "/away");
  EXPECT_EQ(w->take().changes, (Changes{{r, false}}));
  touch(dir.path() + "/away/c/f");  // outside the tree now
  EXPECT_TRUE(w->take().changes.empty());
}

TEST(ChangeWatcher, QueueOverflowAsksForRebuildOnce) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  auto w = watch(r);
  ASSERT_TRUE(w);
  ChangeWatcher::holdReadersForTesting(true);
  // More creations than the kernel queues.
  const int limit = std::stoi(testenv::readFile("/proc/sys/fs/inotify/max_queued_events"));
  for (int i = 0; i < limit + 1000; ++i) touch(r + "/f" + std::to_string(i));
  ChangeWatcher::Changes c = w->take();
  ChangeWatcher::holdReadersForTesting(false);
  EXPECT_TRUE(c.rebuild);
  EXPECT_FALSE(w->take().rebuild);
}

TEST(ChangeWatcher, RootRemovedOrMovedAsksForRebuild) {
  for (bool move : {false, true}) {
    testenv::TempDir dir;
    const std::string r = dir.path() + "/root";
    fs::create_directories(r + "/sub");
    auto w = watch(r);
    ASSERT_TRUE(w);
    if (move)
      fs::rename(r, dir.path() + "/elsewhere");
    else
      fs::remove_all(r);
    EXPECT_TRUE(w->take().rebuild) << (move ? "moved" : "removed");
  }
  EXPECT_FALSE(ChangeWatcher::start("/nonexistent/vantoro", 0, std::nullopt, {}));
}

TEST(ChangeWatcher, StartReportsWhatChangedSinceTheEventId) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  fs::create_directories(r + "/a");
  fs::create_directories(r + "/b");
  touch(r + "/b/known", "12345");

  ChangeWatcher::Baseline base;
  base.dirs = {r, r + "/a", r + "/b", r + "/vanished"};
  base.files = {{2, "known", 5, 0}};  // a change time the file does not have
  // An id in the future: only the known file that differs, and the folder that went, count.
  const uint64_t future = ChangeWatcher::now() + 10'000'000'000ull;
  auto w = ChangeWatcher::start(r, future, std::nullopt, base);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->lastEvent(), future);
  EXPECT_EQ(w->take().changes, (Changes{{r + "/b", false}, {r + "/vanished", false}}));

  // An id from long ago: every folder changed since.
  auto old = ChangeWatcher::start(r, 0, std::nullopt, base);
  ASSERT_TRUE(old);
  const uint64_t before = ChangeWatcher::now();
  Changes c = old->take().changes;
  EXPECT_EQ(c.size(), 4u);
  EXPECT_GE(old->lastEvent(), before);
}

TEST(ChangeWatcher, BackgroundWatchesMissNothingMadeMeanwhile) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  ChangeWatcher::Baseline b = flatFolders(r, 600);
  const uint64_t future = ChangeWatcher::now() + 10'000'000'000ull;
  auto w = ChangeWatcher::start(r, future, std::nullopt, b, ChangeWatcher::Watch::background);
  ASSERT_TRUE(w);
  // Made at once, probably before the last folder's watch: the second look finds it.
  touch(r + "/d599/early");
  EXPECT_TRUE(takeUntil(*w, r + "/d599").count(r + "/d599"));
  touch(r + "/d598/late");
  EXPECT_EQ(takeUntil(*w, r + "/d598"), (Changes{{r + "/d598", false}}));
}

// A folder made after its parent was listed (during the walk, or while no
// watcher ran) is in no baseline: the start finds it through its parent's
// time and follows it like one made while watching.
TEST(ChangeWatcher, FolderMissingFromTheBaselineIsFollowed) {
  for (auto mode : {ChangeWatcher::Watch::now, ChangeWatcher::Watch::background}) {
    testenv::TempDir dir;
    const std::string r = dir.path();
    fs::create_directories(r + "/d/new/deeper");
    ChangeWatcher::Baseline b;
    b.dirs = {r, r + "/d"};
    auto w = ChangeWatcher::start(r, ChangeWatcher::now(), std::nullopt, b, mode);
    ASSERT_TRUE(w);
    Changes c = takeUntil(*w, r + "/d");
    EXPECT_TRUE(c[r + "/d/new"]) << "the new folder is read again wholly";
    touch(r + "/d/new/deeper/f");
    EXPECT_TRUE(takeUntil(*w, r + "/d/new/deeper").count(r + "/d/new/deeper")) << (mode == ChangeWatcher::Watch::now);
  }
}

// A take() while folders still get their watches must not hand out an id
// past the start's look at times: a folder not watched yet may have changed
// after that look, and a cache file saved with a later id would never
// report it.
TEST(ChangeWatcher, LastEventStaysAtTheLookWhileWatchesAreStillAdded) {
  testenv::TempDir dir;
  const std::string r = dir.path();
  ChangeWatcher::Baseline b = flatFolders(r, 300);
  ChangeWatcher::holdReadersForTesting(true);  // no watch is added yet
  const uint64_t before = ChangeWatcher::now();
  auto w = ChangeWatcher::start(r, 0, std::nullopt, b, ChangeWatcher::Watch::background);
  const uint64_t after = ChangeWatcher::now();
  ASSERT_TRUE(w);
  w->take();
  ChangeWatcher::holdReadersForTesting(false);
  EXPECT_GE(w->lastEvent(), before);
  EXPECT_LE(w->lastEvent(), after);
  // Once every folder is watched, a take() moves it on.
  for (int i = 0; i < 6000 && w->lastEvent() <= after; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w->take();
  }
  EXPECT_GT(w->lastEvent(), after);
}

TEST(ChangeWatcher, StripsTheWalkBasePrefix) {
  testenv::TempDir dir;
  const std::string base = dir.path() + "/Data";
  fs::create_directories(base + "/Users/ann");
  ChangeWatcher::Baseline b;
  b.dirs = {base, base + "/Users", base + "/Users/ann"};
  auto w = ChangeWatcher::start(base, ChangeWatcher::now() + 10'000'000'000ull, base, b);
  ASSERT_TRUE(w);
  touch(base + "/Users/ann/f");
  EXPECT_EQ(w->take().changes, (Changes{{"/Users/ann", false}}));
}
