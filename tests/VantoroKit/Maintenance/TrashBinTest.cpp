// Emptying the Trash of a temporary home for good, without the helper:
// what is an item, what is measured and freed, what stays, the records, and
// the notification on every path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Maintenance/TrashBin.h"
#include "tests/TestEnv.h"
#include "tests/TestMount.h"
#include "tests/VantoroKit/CleanCount.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/Maintenance/TrashHome.h"

namespace {

namespace fs = std::filesystem;
using namespace trashhome;

// A folder of the home bind-mounted inside a Trash item (same volume, same
// device number): emptying never deletes what shows through it, and the item
// counts as left, not freed.
TEST(TrashBin, EmptyNeverDeletesThroughABindMount) {
  if (!testenv::mayBindMount())
    GTEST_SKIP() << "the kernel refuses this process a mount namespace of its own, and a user namespace for one";
  testenv::TempHome home;
  testenv::NoHelper helper;
  const std::string a = item("a.bin", 100'000);
  const std::string mounted = item("mounted", 0);
  fs::remove(mounted);
  testenv::writeFile(mounted + "/inner.bin", std::string(20'000, 'i'));
  fs::create_directories(mounted + "/view");
  for (const char* f : {"one.txt", "two.txt", "sub/three.txt"})
    testenv::writeFile(home / "Documents/" + f, std::string(10'000, 'p'));
  const int64_t sizeOfA = FS::size(a);

  const int answer = testenv::withBindMount(home / "Documents", mounted + "/view", [&] {
    const TrashBin::Emptied emptied = TrashBin::empty();
    REQUIRE(emptied.freed == sizeOfA);
    REQUIRE(emptied.failed == 1);
    REQUIRE(fs::exists(mounted + "/view/sub/three.txt"));
    return 0;
  });
  EXPECT_EQ(answer, 0);
  for (const char* f : {"one.txt", "two.txt", "sub/three.txt"}) EXPECT_TRUE(fs::exists(home / "Documents/" + f)) << f;
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(mounted));
}

TEST(TrashBin, EmptyDeletesEveryItemButLeavesWhatLinksPointAt) {
  testenv::TempHome home;
  testenv::NoHelper helper;
  testenv::CleanCount cleaned;
  // No Trash at all yet.
  EXPECT_TRUE(TrashBin::items().empty());
  EXPECT_EQ(TrashBin::size(), 0);
  EXPECT_EQ(TrashBin::empty(), TrashBin::Emptied{});
  EXPECT_EQ(cleaned.count, 1);

  const std::string a = item("a.bin", 100'000);
  const std::string project = item("Project", 0);
  fs::remove(project);
  testenv::writeFile(project + "/src/main.c", std::string(30'000, 'c'));
  testenv::writeFile(project + "/.DS_Store", std::string(6'000, 'd'));  // part of the folder: measured and deleted
  testenv::writeFile(home / "Documents/keep/precious.txt", std::string(50'000, 'p'));
  fs::create_directory_symlink(home / "Documents/keep", project + "/keep");
  testenv::writeFile(files() + "/.DS_Store", "finder");  // the Trash's own: never an item
  const std::string hidden = item(".hidden", 4'000);

  const auto items = TrashBin::items();
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()), (std::set<std::string>{a, project, hidden}));
  const int64_t size = FS::size(a) + FS::size(project) + FS::size(hidden);
  EXPECT_GT(FS::size(project), 36'000);
  EXPECT_LT(FS::size(project), 50'000);  // the link's target is not in it
  EXPECT_EQ(TrashBin::size(), size);

  EXPECT_EQ(TrashBin::empty(), (TrashBin::Emptied{size, 0}));
  EXPECT_EQ(cleaned.count, 2);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(files())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{".DS_Store"});
  for (const char* name : {"a.bin", "Project", ".hidden"}) EXPECT_FALSE(fs::exists(record(name))) << name;
  EXPECT_TRUE(fs::exists(home / "Documents/keep/precious.txt"));

  // Nothing left to do the second time.
  EXPECT_EQ(TrashBin::empty(), TrashBin::Emptied{});
  EXPECT_EQ(cleaned.count, 3);
}

TEST(TrashBin, ItemsNobodyMayDeleteStayWithTheirRecordsWithoutTheHelper) {
  if (::geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
  testenv::TempHome home;
  testenv::NoHelper helper;
  Immutable immutable;
  const std::string a = item("a.bin", 20'000);
  const std::string b = item("b.bin", 20'000);
  const std::string c = item("c.bin", 20'000);
  if (!immutable.add(b) || !immutable.add(c)) GTEST_SKIP() << "the file system takes no immutable flag";
  const int64_t freed = FS::size(a);
  EXPECT_EQ(TrashBin::empty(), (TrashBin::Emptied{freed, 2}));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(record("a.bin")));
  EXPECT_TRUE(fs::exists(record("b.bin")));
  EXPECT_TRUE(fs::exists(record("c.bin")));
  // Again: only the two are found, and stay.
  EXPECT_EQ(TrashBin::empty(), (TrashBin::Emptied{0, 2}));
}

TEST(TrashBin, AnItemAlreadyGoneIsNeitherFreedNorLeft) {
  testenv::TempHome home;
  const std::string a = item("a.bin", 20'000);
  const std::string gone = files() + "/gone.bin";
  auto d = TrashBin::remove({gone, a}, {{gone, 5'000}, {a, 20'480}});
  EXPECT_EQ(d.freed, 20'480);
  EXPECT_TRUE(d.stuck.empty());
}

}  // namespace
