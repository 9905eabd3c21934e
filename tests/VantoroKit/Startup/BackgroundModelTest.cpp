// The Startup model over the real scanner (the fixture root with its
// stand-ins), the real Trash of a private home, and stand-ins for the
// helper: loading with and without a dump, switching, removing leftovers,
// pruning, the worth-a-look count and overlapping loads; the page's rows
// following a switch and a prune by row.
#include "VantoroKit/Startup/BackgroundModel.h"
#include "VantoroKit/Startup/ItemChecks.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <atomic>
#include <filesystem>
#include <thread>

#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Startup/StartupRows.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Startup/StartupWorld.h"

namespace {

using namespace startupworld;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The jobs of the fixture world: launchd's, the units and timers, the autostart entries.
constexpr size_t kJobs = 19;

// Holds a worker until opened.
struct Gate {
  std::atomic<bool> open{true};
  void wait() const {
    while (!open) std::this_thread::sleep_for(2ms);
  }
};

class BackgroundModelTest : public testing::Test {
 protected:
  // The real scanner and switches in the fixture world; the helper approved
  // or not as `approved` says, its dump `dumpText`, counted.
  BackgroundServices services() {
    BackgroundServices s = BackgroundServices::standard(world.world());
    s.adminApproved = [this] { return approved.load(); };
    s.dump = [this]() -> std::optional<std::string> {
      ++dumps;
      return dumpText;
    };
    s.adminTrash = [this](const std::vector<std::string>& paths) -> std::optional<std::set<std::string>> {
      ++helperMoves;
      if (!helperMoves_) return std::nullopt;
      return std::set<std::string>(paths.begin(), paths.end());
    };
    s.rootPath = [](const std::string& p) { return p; };
    return s;
  }

  void load(BackgroundModel& m) {
    m.load();
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.loading(); }));
  }

  const BackgroundItem& job(const BackgroundModel& m, const std::string& label) {
    for (const auto& i : m.items())
      if (i.label == label) return i;
    ADD_FAILURE() << "no job " << label;
    static BackgroundItem none;
    return none;
  }

  static BackgroundItem leftover(const std::string& plist, BackgroundItem::Scope scope) {
    BackgroundItem i;
    i.label = "com.example.leftover";
    i.plist = plist;
    i.program = "/Applications/Gone.app/Contents/MacOS/gone";
    i.scope = scope;
    return i;
  }

  testenv::TempHome home;
  World world;
  std::atomic<bool> approved{false};
  std::optional<std::string> dumpText;
  std::atomic<int> dumps{0};
  std::atomic<int> helperMoves{0};
  bool helperMoves_ = true;
};

TEST_F(BackgroundModelTest, UnapprovedNeverAsksTheHelper) {
  BackgroundModel m(services(), nullptr);
  EXPECT_TRUE(m.loginKnown());  // before any load
  dumpText = world.dump();
  load(m);
  EXPECT_EQ(dumps, 0);
  EXPECT_FALSE(m.loginKnown());
  EXPECT_TRUE(m.login().empty());
  EXPECT_EQ(m.items().size(), kJobs);
}

TEST_F(BackgroundModelTest, ApprovedDumpFillsLoginItems) {
  approved = true;
  BackgroundModel m(services(), nullptr);
  dumpText = world.dump();
  load(m);
  EXPECT_EQ(dumps, 1);
  EXPECT_TRUE(m.loginKnown());
  EXPECT_EQ(m.login().size(), 5u);
  EXPECT_EQ(m.items().size(), kJobs);
  // A dump without records, and no answer at all, both count as no dump.
  for (std::optional<std::string> text :
       {std::optional<std::string>("Records for UID 501\n"), std::optional<std::string>()}) {
    dumpText = text;
    load(m);
    EXPECT_FALSE(m.loginKnown());
    EXPECT_TRUE(m.login().empty());
  }
}

TEST_F(BackgroundModelTest, SwitchingASystemJobWithoutApprovalOnlySaysSo) {
  BackgroundModel m(services(), nullptr);
  load(m);
  const BackgroundItem daemon = job(m, "org.sample.daemon");
  world.clearCalls();
  int busyChanges = 0;
  QObject::connect(&m, &BackgroundModel::busyChanged, [&] { ++busyChanges; });
  m.toggle(daemon, false);
  EXPECT_EQ(m.status(), "System items need admin access");
  EXPECT_TRUE(m.busy().empty());
  EXPECT_EQ(busyChanges, 0);
  EXPECT_EQ(world.calls(), "");
  EXPECT_TRUE(job(m, "org.sample.daemon").enabled);
}

TEST_F(BackgroundModelTest, SwitchingOffARunningAgent) {
  BackgroundModel m(services(), nullptr);
  load(m);
  const BackgroundItem agent = job(m, "com.user.agent");
  ASSERT_TRUE(agent.enabled && agent.running);
  Gate gate;
  gate.open = false;
  BackgroundServices s = services();
  s.setEnabled = [&gate, real = s.setEnabled](const BackgroundItem& i, bool on) {
    gate.wait();
    return real(i, on);
  };
  BackgroundModel held(s, nullptr);
  load(held);
  held.toggle(agent, false);
  EXPECT_EQ(held.busy(), std::set<std::string>{agent.plist});
  gate.open = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return held.busy().empty(); }));
  EXPECT_EQ(held.status(), "com.user.agent off");
  EXPECT_FALSE(job(held, "com.user.agent").enabled);
  EXPECT_FALSE(job(held, "com.user.agent").running);

  // Named by the app its program lies in; a refusal changes nothing.
  setenv("STARTUP_LAUNCHCTL_STATUS", "1", 1);
  m.toggle(job(m, "com.example.updater"), true);
  ASSERT_TRUE(testenv::waitUntil([&] { return m.status().has_value(); }));
  EXPECT_EQ(m.status(), "Couldn't change Example");
  EXPECT_FALSE(job(m, "com.example.updater").enabled);
}

TEST_F(BackgroundModelTest, ASwitchAfterAReloadLeavesTheNewRecord) {
  Gate gate;
  gate.open = false;
  BackgroundServices s = services();
  s.setEnabled = [&gate](const BackgroundItem&, bool) {
    gate.wait();
    return true;
  };
  int scans = 0;
  s.scan = [&scans, scan = s.scan](const std::optional<std::vector<BTMRecord>>& btm) {
    auto result = scan(btm);
    if (++scans > 1)
      for (auto& i : result.items) i.running = !i.running;  // launchd's state moved on
    return result;
  };
  BackgroundModel m(s, nullptr);
  load(m);
  const BackgroundItem agent = job(m, "com.user.agent");
  m.toggle(agent, false);
  load(m);
  gate.open = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return m.busy().empty(); }));
  EXPECT_EQ(m.status(), "com.user.agent off");
  EXPECT_TRUE(job(m, "com.user.agent").enabled);
  EXPECT_FALSE(job(m, "com.user.agent").running);
}

TEST_F(BackgroundModelTest, RemovingLeftovers) {
  testenv::TempDir folder;
  const std::string mine = folder / "com.example.leftover.plist";
  const std::string alive = folder / "com.example.alive.plist";
  testenv::writeFile(mine, "<plist/>");
  testenv::writeFile(alive, "<plist/>");
  BackgroundServices s = services();
  s.scan = [&](const std::optional<std::vector<BTMRecord>>&) {
    BackgroundItem gone = leftover(mine, BackgroundItem::Scope::user);
    BackgroundItem present = leftover(alive, BackgroundItem::Scope::user);
    present.program = "/bin/sh";
    BackgroundItem bare = leftover(folder / "bare.plist", BackgroundItem::Scope::user);
    bare.program = "gone-tool";
    return BackgroundItems::Scan{{gone, present, bare}, {}, false};
  };
  BackgroundModel m(s, nullptr);
  load(m);
  // Only a job whose absolute program is gone may go.
  m.remove(m.items()[1]);
  m.remove(m.items()[2]);
  EXPECT_FALSE(m.status());
  m.remove(m.items()[0]);
  ASSERT_TRUE(testenv::waitUntil([&] { return m.status().has_value(); }));
  EXPECT_EQ(m.status(), "Removed Gone");
  EXPECT_EQ(m.items().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(mine));
  EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Trash/files/com.example.leftover.plist"));
  EXPECT_EQ(helperMoves, 0);
}

TEST_F(BackgroundModelTest, ALeftoverTheUserCannotMove) {
  BackgroundServices s = services();
  // The Trash refuses the user's move, as it refuses a file of a root-owned folder.
  s.trash = [](const std::vector<std::string>& paths) { return paths; };
  BackgroundItem daemon = leftover("/Library/LaunchDaemons/com.example.leftover.plist", BackgroundItem::Scope::system);
  s.scan = [&](const std::optional<std::vector<BTMRecord>>&) { return BackgroundItems::Scan{{daemon}, {}, false}; };
  BackgroundModel m(s, nullptr);
  load(m);
  int outcomes = 0;
  QObject::connect(&m, &BackgroundModel::statusChanged, [&] { ++outcomes; });
  auto removeAndWait = [&] {
    const int before = outcomes;
    m.remove(daemon);
    return testenv::waitUntil([&] { return outcomes > before; });
  };
  ASSERT_TRUE(removeAndWait());
  EXPECT_EQ(m.status(), "Removing it needs admin access");
  EXPECT_EQ(helperMoves, 0);

  approved = true;
  helperMoves_ = false;  // the helper does not answer
  load(m);
  ASSERT_TRUE(removeAndWait());
  EXPECT_EQ(m.status(), "Couldn't remove Gone");
  EXPECT_EQ(m.items().size(), 1u);

  helperMoves_ = true;
  ASSERT_TRUE(removeAndWait());
  EXPECT_EQ(m.status(), "Removed Gone");
  EXPECT_TRUE(m.items().empty());
  EXPECT_EQ(helperMoves, 2);
}

TEST_F(BackgroundModelTest, PruningDropsOnlyWhatIsGoneAndNeverDuringALoad) {
  testenv::TempDir folder;
  for (const char* n : {"a.plist", "b.plist", "c.plist"}) testenv::writeFile(folder / n, "x");
  Gate gate;
  BackgroundServices s = services();
  s.scan = [&](const std::optional<std::vector<BTMRecord>>&) {
    gate.wait();
    BackgroundItems::Scan scan;
    for (const char* n : {"a.plist", "b.plist", "c.plist"})
      scan.items.push_back(leftover(folder / n, BackgroundItem::Scope::user));
    return scan;
  };
  BackgroundModel m(s, nullptr);
  load(m);
  int published = 0;
  QObject::connect(&m, &BackgroundModel::listsChanged, [&] { ++published; });
  m.pruneMissing();
  EXPECT_EQ(published, 0);  // nothing gone, nothing published

  std::filesystem::remove(folder / "b.plist");
  gate.open = false;
  m.load();
  m.pruneMissing();
  EXPECT_EQ(m.items().size(), 3u);
  gate.open = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.loading(); }));
  // The load listed b again (the scan gave it); the next prune drops it with c.
  std::filesystem::remove(folder / "c.plist");
  m.pruneMissing();
  ASSERT_EQ(m.items().size(), 1u);
  EXPECT_EQ(m.items()[0].plist, folder / "a.plist");
}

TEST_F(BackgroundModelTest, WorthALookCountsEachEntryOnce) {
  testenv::TempDir folder;
  testenv::writeFile(folder / "program", "x");
  const auto now = Clock::now();
  auto jobAdded = [&](std::chrono::seconds ago) {
    BackgroundItem i;
    i.label = "j";
    i.plist = folder / "j.plist";
    i.program = folder / "program";
    i.added = now - ago;
    return i;
  };
  BackgroundItem newer = jobAdded(6 * 24h);
  BackgroundItem older = jobAdded(7 * 24h + 1s);
  BackgroundItem goneAndNew = jobAdded(1h);
  goneAndNew.program = folder / "missing";
  BackgroundItem badlySigned = jobAdded(30 * 24h);
  badlySigned.signature = Signature{Signature::Kind::broken, std::nullopt, false};
  BackgroundItem wellSigned = jobAdded(30 * 24h);
  wellSigned.signature = Signature{Signature::Kind::developerID, "Example", true};
  BackgroundItem undated = jobAdded(0s);
  undated.added.reset();
  LoginItem noUrl{"a", "A", LoginItem::Kind::app};
  LoginItem noUrlDoubtful = noUrl;
  noUrlDoubtful.signature = Signature{Signature::Kind::adhoc, std::nullopt, false};
  LoginItem missing = noUrl;
  missing.url = folder / "Missing.app";
  BackgroundServices s = services();
  s.scan = [&](const std::optional<std::vector<BTMRecord>>&) {
    return BackgroundItems::Scan{
        {newer, older, goneAndNew, badlySigned, wellSigned, undated}, {noUrl, noUrlDoubtful, missing}, true};
  };
  BackgroundModel m(s, nullptr);
  load(m);
  EXPECT_TRUE(ItemChecks::worthALook(newer, now));
  EXPECT_FALSE(ItemChecks::worthALook(older, now));
  EXPECT_EQ(m.worthALook(), 5);  // newer, goneAndNew, badlySigned; noUrlDoubtful, missing
}

TEST_F(BackgroundModelTest, OverlappingLoadsEndInOneState) {
  approved = true;
  dumpText = world.dump();
  BackgroundModel m(services(), nullptr);
  int ends = 0;
  QObject::connect(&m, &BackgroundModel::loaded, [&] { ++ends; });
  for (int i = 0; i < 5; ++i) m.load();
  EXPECT_TRUE(m.loading());
  ASSERT_TRUE(testenv::waitUntil([&] { return ends == 5; }));
  EXPECT_FALSE(m.loading());
  EXPECT_EQ(dumps, 5);
  EXPECT_EQ(m.items().size(), kJobs);
  EXPECT_EQ(m.login().size(), 5u);
  EXPECT_TRUE(m.loginKnown());
}

// A unit or autostart entry names its program as a shell would: it is left
// behind when no folder of the PATH holds it, and then its file may go.
TEST_F(BackgroundModelTest, AnEntryWhoseProgramIsOnNoPathIsLeftBehind) {
  testenv::TempDir bin;
  testenv::ScopedEnv path("PATH", "relative:" + bin.path());
  BackgroundModel m(services(), nullptr);
  load(m);
  const BackgroundItem dropbox = job(m, "dropbox.desktop");
  ASSERT_EQ(dropbox.program, "dropbox-vanished");
  EXPECT_TRUE(ItemChecks::leftBehind(dropbox));
  // launchd searches its own folders for a bare program: never judged here.
  EXPECT_FALSE(ItemChecks::leftBehind(job(m, "org.sample.daemon")));
  // Installed again where the PATH leads: not left behind; a file that is no program does not count.
  testenv::writeFile(bin / "dropbox-vanished", "#!/bin/sh\n");
  EXPECT_TRUE(ItemChecks::leftBehind(dropbox));
  std::filesystem::permissions(bin / "dropbox-vanished", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(ItemChecks::leftBehind(dropbox));
  std::filesystem::remove(bin / "dropbox-vanished");

  m.remove(dropbox);
  ASSERT_TRUE(testenv::waitUntil([&] { return m.status().has_value(); }));
  EXPECT_EQ(m.status(), "Removed Dropbox");
  EXPECT_FALSE(std::filesystem::exists(world.home / ".config/autostart/dropbox.desktop"));
  EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Trash/files/dropbox.desktop"));
}

}  // namespace

// The page's rows change by row: a switch changes its job's row, a job whose
// file went leaves with its row; the list is never made anew.
TEST_F(BackgroundModelTest, RowsFollowASwitchAndAPruneByRow) {
  BackgroundModel m(services(), nullptr);
  load(m);
  StartupRows rows;
  rows.setModel(&m);
  QAbstractItemModelTester check(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  testenv::Signals seen(&rows);
  const int before = rows.count();
  const int idRole = rows.roleNames().key("id");
  auto rowOf = [&](const std::string& id) {
    for (int i = 0; i < rows.count(); ++i)
      if (rows.data(rows.index(i), idRole).toString().toStdString() == id) return i;
    return -1;
  };

  const BackgroundItem agent = job(m, "com.user.agent");
  const int at = rowOf(agent.plist);
  ASSERT_GE(at, 0);
  m.toggle(agent, false);
  ASSERT_TRUE(testenv::waitUntil([&] { return m.busy().empty(); }));
  ASSERT_FALSE(job(m, "com.user.agent").enabled);
  EXPECT_FALSE(rows.data(rows.index(at), rows.roleNames().key("enabled")).toBool());
  EXPECT_EQ(seen.changed, (std::vector<std::pair<int, int>>{{at, at}}));

  // A job whose file is gone: its row alone leaves (its section's rows show the new count).
  const BackgroundItem& gone = m.items().back();
  const int goneAt = rowOf(gone.plist);
  ASSERT_GE(goneAt, 0);
  m.prune(std::set<std::string>{gone.plist});
  EXPECT_EQ(rows.count(), before - 1);
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{goneAt, goneAt}}));
  EXPECT_EQ(seen.resets, 0);
  EXPECT_TRUE(seen.inserted.empty());
}
