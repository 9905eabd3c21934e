// The Maintenance model without the helper, in a temporary home with
// stand-in tools: helper tasks refused without approval, the figures of a
// refresh, the Launch Services rebuild (and its Linux stand-in), and the
// Trash task's outcome.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Maintenance/MaintenanceModel.h"
#include "VantoroKit/Maintenance/TrashBin.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/Maintenance/RunTask.h"
#include "tests/VantoroKit/Maintenance/TrashHome.h"
#include "tests/VantoroKit/ModelSettle.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace trashhome;

const std::string kFixtures = VANTORO_FIXTURES "/Maintenance/";

// Stand-in tools in a folder of their own; each leaves "<name>.started" as it
// starts, records its arguments in "<name>.args" beside it and exits with the
// status in "<name>.status" (0 when there is none), after waiting while
// "<name>.hold" exists.
class Tools {
 public:
  MaintenanceTools::Paths paths;

  Tools() {
    paths.tmutil = dir_ / "tmutil";
    paths.lsregister = dir_ / "lsregister";
    paths.updateDesktopDatabase = dir_ / "update-desktop-database";
    paths.applicationFolders = {dir_ / "user-apps", dir_ / "missing-apps", dir_ / "system-apps"};
    // Nothing of the machine's: no service runs, no search indexer is on the path.
    paths.dscacheutil = dir_ / "dscacheutil";
    paths.systemctl = dir_ / "systemctl";
    paths.searchPath = dir_ / "path";
    fs::create_directories(dir_ / "path");
    fs::create_directories(dir_ / "user-apps");
    fs::create_directories(dir_ / "system-apps");
    for (const char* name : {"lsregister", "update-desktop-database"}) add(name, "");
  }
  // A tool that prints `output` besides what every stand-in does.
  void add(const std::string& name, const std::string& output) {
    const std::string me = dir_ / name;
    testenv::writeFile(me,
                       "#!/bin/sh\n"
                       ": > '" +
                           me +
                           ".started'\n"
                           "while [ -e '" +
                           me +
                           ".hold' ]; do sleep 0.02; done\n"
                           "echo \"$*\" > '" +
                           me +
                           ".args'\n"
                           "printf '%s' '" +
                           output +
                           "'\n"
                           "exit $(cat '" +
                           me + ".status' 2>/dev/null || echo 0)\n");
    ::chmod(me.c_str(), 0755);
  }
  // A program on the search path that appends "name args" to "calls".
  void onPath(const std::string& name) {
    const std::string me = dir_ / ("path/" + name);
    testenv::writeFile(me, "#!/bin/sh\necho \"" + name + " $*\" >> '" + (dir_ / "calls") + "'\nexit $(cat '" + me +
                               ".status' 2>/dev/null || echo 0)\n");
    ::chmod(me.c_str(), 0755);
  }
  std::string calls() { return testenv::readFile(dir_ / "calls"); }
  void remove(const std::string& name) { fs::remove(dir_ / name); }
  void status(const std::string& name, int s) { testenv::writeFile(dir_ / (name + ".status"), std::to_string(s)); }
  void hold(const std::string& name, bool on) {
    if (on)
      testenv::writeFile(dir_ / (name + ".hold"), "");
    else
      fs::remove(dir_ / (name + ".hold"));
  }
  std::string args(const std::string& name) { return testenv::readFile(dir_ / (name + ".args")); }
  bool started(const std::string& name) { return fs::exists(dir_ / (name + ".started")); }
  std::string folder(const std::string& name) { return dir_ / name; }

 private:
  testenv::TempDir dir_;
};

void refreshed(MaintenanceModel& m) {
  bool done = false;
  m.refresh([&] { done = true; });
  ASSERT_TRUE(testenv::waitUntil([&] { return done; }, 30000));
}

TEST(MaintenanceModel, TheFiveTasksInTheirOrder) {
  std::vector<std::string> ids;
  for (const MaintenanceTask& t : MaintenanceTask::all())
    ids.push_back(t.id + (t.needsAdmin ? "*" : "") + (t.confirm ? "?" : ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"trash?", "flushdns*", "reindex*", "launchservices", "thin*?"}));
}

TEST(MaintenanceModel, HelperTasksWithoutApprovalOnlySayTheyNeedIt) {
  testenv::TempHome home;
  testenv::NoHelper helper;
  Tools tools;
  item("a.bin", 20'000);
  MaintenanceModel m(tools.paths, nullptr);
  for (const char* id : {"flushdns", "reindex", "thin"}) {
    m.run(id);
    EXPECT_TRUE(m.running().empty());
    EXPECT_EQ(m.results().at(id), "Needs admin access");
  }
  EXPECT_EQ(m.results().size(), 3u);
  // No refresh followed: the Trash was never measured.
  testenv::settle(m);
  EXPECT_EQ(m.trashSize(), 0);
}

TEST(MaintenanceModel, RefreshMeasuresTheTrashAndCountsTimeMachineSnapshotLines) {
  testenv::TempHome home;
  Tools tools;
  tools.add("tmutil",
            "Snapshots for disk /:\n"
            "com.apple.TimeMachine.2024-05-01-101010.local\n\n"
            "com.apple.TimeMachine.2024-05-02-101010.local\n"
            "com.example.Other.2024-05-02\n");
  item("a.bin", 20'000);
  item("b.bin", 30'000);
  MaintenanceModel m(tools.paths, nullptr);
  ASSERT_NO_FATAL_FAILURE(refreshed(m));
  EXPECT_EQ(m.trashSize(), TrashBin::size());
  EXPECT_GE(m.trashSize(), 50'000);
  EXPECT_EQ(m.snapshots(), 2);
  EXPECT_EQ(tools.args("tmutil"), "listlocalsnapshots /\n");

  tools.remove("tmutil");  // as on Linux
  ASSERT_NO_FATAL_FAILURE(refreshed(m));
  EXPECT_EQ(m.snapshots(), 0);
}

// The page says it has settled only once what every refresh found is shown.
TEST(MaintenanceModel, RefreshesUntilWhatEachFoundIsPublished) {
  testenv::TempHome home;
  Tools tools;
  item("a.bin", 20'000);
  MaintenanceModel m(tools.paths, nullptr);
  EXPECT_FALSE(m.refreshing());
  std::vector<bool> changes;
  QObject::connect(&m, &MaintenanceModel::refreshingChanged, [&] { changes.push_back(m.refreshing()); });
  int done = 0;
  std::vector<bool> atEach;
  for (int i = 0; i < 2; ++i) {
    m.refresh([&] {
      ++done;
      atEach.push_back(m.refreshing());
      EXPECT_EQ(m.trashSize(), TrashBin::size());
    });
  }
  EXPECT_TRUE(m.refreshing());
  ASSERT_TRUE(testenv::waitUntil([&] { return done == 2; }, 30000));
  EXPECT_EQ(atEach, (std::vector<bool>{true, false}));
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST(MaintenanceModel, LaunchServicesIsDoneWhenItsToolEndsWell) {
  testenv::TempHome home;
  testenv::NoHelper helper;  // never asked for
  Tools tools;
  MaintenanceModel m(tools.paths, nullptr);

  // While it runs, its id is in `running`; it leaves before the outcome comes.
  tools.hold("lsregister", true);
  bool leftFirst = false;
  QObject::connect(&m, &MaintenanceModel::resultsChanged, [&] { leftFirst = !m.running().count("launchservices"); });
  m.run("launchservices");
  EXPECT_EQ(m.running(), std::set<std::string>{"launchservices"});
  ASSERT_TRUE(testenv::waitUntil([&] { return tools.started("lsregister"); }));  // and held
  EXPECT_EQ(m.running(), std::set<std::string>{"launchservices"});
  tools.hold("lsregister", false);
  EXPECT_TRUE(testenv::waitUntil([&] { return m.results().count("launchservices") > 0; }, 30000));
  EXPECT_TRUE(leftFirst);
  EXPECT_EQ(m.results().at("launchservices"), "Done");
  EXPECT_EQ(tools.args("lsregister"), "-kill -r -domain local -domain system -domain user\n");

  tools.status("lsregister", 3);
  EXPECT_EQ(runTask(m, "launchservices"), "Failed");

  // Linux: the desktop's database of the applications folders that exist.
  tools.remove("lsregister");
  EXPECT_EQ(runTask(m, "launchservices"), "Done");
  EXPECT_EQ(tools.args("update-desktop-database"),
            tools.folder("user-apps") + " " + tools.folder("system-apps") + "\n");
  tools.status("update-desktop-database", 1);
  EXPECT_EQ(runTask(m, "launchservices"), "Failed");
  tools.remove("update-desktop-database");
  EXPECT_EQ(runTask(m, "launchservices"), "Failed");
}

TEST(MaintenanceModel, EmptyingTheTrashReportsWhatWasFreedAndWhatStayed) {
  testenv::TempHome home;
  testenv::NoHelper helper;
  Tools tools;
  MaintenanceModel m(tools.paths, nullptr);
  EXPECT_EQ(runTask(m, "trash"), "Freed 0 bytes");

  const std::string a = item("a.bin", 2'000'000);
  const int64_t size = FS::size(a);
  EXPECT_EQ(runTask(m, "trash"), "Freed " + ByteCountFormatter::string(size, ByteCountFormatter::Style::file, false));
  EXPECT_TRUE(testenv::waitUntil([&] { return m.trashSize() == 0; }));

  if (::geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
  Immutable immutable;
  if (!immutable.add(item("b.bin", 1'000)) || !immutable.add(item("c.bin", 1'000)))
    GTEST_SKIP() << "the file system takes no immutable flag";
  EXPECT_EQ(runTask(m, "trash"), "Freed 0 bytes · 2 skipped");
  EXPECT_TRUE(testenv::waitUntil([&] { return m.trashSize() > 0; }));
}

std::vector<std::string> offeredIds(const MaintenanceModel& m) {
  std::vector<std::string> ids;
  for (const MaintenanceTask& t : m.tasks()) ids.push_back(t.id + (t.needsAdmin ? "*" : ""));
  return ids;
}

TEST(MaintenanceTools, RunningResolversAmongTheServices) {
  using V = std::vector<std::string>;
  const struct {
    const char* fixture;
    V resolvers;
  } cases[] = {
      {"list-units-resolved-unbound.txt", V{"systemd-resolved.service", "unbound.service"}},
      {"list-units-nscd-dnsmasq.txt", V{"nscd.service", "dnsmasq.service"}},
      {"list-units-no-resolver.txt", V{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MaintenanceTools::runningResolvers(testenv::readFile(kFixtures + c.fixture)), c.resolvers) << c.fixture;
  EXPECT_EQ(MaintenanceTools::runningResolvers(""), V{});
}

// Linux offers the flush where a resolver cache runs and the search index's
// rebuild where an indexer is installed, as the user's own task; each refresh
// looks again. Time Machine and Spotlight are never offered.
TEST(MaintenanceModel, OffersWhatThisSystemCanDo) {
  testenv::TempHome home;
  testenv::NoHelper helper;
  Tools tools;
  MaintenanceModel m(tools.paths, nullptr);
  EXPECT_EQ(offeredIds(m), (std::vector<std::string>{"trash", "launchservices"}));
  ASSERT_NO_FATAL_FAILURE(refreshed(m));
  EXPECT_EQ(offeredIds(m), (std::vector<std::string>{"trash", "launchservices"}));

  tools.add("systemctl", testenv::readFile(kFixtures + "list-units-nscd-dnsmasq.txt"));
  tools.onPath("tracker3");
  int changed = 0;
  QObject::connect(&m, &MaintenanceModel::tasksChanged, [&] { ++changed; });
  ASSERT_NO_FATAL_FAILURE(refreshed(m));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(offeredIds(m), (std::vector<std::string>{"trash", "flushdns*", "reindex", "launchservices"}));
  EXPECT_EQ(tools.args("systemctl"), "list-units --state=running --type=service --no-legend --plain --no-pager\n");
  const QVariantMap reindex = m.tasksList().at(2).toMap();
  EXPECT_EQ(reindex.value("name").toString(), "Rebuild the search index");
  EXPECT_FALSE(reindex.value("needsAdmin").toBool());

  tools.add("systemctl", testenv::readFile(kFixtures + "list-units-no-resolver.txt"));
  ASSERT_NO_FATAL_FAILURE(refreshed(m));
  EXPECT_EQ(offeredIds(m), (std::vector<std::string>{"trash", "reindex", "launchservices"}));
}

// The search index is dropped and started again by the user's own command,
// never through the helper; each desktop's indexer its own way.
TEST(MaintenanceModel, RebuildsTheSearchIndexWithTheUsersOwnCommand) {
  testenv::TempHome home;
  testenv::NoHelper helper;  // a helper task would answer "Needs admin access"
  const struct {
    std::vector<std::string> installed;
    const char* calls;
  } cases[] = {
      {{"tracker3"}, "tracker3 reset --filesystem\ntracker3 daemon --start\n"},
      {{"localsearch", "tracker3"}, "localsearch reset --filesystem\nlocalsearch daemon --start\n"},
      {{"balooctl"}, "balooctl purge\n"},
      {{"balooctl6", "balooctl"}, "balooctl6 purge\n"},
      {{"tracker3", "balooctl"}, "tracker3 reset --filesystem\ntracker3 daemon --start\nbalooctl purge\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    Tools tools;
    for (const std::string& name : c.installed) tools.onPath(name);
    MaintenanceModel m(tools.paths, nullptr);
    ASSERT_NO_FATAL_FAILURE(refreshed(m));
    EXPECT_EQ(runTask(m, "reindex"), "Done");
    EXPECT_EQ(tools.calls(), c.calls);
  }
  // A rebuild that fails says so; the indexer is started again all the same.
  Tools tools;
  tools.onPath("tracker3");
  testenv::writeFile(tools.folder("path/tracker3.status"), "1");
  MaintenanceModel m(tools.paths, nullptr);
  ASSERT_NO_FATAL_FAILURE(refreshed(m));
  EXPECT_EQ(runTask(m, "reindex"), "Failed");
  EXPECT_EQ(tools.calls(), "tracker3 reset --filesystem\ntracker3 daemon --start\n");
}

}  // namespace
