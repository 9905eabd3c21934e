// The Maintenance model's helper tasks with the real test daemon and its
// stand-in tools; and emptying the Trash as another user (this program
// again, through setpriv), whose Trash holds a folder only root may delete
// and two files nobody may delete (chattr +i). The daemon runs as root in a
// mount namespace of its own, where the temporary folder appears at its own
// path below the daemon's root folder, so the paths the model sends name
// the same items there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "Platform/Services/NotificationCenter.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Maintenance/MaintenanceModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroHelper/HelperHarness.h"
#include "tests/VantoroKit/HelperAccount.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/Maintenance/RunTask.h"
#include "tests/VantoroKit/Maintenance/TrashHome.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace fs = std::filesystem;
using namespace helpertest;
using trashhome::runTask;

namespace {

// Set in the user's run: the daemon's socket.
constexpr const char* kSocketVariable = "MAINTENANCE_HELPER_SOCKET";

void useHelper(const std::string& socket, bool approved) {
  Admin::configureForTesting(
      {std::make_shared<testenv::HelperService>(approved ? ServiceManagement::Status::enabled
                                                         : ServiceManagement::Status::requiresApproval),
       [] {}, socket});
  Admin::refresh();
  ASSERT_EQ(Admin::approved(), approved);
}

std::string freed(int64_t bytes) {
  return "Freed " + ByteCountFormatter::string(bytes, ByteCountFormatter::Style::file, false);
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The user's side. Her Trash: a.bin, "withlink" (a folder holding a link to
// a folder outside), "rootdir" (root's, with root's file inside), and the
// immutable b.bin and c.bin.
void asTheUser(const std::string& socket) {
  testenv::app();
  std::atomic<int> cleaned{0};
  auto token = NotificationCenter::observe(kVantoroDidClean, [&] { ++cleaned; });
  const std::string files = trashhome::files();
  const int64_t mine = FS::size(files + "/a.bin") + FS::size(files + "/withlink");
  const int64_t roots = FS::size(files + "/rootdir");
  ASSERT_GT(roots, 0);
  MaintenanceModel m;

  // Without approval the helper is not asked: root's folder stays too.
  ASSERT_NO_FATAL_FAILURE(useHelper(socket, false));
  EXPECT_EQ(runTask(m, "trash"), freed(mine) + " · 3 skipped");
  EXPECT_FALSE(fs::exists(files + "/a.bin"));
  EXPECT_FALSE(fs::exists(files + "/withlink"));
  EXPECT_FALSE(fs::exists(trashhome::record("a.bin")));
  EXPECT_FALSE(fs::exists(trashhome::record("withlink")));
  EXPECT_TRUE(fs::exists(FS::home() + "/outside/precious.txt"));  // only the link went
  EXPECT_TRUE(fs::exists(files + "/rootdir"));
  EXPECT_TRUE(fs::exists(trashhome::record("rootdir")));

  // With it, the helper deletes root's folder and its record; nobody deletes the immutable two.
  ASSERT_NO_FATAL_FAILURE(useHelper(socket, true));
  EXPECT_EQ(runTask(m, "trash"), freed(roots) + " · 2 skipped");
  EXPECT_FALSE(fs::exists(files + "/rootdir"));
  EXPECT_FALSE(fs::exists(trashhome::record("rootdir")));
  EXPECT_TRUE(fs::exists(files + "/b.bin"));
  EXPECT_TRUE(fs::exists(trashhome::record("b.bin")));
  EXPECT_EQ(cleaned, 2);
  NotificationCenter::remove(token);
  Admin::configureForTesting({});
}

}  // namespace

TEST(MaintenanceHelper, HelperTasksAreDoneOrFailedByTheirTools) {
  if (std::getenv(kSocketVariable)) GTEST_SKIP() << "the user's run";
  testenv::TempHome home;
  Root fixture;
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  ASSERT_NO_FATAL_FAILURE(useHelper(daemon.socket(), true));
  MaintenanceModel m;
  for (const char* id : {"flushdns", "reindex", "thin"}) EXPECT_EQ(runTask(m, id), "Done") << id;
  EXPECT_EQ(
      toolCalls(),
      "dscacheutil -flushcache\nkillall -HUP mDNSResponder\nmdutil -E /\ntmutil thinlocalsnapshots / 999999999999 4\n");
  toolControl("dscacheutil", "fail");
  toolControl("tmutil", "fail");
  EXPECT_EQ(runTask(m, "flushdns"), "Failed");
  EXPECT_EQ(runTask(m, "thin"), "Failed");
  EXPECT_EQ(runTask(m, "reindex"), "Done");

  // A helper that does not answer.
  daemon.stop();
  EXPECT_EQ(runTask(m, "reindex"), "Failed");
  Admin::configureForTesting({});
}

TEST(MaintenanceHelper, TrashItemsOnlyRootMayDeleteGoThroughTheHelper) {
  if (const char* socket = std::getenv(kSocketVariable)) return asTheUser(socket);
  SKIP_UNLESS_MACHINE_ROOT("the test acts as another account it adds");
  if (!shell("command -v setpriv >/dev/null && command -v chattr >/dev/null")) GTEST_SKIP() << "no setpriv or chattr";
  if (!shell("unshare -m --propagation private true 2>/dev/null"))
    GTEST_SKIP() << "cannot make a mount namespace (unshare -m) for the daemon";

  testenv::TempDir top;
  ::chmod(top.path().c_str(), 0755);
  const std::string home = top / "anna";
  TestUser anna(home, /*admin=*/true);
  ASSERT_TRUE(anna.ok());
  const std::string trash = home + "/.local/share/Trash";
  auto file = [&](const std::string& rel, size_t bytes) {
    testenv::writeFile(trash + "/files/" + rel, std::string(bytes, 'x'));
  };
  auto record = [&](const std::string& name) {
    testenv::writeFile(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=/tmp/" + name + "\n");
  };
  for (const char* name : {"a.bin", "withlink", "b.bin", "c.bin", "rootdir"}) record(name);
  file("a.bin", 100'000);
  file("withlink/inner.txt", 10'000);
  testenv::writeFile(home + "/outside/precious.txt", std::string(50'000, 'p'));
  fs::create_directory_symlink(home + "/outside", trash + "/files/withlink/outside");
  file("b.bin", 10'000);
  file("c.bin", 10'000);
  ASSERT_TRUE(shell("chown -R -h " + anna.name() + " '" + home + "'"));
  file("rootdir/kept.bin", 200'000);  // root's, in root's folder
  trashhome::Immutable immutable;
  if (!immutable.add(trash + "/files/b.bin") || !immutable.add(trash + "/files/c.bin"))
    GTEST_SKIP() << "the file system takes no immutable flag";

  Root fixture;
  testenv::TempDir scripts;
  ProgramCopy self(ProgramCopy::self());
  ASSERT_TRUE(self.ok());
  Daemon daemon(daemonSeeing(top.path(), scripts.path()), 30, {self.path()});
  ASSERT_TRUE(daemon.ready());

  Program p = rerunAs(self, anna, home, kSocketVariable, daemon.socket(),
                      "MaintenanceHelper.TrashItemsOnlyRootMayDeleteGoThroughTheHelper");
  EXPECT_EQ(p.status, 0) << p.out;
  EXPECT_FALSE(fs::exists(trash + "/files/rootdir"));
  EXPECT_TRUE(fs::exists(home + "/outside/precious.txt"));
}
