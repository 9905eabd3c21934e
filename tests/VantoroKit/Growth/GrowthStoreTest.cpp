#include "VantoroKit/Growth/GrowthStore.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <mutex>

#include "Platform/Files/Files.h"
#include "Platform/Services/Background.h"
#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Duplicates/DupScanner.h"
#include "VantoroKit/Growth/GrowthSnapshot.h"
#include "VantoroKit/Growth/GrowthTracking.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Growth/GrowthTestSupport.h"

namespace fs = std::filesystem;
using GrowthStore::Entry;

namespace {

constexpr double T = 1'700'000'000;
constexpr double kDay = 86'400;

// Counts "growthRecorded" posts and keeps their objects.
class Posts {
 public:
  Posts() {
    token_ = NotificationCenter::observe(kGrowthRecorded, [this](const std::string& root) {
      std::lock_guard g(m_);
      roots_.push_back(root);
    });
  }
  ~Posts() { NotificationCenter::remove(token_); }
  std::vector<std::string> roots() {
    std::lock_guard g(m_);
    return roots_;
  }

 private:
  NotificationCenter::Token token_;
  std::mutex m_;
  std::vector<std::string> roots_;
};

std::vector<std::string> names(const std::string& root) {
  std::vector<std::string> out;
  for (const Entry& e : GrowthStore::list(root)) out.push_back(fs::path(e.url).filename().string());
  return out;
}

std::string stamp(double date, bool cloud = false) {
  return std::to_string(int64_t(date)) + (cloud ? "-c" : "") + ".snap";
}

std::vector<double> dates(const std::vector<Entry>& entries) {
  std::vector<double> out;
  for (const Entry& e : entries) out.push_back(e.date);
  return out;
}

Entry entry(double date, bool cloud = false) { return {"/g/" + stamp(date, cloud), date, cloud}; }

}  // namespace

TEST(GrowthStore, KeysEachRootPathSpellingToItsOwnFolder) {
  testenv::TempHome home;
  EXPECT_EQ(GrowthStore::baseDir(), home / ".local/share/Vantoro/growth");
  EXPECT_EQ(GrowthStore::dir(""), GrowthStore::baseDir() + "/cbf29ce484222325");
  EXPECT_EQ(GrowthStore::dir("a"), GrowthStore::baseDir() + "/af63dc4c8601ec8c");
  EXPECT_EQ(GrowthStore::dir("/srv/data"), GrowthStore::dir("/srv/data"));
  EXPECT_NE(GrowthStore::dir("/srv/data"), GrowthStore::dir("/srv/data/"));
  EXPECT_FALSE(fs::exists(GrowthStore::baseDir()));
}

TEST(GrowthStore, ListsOnlyNamesOfDecimalSeconds) {
  testenv::TempHome home;
  EXPECT_TRUE(GrowthStore::list("/r").empty());
  const std::string d = GrowthStore::dir("/r");
  for (const char* n :
       {"86400-c.snap", "100.snap", "123456789012.snap", "notes.snap", "100.txt", "nan.snap", "1e300.snap", "-5.snap",
        "+5.snap", "1234567890123.snap", "5-c-c.snap", ".snap", "-c.snap", "7.snap.tmp-1", "8.SNAP"})
    testenv::writeFile(d + "/" + n, "x");
  const auto entries = GrowthStore::list("/r");
  EXPECT_EQ(dates(entries), (std::vector<double>{123456789012, 86400, 100}));
  // 1970-01-02 00:00:00 UTC, counting cloud folders.
  EXPECT_EQ(entries[1], (Entry{d + "/86400-c.snap", 86400, true}));
  EXPECT_FALSE(entries[2].cloud);
}

TEST(GrowthStore, RecordsAtMostOneAnHourUnlessForcedOrAddingCloudFolders) {
  testenv::TempHome home;
  testenv::TempDir root;
  const IndexTree tree = testenv::TreeBuilder(root.path(), 20'000'000).tree;
  Posts posts;
  const struct {
    const char* step;
    double now;
    bool cloud, force, written;
    std::vector<std::string> files;
  } steps[] = {
      {"first", T, false, false, true, {stamp(T)}},
      {"3,599 s later", T + 3599, false, false, false, {stamp(T)}},
      {"3,600 s later", T + 3600, false, false, true, {stamp(T + 3600), stamp(T)}},
      {"forced 10 minutes later: replaces", T + 4200, false, true, true, {stamp(T + 4200), stamp(T)}},
      {"cloud 10 minutes later: replaces", T + 4800, true, false, true, {stamp(T + 4800, true), stamp(T)}},
      {"not cloud after cloud", T + 5400, false, false, false, {stamp(T + 4800, true), stamp(T)}},
      {"cloud after cloud", T + 5400, true, false, false, {stamp(T + 4800, true), stamp(T)}},
      {"before the newest", T + 4000, false, false, false, {stamp(T + 4800, true), stamp(T)}},
      {"forced in the same second", T + 4800.5, true, true, true, {stamp(T + 4800, true), stamp(T)}},
  };
  size_t written = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    EXPECT_EQ(GrowthStore::record(tree, s.cloud, s.force, s.now), s.written);
    EXPECT_EQ(names(root.path()), s.files);
    written += s.written;
    EXPECT_EQ(posts.roots(), std::vector<std::string>(written, root.path()));
  }
  const auto back = GrowthSnapshot::decode(Files::readAll(GrowthStore::list(root.path())[0].url).data);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->date, T + 4800.5);
  EXPECT_TRUE(back->cloud);
}

TEST(GrowthStore, RootsBelowTenMillionBytesNeedForce) {
  testenv::TempHome home;
  testenv::TempDir a, b;
  EXPECT_FALSE(GrowthStore::record(testenv::TreeBuilder(a.path(), 9'999'999).tree, false, false, T));
  EXPECT_TRUE(names(a.path()).empty());
  EXPECT_TRUE(GrowthStore::record(testenv::TreeBuilder(a.path(), 9'999'999).tree, false, true, T));
  EXPECT_EQ(names(a.path()), std::vector<std::string>{stamp(T)});
  EXPECT_TRUE(GrowthStore::record(testenv::TreeBuilder(b.path(), 10'000'000).tree, false, false, T));
  EXPECT_FALSE(GrowthStore::record(IndexTree{b.path(), b.path(), {}}, false, true, T + 7200));
}

TEST(GrowthStore, AFailedWriteKeepsTheFileItWouldReplace) {
  testenv::TempHome home;
  testenv::TempDir root;
  const IndexTree tree = testenv::TreeBuilder(root.path(), 20'000'000).tree;
  ASSERT_TRUE(GrowthStore::record(tree, false, false, T));
  Posts posts;
  // Files may grow to 64 bytes: the new snapshot cannot be written, even by root.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tight = old;
  tight.rlim_cur = 64;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tight);
  const bool written = GrowthStore::record(tree, true, true, T + 600);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(names(root.path()), std::vector<std::string>{stamp(T)});
  EXPECT_TRUE(posts.roots().empty());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(GrowthStore::dir(root.path()))) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{stamp(T)});  // no temporary file either
}

TEST(GrowthStore, KeepThinsByCalendarDayAndWeek) {
  const double now = 1718452800;  // Saturday 2024-06-15 12:00:00 UTC
  const Calendar iso = Calendar::withWeeks(2, 4, 0);
  auto kept = [&](std::vector<Entry> entries, const Calendar& c) {
    return GrowthStore::keep(std::move(entries), now, c);
  };
  const double fiveDays = now - 5 * kDay, thirtyDays = now - 30 * kDay;  // Monday the 10th, Thursday 16 May
  EXPECT_EQ(kept({entry(now - 23 * 3600), entry(now), entry(now - 3600)}, iso),
            (std::vector<Entry>{entry(now), entry(now - 3600), entry(now - 23 * 3600)}));
  EXPECT_EQ(kept({entry(fiveDays - 4 * 3600), entry(fiveDays - 2 * 3600)}, iso),
            std::vector<Entry>{entry(fiveDays - 2 * 3600)});
  EXPECT_EQ(kept({entry(fiveDays - 4 * 3600, true), entry(fiveDays - 2 * 3600)}, iso),
            std::vector<Entry>{entry(fiveDays - 4 * 3600, true)});
  EXPECT_EQ(kept({entry(fiveDays - 4 * 3600, true), entry(fiveDays - 2 * 3600, true)}, iso),
            std::vector<Entry>{entry(fiveDays - 2 * 3600, true)});
  // A day old to the second is thinned by its calendar day; one second younger is kept whatever its day.
  EXPECT_EQ(kept({entry(now - kDay + 1), entry(now - kDay), entry(now - kDay - 3600)}, iso),
            (std::vector<Entry>{entry(now - kDay + 1), entry(now - kDay)}));
  // 00:30 and 23:30 the day before are two days in UTC, one two hours east of it.
  const std::vector<Entry> midnight = {entry(fiveDays - 11.5 * 3600), entry(fiveDays - 12.5 * 3600)};
  EXPECT_EQ(kept(midnight, iso).size(), 2u);
  EXPECT_EQ(kept(midnight, Calendar::withWeeks(2, 4, 7200)), std::vector<Entry>{midnight[0]});
  // Wednesday to Friday of one week; Sunday belongs to the next week only when weeks start on Sunday.
  EXPECT_EQ(kept({entry(thirtyDays - kDay), entry(thirtyDays), entry(thirtyDays + kDay)}, iso),
            std::vector<Entry>{entry(thirtyDays + kDay)});
  const std::vector<Entry> friSun = {entry(thirtyDays + kDay), entry(thirtyDays + 3 * kDay)};
  EXPECT_EQ(kept(friSun, iso).size(), 1u);
  EXPECT_EQ(kept(friSun, Calendar::withWeeks(1, 1, 0)).size(), 2u);

  std::vector<Entry> weekly;
  for (int i = 0; i < 70; ++i) weekly.push_back(entry(now - 15 * kDay - i * 7 * kDay));
  const auto thinned = kept(weekly, iso);
  EXPECT_EQ(thinned, std::vector<Entry>(weekly.begin(), weekly.begin() + 60));
}

TEST(GrowthStore, RecordThinsTheFolderAndLeavesOtherFiles) {
  testenv::TempHome home;
  testenv::TempDir root;
  const std::string d = GrowthStore::dir(root.path());
  for (int i = 0; i < 70; ++i) testenv::writeFile(d + "/" + stamp(T - 15 * kDay - i * 7 * kDay), "old");
  testenv::writeFile(d + "/notes.snap", "n");
  testenv::writeFile(d + "/readme.txt", "r");
  ASSERT_TRUE(GrowthStore::record(testenv::TreeBuilder(root.path(), 20'000'000).tree, false, false, T));
  const auto entries = GrowthStore::list(root.path());
  ASSERT_EQ(entries.size(), 60u);
  EXPECT_EQ(entries.front().date, T);
  EXPECT_EQ(entries.back().date, T - 15 * kDay - 58 * 7 * kDay);
  EXPECT_TRUE(fs::exists(d + "/notes.snap"));
  EXPECT_TRUE(fs::exists(d + "/readme.txt"));
}

TEST(GrowthStore, BaselineIsAnOlderSnapshot) {
  const std::vector<Entry> four = {entry(T), entry(T - 10 * 3600), entry(T - 21 * 3600), entry(T - 3 * kDay)};
  const std::vector<Entry> two = {entry(T), entry(T - 2 * 3600)};
  const struct {
    const char* name;
    std::vector<Entry> entries;
    GrowthCompare compare;
    std::optional<Entry> want;
  } cases[] = {
      {"day", four, GrowthCompare::day(), four[2]},
      {"week: none old enough, the oldest", four, GrowthCompare::week(), four[3]},
      {"month", four, GrowthCompare::month(), four[3]},
      {"day of two", two, GrowthCompare::day(), two[1]},
      {"a listed snapshot", four, GrowthCompare::snapshot(T - 21 * 3600), four[2]},
      {"the newest is never one", four, GrowthCompare::snapshot(T), four[1]},
      {"a snapshot no longer listed", four, GrowthCompare::snapshot(T - 5), four[1]},
      {"one entry", {entry(T)}, GrowthCompare::day(), std::nullopt},
      {"no entry", {}, GrowthCompare::snapshot(T), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(GrowthStore::baseline(c.entries, c.compare), c.want) << c.name;
  const std::vector<Entry> exact = {entry(T), entry(T - 72'000), entry(T - 80'000)};
  EXPECT_EQ(GrowthStore::baseline(exact, GrowthCompare::day()), exact[1]);
}

TEST(GrowthCompare, EqualityAndHashLookAtTheDateOnlyForSnapshots) {
  GrowthCompare day = GrowthCompare::day();
  day.date = 5;  // ignored
  EXPECT_EQ(day, GrowthCompare::day());
  EXPECT_EQ(std::hash<GrowthCompare>()(day), std::hash<GrowthCompare>()(GrowthCompare::day()));
  EXPECT_NE(GrowthCompare::day(), GrowthCompare::week());
  EXPECT_EQ(GrowthCompare::snapshot(T), GrowthCompare::snapshot(T));
  EXPECT_NE(GrowthCompare::snapshot(T), GrowthCompare::snapshot(T + 1));
}

// End to end: a Duplicates scan asks the shared file index for the folder's
// tree, and the tracking hook records it.
TEST(GrowthTracking, ADuplicatesScanLeavesOneSnapshotAnHour) {
  testenv::TempHome home;
  testenv::TempDir scan;
  const std::string blob(11'000'000, 'b');
  testenv::writeFile(scan / "big/blob", blob);
  testenv::writeFile(scan / "big/copy", blob);
  testenv::writeFile(scan / "small/f", std::string(5000, 's'));
  Posts posts;
  GrowthTracking::install();
  const std::string root = FileIndex::realPath(scan.path());

  EXPECT_EQ(DupScanner::scan(scan.path(), 100'000, DupKeep::oldest).size(), 1u);
  Background::waitIdle();
  const auto entries = GrowthStore::list(root);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].cloud);
  EXPECT_EQ(posts.roots(), std::vector<std::string>{root});
  const auto s = GrowthSnapshot::decode(Files::readAll(entries[0].url).data);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->root, root);
  EXPECT_EQ(s->folders.size(), 2u);
  EXPECT_EQ(s->folders[1].path, "big");
  EXPECT_GE(s->folders[1].sizes.bytes, 22'000'000);
  EXPECT_TRUE(s->small.contains(GrowthSnapshot::hash("small")));

  // Within the hour: nothing more.
  DupScanner::scan(scan.path(), 100'000, DupKeep::oldest);
  Background::waitIdle();
  FileIndex::setOnTree(nullptr);
  EXPECT_EQ(GrowthStore::list(root).size(), 1u);
  EXPECT_EQ(posts.roots().size(), 1u);
}
