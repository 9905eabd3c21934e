// A bundle in a root-owned Applications folder, removed by an administrator
// account: the user's own move is refused, so without the helper's approval
// the removal asks for admin access, and with it the test daemon moves the
// bundle into the account's Trash while the ticked file goes there as the user's.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Uninstaller/AppScanner.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroHelper/HelperHarness.h"
#include "tests/VantoroKit/HelperAccount.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

using namespace helpertest;

// The account's side, in a child process that has become that account.
int removeAs(const TestUser& user, const std::string& home, const std::string& socket) {
  auto service = becomeAccount(user, home, socket);
  REQUIRE(service);

  AppsServices s = AppsServices::standard({at("/Applications")}, AppScanner::defaultFolders());
  s.rootPath = helperRootPath;
  s.adminTrash = helperTrash;
  AppsModel m(s, nullptr);
  m.load();
  REQUIRE(testenv::waitUntil([&] { return !m.loading(); }));
  REQUIRE(m.apps().size() == 1);
  m.select(m.apps()[0].id);
  REQUIRE(testenv::waitUntil([&] { return !m.findingFiles(); }));
  REQUIRE(m.files().size() == 1 && m.files()[0].selected);

  m.uninstall();
  REQUIRE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  std::fprintf(stderr, "status: %s\n", m.status().toStdString().c_str());
  REQUIRE(m.status() == "Removing Locked needs admin access");
  REQUIRE(m.apps().size() == 1 && m.selected() && m.files().size() == 1);

  service->state = ServiceManagement::Status::enabled;  // an administrator enabled the helper
  Admin::refresh();
  REQUIRE(Admin::approved());
  m.uninstall();
  REQUIRE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  std::fprintf(stderr, "status: %s\n", m.status().toStdString().c_str());
  REQUIRE(m.status() == "Locked moved to the Trash");
  REQUIRE(m.apps().empty() && !m.selected() && m.files().empty());
  return 0;
}

TEST(UninstallHelper, ABundleTheUserMayNotMoveNeedsTheHelper) {
  SKIP_UNLESS_MACHINE_ROOT("the test adds an account");
  Root fixture;
  folder("/Applications");
  appfixture::bundle(at("/Applications/Locked.app"), "org.example.locked", "Locked");

  testenv::TempDir base;
  ::chmod(base.path().c_str(), 0755);
  const std::string home = base / "home";
  TestUser user(home, /*admin=*/true);
  if (!user.ok()) GTEST_SKIP() << "useradd could not add a test account";
  const std::string prefs = home + "/Library/Preferences/org.example.locked.plist";
  appfixture::file(prefs);
  for (const auto& e : std::filesystem::recursive_directory_iterator(home))
    ::lchown(e.path().c_str(), user.uid(), user.gid());
  ::chown(home.c_str(), user.uid(), user.gid());
  // The daemon's jobs see the caller's home at the same path in its tree.
  folder(home, user.uid(), 0700);

  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  EXPECT_EQ(inChild([&] { return removeAs(user, home, daemon.socket()); }), 0) << "see the child's lines above";

  // The helper put the bundle into the caller's Trash in its tree; the file went there as the user's.
  EXPECT_FALSE(exists("/Applications/Locked.app"));
  EXPECT_TRUE(exists(home + "/.local/share/Trash/files/Locked.app"));
  EXPECT_FALSE(std::filesystem::exists(prefs));
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/Trash/files/org.example.locked.plist"));
  Admin::configureForTesting({});
}

}  // namespace
