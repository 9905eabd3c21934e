#include "VantoroKit/Core/FileIndex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/Files/VolumeId.h"
#include "Platform/Services/Background.h"
#include "VantoroKit/Core/IndexFile.h"
#include "VantoroKit/Core/IndexWalker.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"
#include "tests/VantoroKit/Core/TreeMaker.h"

namespace fs = std::filesystem;

namespace {

FileIndex::Options keepAll(const std::string& cacheDir) { return {0.0, cacheDir, {}}; }
FileIndex::Options keepNone(const std::string& cacheDir) { return {1e9, cacheDir, {}}; }

// What a record says, independent of its number and of listing order.
struct Summary {
  uint8_t flags;
  bool walked;
  int64_t bytes, total;
  int32_t count;
  std::map<std::string, std::tuple<int64_t, int64_t, uint64_t, double, double, bool>> files;
  std::set<std::string> children;
  bool operator==(const Summary&) const = default;
};

std::map<std::string, Summary> summary(const IndexTree& t) {
  std::map<std::string, Summary> out;
  auto totals = t.totals();
  for (size_t i = 0; i < t.dirs.size(); ++i) {
    const IndexedDir& d = t.dirs[i];
    if (!d.alive) continue;
    Summary s{d.flags.raw, d.walked, d.bytes, totals[i], d.count, {}, {}};
    for (const auto& f : d.files) s.files[f.name] = {f.size, f.allocated, f.fileID, f.modified, f.changed, f.hidden};
    for (int32_t c : d.children) s.children.insert(t.dirs[size_t(c)].name);
    out[t.path(int(i))] = std::move(s);
  }
  return out;
}

// Shows the first record that differs, so a failure says where.
void expectSameTree(const IndexTree& got, const IndexTree& want) {
  auto a = summary(got), b = summary(want);
  for (auto& [path, s] : b) {
    auto it = a.find(path);
    if (it == a.end()) {
      ADD_FAILURE() << "missing " << path;
      return;
    }
    if (!(it->second == s)) {
      ADD_FAILURE() << "differs " << path << " bytes " << it->second.bytes << " vs " << s.bytes << " count "
                    << it->second.count << " vs " << s.count << " files " << it->second.files.size() << " vs "
                    << s.files.size() << " children " << it->second.children.size() << " vs " << s.children.size()
                    << " walked " << it->second.walked << " vs " << s.walked;
      return;
    }
  }
  for (auto& [path, s] : a)
    if (!b.count(path)) {
      ADD_FAILURE() << "extra " << path;
      return;
    }
}

IndexTree fresh(const std::string& root) {
  FileIndex other(keepNone(""));
  return other.tree(root, false, nullptr);
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Removes a large generated tree on several threads, top folder by top folder.
void removeTree(const std::string& top) {
  std::vector<std::thread> pool;
  for (auto& e : fs::directory_iterator(top))
    pool.emplace_back([p = e.path()] {
      std::error_code ec;
      fs::remove_all(p, ec);
    });
  for (auto& t : pool) t.join();
}

void appendBytes(const std::string& path, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  std::string data(n, 'y');
  (void)!::write(fd, data.data(), data.size());
  ::close(fd);
}

}  // namespace

TEST(FileIndex, KeysAndCacheFileNames) {
  EXPECT_EQ(FileIndex::fileName("/"), "af63a24c860189fe.index");
  EXPECT_EQ(FileIndex::fileName(""), "cbf29ce484222325.index");
  testenv::TempHome home;
  EXPECT_EQ(FileIndex::cacheDir(), home.path() + "/.cache/Vantoro/Index");

  testenv::TempDir dir;
  fs::create_directories(dir / "real/sub");
  fs::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(FileIndex::key(dir / "link/sub/..", false), FileIndex::key(dir / "real", false));
  EXPECT_EQ(FileIndex::key(dir / "real", true), FileIndex::realPath(dir / "real") + "|cloud");
  EXPECT_EQ(FileIndex::realPath("/nonexistent//a/./b/../c/"), "/nonexistent/a/c");
  EXPECT_EQ(FileIndex::realPath("/.."), "/");
}

TEST(FileIndex, QuickWalksAreNeitherKeptNorSaved) {
  testenv::TempDir dir, cache;
  testenv::writeFile(dir / "a/f", "x");
  FileIndex index(keepNone(cache.path()));
  IndexTree t = index.tree(dir.path(), false, nullptr);
  EXPECT_EQ(t.dirs.size(), 2u);
  EXPECT_FALSE(index.isKept(dir.path(), false));
  Background::waitIdle();
  EXPECT_TRUE(fs::is_empty(cache.path()));

  IndexTree none = index.tree(dir / "missing", false, nullptr);
  ASSERT_EQ(none.dirs.size(), 1u);
  EXPECT_FALSE(none.dirs[0].walked);
  EXPECT_EQ(none.root, dir / "missing");
}

TEST(FileIndex, KeptOnlyFromTwoSecondsOfWalking) {
  EXPECT_EQ(FileIndex::Options{}.keepAfter, 2.0);
  for (const double took : {1.9, 1.999, 2.0, 2.5}) {
    testenv::TempDir dir, cache;
    testenv::writeFile(dir / "a/f", "x");
    int calls = 0;
    FileIndex::Options options{.cacheDir = cache.path(), .clock = {}};
    // The walk starts at 0 and ends `took` seconds later.
    options.clock = [&] {
      const double at = calls++ == 0 ? 0.0 : took;
      return std::chrono::steady_clock::time_point(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(at)));
    };
    FileIndex index(options);
    index.tree(dir.path(), false, nullptr);
    EXPECT_EQ(index.isKept(dir.path(), false), took >= 2.0) << took;
    Background::waitIdle();
    EXPECT_EQ(fs::is_empty(cache.path()), took < 2.0) << took;
  }
}

TEST(FileIndex, KeptIndexIsSavedAndOneKeyAtATime) {
  testenv::TempDir dir, cache;
  testenv::writeFile(dir / "a/f", "x");
  const std::string link = dir.path() + "-link";
  fs::create_directory_symlink(dir.path(), link);
  FileIndex index(keepAll(cache.path()));

  index.tree(dir.path(), false, nullptr);
  EXPECT_TRUE(index.isKept(link, false));  // one index for the link and the real path
  EXPECT_FALSE(index.isKept(dir.path(), true));
  index.tree(dir.path(), true, nullptr);
  EXPECT_TRUE(index.isKept(dir.path(), true));
  EXPECT_FALSE(index.isKept(dir.path(), false));  // asking for the other key dropped it
  Background::waitIdle();
  const std::string plain = cache / FileIndex::fileName(FileIndex::key(dir.path(), false));
  const std::string cloud = cache / FileIndex::fileName(FileIndex::key(dir.path(), true));
  EXPECT_TRUE(fs::exists(plain));
  EXPECT_TRUE(fs::exists(cloud));
  // The trees name files of private folders: each cache file is the owner's alone.
  EXPECT_EQ(fs::status(plain).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(cloud).permissions(), fs::perms(0600));

  index.forget(dir.path(), true, false);
  EXPECT_FALSE(index.isKept(dir.path(), true));
  EXPECT_TRUE(fs::exists(cloud));
  index.forget(dir.path(), true, true);
  EXPECT_FALSE(fs::exists(cloud));
  fs::remove(link);
}

TEST(FileIndex, OnTreeHookGetsEveryTreeHandedOut) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "f", "x");
  std::atomic<int> calls{0};
  std::atomic<bool> cloud{false};
  FileIndex::setOnTree([&](const IndexTree& t, bool includeCloud) {
    if (t.root == dir.path()) ++calls;
    cloud = includeCloud;
  });
  FileIndex index(keepNone(""));
  index.tree(dir.path(), true, nullptr);
  index.tree(dir.path(), true, nullptr);
  Background::waitIdle();
  FileIndex::setOnTree(nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(cloud);
}

TEST(FileIndex, CacheFilesOfAnotherRootOrDamagedAreDeletedForeignOnesKept) {
  testenv::TempDir dir, cache;
  testenv::writeFile(dir / "a/f", "x");
  const std::string key = FileIndex::key(dir.path(), false);
  const std::string file = cache / FileIndex::fileName(key);
  {
    FileIndex writer(keepAll(cache.path()));
    writer.tree(dir.path(), false, nullptr);
    Background::waitIdle();
  }
  const std::string good = testenv::readFile(file);
  ASSERT_FALSE(good.empty());

  struct Case {
    const char* what;
    std::string bytes;
    bool kept;  // the file stays on disk
  };
  std::string otherRoot = good;
  otherRoot.replace(otherRoot.find(dir.path()), 1, "#");  // same length, another root
  std::string otherVolume = good;
  otherVolume[20] = otherVolume[20] == 'A' ? 'B' : 'A';
  std::string otherVersion = good;
  otherVersion[4] = 9;
  const Case cases[] = {
      {"another root", otherRoot, false},
      {"another volume", otherVolume, false},
      {"truncated", good.substr(0, good.size() - 3), false},
      {"another version", otherVersion, true},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    testenv::writeFile(file, c.bytes);
    FileIndex reader(keepNone(cache.path()));
    IndexTree t = reader.tree(dir.path(), false, nullptr);
    EXPECT_FALSE(reader.isKept(dir.path(), false)) << c.what;  // walked, not loaded
    EXPECT_EQ(t.dirs.size(), 2u) << c.what;
    EXPECT_EQ(fs::exists(file), c.kept) << c.what;
  }
  testenv::writeFile(file, good);
  FileIndex reader(keepNone(cache.path()));
  reader.tree(dir.path(), false, nullptr);
  EXPECT_TRUE(reader.isKept(dir.path(), false));
}

// A generated tree of 40,000 files: totals against find, recorded files
// against the rule, and a reload in a new process giving the same paths and totals.
// Its 8,500 folders are more than two of the largest ranges the walk, the
// totals and the cache file split their work into.
TEST(FileIndex, LargeTreeMatchesFindAndReloadsInAnotherProcess) {
  testenv::TempDir dir, cache;
  const std::string r = dir.path();
  treemaker::make(r, 8'500, 40'000, 7);

  FileIndex index(keepAll(cache.path()));
  IndexTree t = index.tree(r, false, nullptr);
  Background::waitIdle();

  // Per-link allocated sum of regular files, and every file the rule records.
  std::istringstream found(run("find " + quote(r) + " -xdev -type f -printf '%b %s %p\\n'"));
  int64_t blocks = 0;
  std::set<std::string> want;
  int64_t b, s;
  std::string p;
  while (found >> b >> s && std::getline(found >> std::ws, p)) {
    blocks += b;
    if (IndexWalker::records(p.substr(p.rfind('/') + 1), s, b * 512)) want.insert(p);
  }
  EXPECT_EQ(t.totals()[0], blocks * 512);
  std::set<std::string> got;
  for (size_t i = 0; i < t.dirs.size(); ++i)
    for (const auto& f : t.dirs[i].files) got.insert(t.path(int(i)) + "/" + f.name);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);

  // A new process reads the cache file back.
  std::string out = run(quote(INDEX_DUMP) + " " + quote(cache.path()) + " " + quote(r));
  std::istringstream lines(out);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, "loaded");
  std::map<std::string, int64_t> reloaded, mine;
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.rfind('\t');
    reloaded[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
  }
  auto totals = t.totals();
  for (size_t i = 0; i < t.dirs.size(); ++i)
    if (t.dirs[i].alive) mine[t.path(int(i))] = totals[i];
  EXPECT_EQ(reloaded.size(), mine.size());
  EXPECT_TRUE(reloaded == mine);
  removeTree(r);
}

// A burst of random changes while the index is kept; the refreshed tree must
// equal a fresh walk, record by record.
TEST(FileIndex, RandomChangesThenTreeEqualsFreshWalk) {
  testenv::TempDir dir, cache;
  const std::string r = dir.path();
  treemaker::Made made = treemaker::make(r, 400, 4000, 3);
  FileIndex index(keepAll(cache.path()));
  index.tree(r, false, nullptr);
  index.tree(r, false, nullptr);  // settles what the start reported from the folders' times

  std::mt19937 rng(11);
  std::vector<std::string> dirs = {r}, files;
  for (auto& e : fs::recursive_directory_iterator(r)) {
    if (e.is_symlink()) continue;
    if (e.is_directory())
      dirs.push_back(e.path());
    else if (e.is_regular_file())
      files.push_back(e.path());
  }
  auto pick = [&](std::vector<std::string>& v) -> std::string { return v.empty() ? r : v[rng() % v.size()]; };
  std::error_code ec;
  for (int i = 0; i < 1000; ++i) {
    switch (rng() % 5) {
      case 0: {  // mkdir, sometimes with a file inside
        std::string d = pick(dirs) + "/m" + std::to_string(i);
        if (fs::create_directory(d, ec)) {
          dirs.push_back(d);
          if (rng() % 2) testenv::writeFile(d + "/x.jpg", std::string(30'000, 'p'));
        }
        break;
      }
      case 1: {  // rm -r of a folder (never the root)
        std::string d = pick(dirs);
        if (d != r) fs::remove_all(d, ec);
        break;
      }
      case 2: {  // mv of a file or folder into another folder
        std::string from = rng() % 2 ? pick(dirs) : pick(files);
        std::string to = pick(dirs) + "/mv" + std::to_string(i);
        if (from != r && !to.starts_with(from + "/")) fs::rename(from, to, ec);
        break;
      }
      case 3:  // append
        appendBytes(pick(files), 1 + rng() % 150'000);
        break;
      case 4:  // truncate
        fs::resize_file(pick(files), rng() % 200'000, ec);
        break;
    }
  }
  ScanCounter counter;
  IndexTree refreshed = index.tree(r, false, &counter);
  EXPECT_EQ(counter.snapshot().phase, "Checking for changes");
  expectSameTree(refreshed, fresh(r));
  EXPECT_TRUE(index.isKept(r, false));
}

TEST(FileIndex, FolderReplacedUnderItsOldNameIsReadAgain) {
  testenv::TempDir dir, cache;
  // Removing the old B/sub, which is empty, reports B and A but nothing in sub.
  fs::create_directories(dir / "A/B/sub");
  testenv::writeFile(dir / "A/C/sub/new.jpg", std::string(30'000, 'n'));
  FileIndex index(keepAll(cache.path()));
  index.tree(dir.path(), false, nullptr);
  index.tree(dir.path(), false, nullptr);

  fs::remove_all(dir / "A/B");
  fs::rename(dir / "A/C", dir / "A/B");
  expectSameTree(index.tree(dir.path(), false, nullptr), fresh(dir.path()));
}

TEST(FileIndex, FolderMadeWhileNotRunningIsFollowedAfterReload) {
  testenv::TempDir dir, cache;
  fs::create_directories(dir / "a");
  {
    FileIndex before(keepAll(cache.path()));
    before.tree(dir.path(), false, nullptr);
    Background::waitIdle();
  }
  fs::create_directories(dir / "a/new/deeper");
  FileIndex after(keepAll(cache.path()));
  expectSameTree(after.tree(dir.path(), false, nullptr), fresh(dir.path()));
  ASSERT_TRUE(after.isKept(dir.path(), false));  // loaded, not walked

  testenv::writeFile(dir / "a/new/deeper/big", std::string(200'000, 'b'));
  expectSameTree(after.tree(dir.path(), false, nullptr), fresh(dir.path()));
}

TEST(FileIndex, LostEventsRebuildWithinTheRequest) {
  testenv::TempDir dir, cache;
  const std::string r = dir.path();
  treemaker::make(r, 300, 3000, 5);
  fs::create_directory(dir / "burst");
  FileIndex index(keepAll(cache.path()));
  index.tree(r, false, nullptr);
  index.tree(r, false, nullptr);

  ChangeWatcher::holdReadersForTesting(true);
  // More creations than the kernel queues: the queue overflows.
  const int burst = std::stoi(testenv::readFile("/proc/sys/fs/inotify/max_queued_events")) + 1000;
  for (int i = 0; i < burst; ++i) testenv::writeFile(dir / "burst/f" + std::to_string(i), "");
  ScanCounter counter;
  IndexTree t = index.tree(r, false, &counter);
  ChangeWatcher::holdReadersForTesting(false);
  // A rebuild lists the whole tree again, not only the folder that changed.
  EXPECT_GT(counter.snapshot().files, burst + 3000);
  expectSameTree(t, fresh(r));
}

// Files changed in place while no index ran leave their folders' times alone.
// After a reload, the check finds them and has the cache file rewritten with
// the corrections, without another request; a tree found unchanged is not
// written again.
TEST(FileIndex, CheckAfterReloadFindsFilesChangedInPlace) {
  struct Case {
    const char* name;
    std::function<void(const std::string& top)> change;
  };
  auto rewrite = [](const std::string& path, size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    std::string data(n, 'r');
    ASSERT_EQ(::write(fd, data.data(), n), ssize_t(n));
    ::close(fd);
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&) {}},
      {"append past the recording size", [](const std::string& r) { appendBytes(r + "/a/small.txt", 100'000); }},
      {"truncate", [](const std::string& r) { fs::resize_file(r + "/a/b/mid.bin", 0); }},
      {"rewrite smaller", [&](const std::string& r) { rewrite(r + "/a/b/mid.bin", 3'000); }},
      // Same blocks on disk, so the same bytes: only the change time tells.
      {"photo grows to be recorded", [](const std::string& r) { appendBytes(r + "/c/IMG_2.jpg", 1'100); }},
      {"sparse length past the recording size",
       [](const std::string& r) { fs::resize_file(r + "/c/notes.txt", 500'000); }},
  };
  std::vector<std::unique_ptr<testenv::TempDir>> dirs, caches;
  for (size_t i = 0; i < cases.size(); ++i) {
    auto& d = *dirs.emplace_back(std::make_unique<testenv::TempDir>());
    caches.emplace_back(std::make_unique<testenv::TempDir>());
    fs::create_directories(d / "a/b");
    fs::create_directories(d / "c");
    testenv::writeFile(d / "a/small.txt", std::string(1'000, 's'));
    testenv::writeFile(d / "a/b/mid.bin", std::string(60'000, 'm'));
    testenv::writeFile(d / "c/IMG_2.jpg", std::string(19'000, 'p'));
    testenv::writeFile(d / "c/notes.txt", std::string(700, 'n'));
  }
  // Older than the 2 seconds before a save that a reload reads again anyway.
  for (const auto& d : dirs) ASSERT_TRUE(testenv::waitPastChangeTimeOf(*d / "c/notes.txt", 2.1));

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string r = dirs[i]->path(), cacheDir = caches[i]->path();
    const std::string file = cacheDir + "/" + FileIndex::fileName(FileIndex::key(r, false));
    {
      FileIndex before(keepAll(cacheDir));
      before.tree(r, false, nullptr);
      Background::waitIdle();
    }
    const std::string saved = testenv::readFile(file);
    ASSERT_FALSE(saved.empty());

    cases[i].change(r);
    FileIndex after(keepAll(cacheDir));
    after.tree(r, false, nullptr);
    ASSERT_TRUE(after.isKept(r, false));  // read back, not walked
    after.waitForChecks();
    Background::waitIdle();

    const std::string rewritten = testenv::readFile(file);
    if (i == 0) {
      EXPECT_EQ(rewritten, saved);
      continue;
    }
    EXPECT_NE(rewritten, saved);
    IndexFile::Decoded d =
        IndexFile::decode(rewritten, r, false, r, [](const std::string& p) { return VolumeId::of(p); });
    ASSERT_EQ(d.outcome, IndexFile::Outcome::ok);
    expectSameTree(d.tree, fresh(r));
  }
}
