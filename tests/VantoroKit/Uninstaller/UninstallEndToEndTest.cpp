// The uninstaller with its real services in a private home: a removal moves
// the bundle and the ticked files into the Trash as one history session that
// the Cleaning History puts back; a running app is not removed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Platform/Apps/Bundles.h"
#include "Platform/Apps/RunningApps.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/History/HistoryModel.h"
#include "VantoroKit/Uninstaller/AppScanner.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Monitor/TestChild.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"
#include "tests/VantoroKit/Uninstaller/AppsModelSteps.h"

namespace {

namespace fs = std::filesystem;

bool gone(const std::string& path) { return !fs::exists(fs::symlink_status(path)); }

// The model over the home's Applications folder only, with no helper.
AppsServices homeServices(const testenv::TempHome& home) {
  AppsServices s = AppsServices::standard({home / "Applications"}, AppScanner::defaultFolders());
  s.adminApproved = [] { return false; };
  return s;
}

using appsteps::loadAndPick;

TEST(UninstallEndToEnd, AppAndTickedFilesGoToTheTrashAndComeBack) {
  testenv::TempHome home;
  const std::string app = home / "Applications/Notes.app";
  appfixture::bundle(app, "org.example.notes", "Notes Pro", appfixture::Format::binary, 50000);
  const std::string prefs = home / "Library/Preferences/org.example.notes.plist";
  const std::string caches = home / "Library/Caches/org.example.notes";
  const std::string config = home / ".config/org.example.notes";
  const std::string support = home / "Library/Application Support/Notes Pro";  // by name: unticked
  appfixture::file(prefs, 3000);
  appfixture::folder(caches, 20000);
  appfixture::folder(config, 1000);
  appfixture::folder(support, 9000);
  History& history = History::shared();  // first use: over this home

  AppsModel m(homeServices(home), nullptr);
  loadAndPick(m, "Notes Pro");
  ASSERT_EQ(m.files().size(), 4u);
  m.uninstall();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  EXPECT_EQ(m.status(), "Notes Pro moved to the Trash");
  EXPECT_TRUE(m.apps().empty());
  for (const std::string& p : {app, prefs, caches, config}) EXPECT_TRUE(gone(p)) << p;
  EXPECT_TRUE(fs::exists(support));

  // One session without a source: the bundle and the three ticked files.
  history.flush();
  const auto sessions = history.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(sessions[0].source.has_value());
  std::set<std::string> originals;
  for (const HistoryEntry& e : sessions[0].items) originals.insert(e.original);
  EXPECT_EQ(originals, (std::set<std::string>{app, prefs, caches, config}));

  // The Cleaning History puts the whole session back.
  HistoryServices noHelper{[] { return false; },
                           [](const std::vector<HistoryEntry>&) { return std::optional<std::set<Uuid>>(); }};
  HistoryModel page(history, noHelper);
  ASSERT_TRUE(testenv::waitUntil([&] { return !page.empty(); }));
  page.restoreSession(QString::fromStdString(sessions[0].id.string()));
  ASSERT_TRUE(testenv::waitUntil([&] { return fs::exists(app) && fs::exists(config); }));
  for (const std::string& p : {prefs, caches}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(Bundles::identifier(app), "org.example.notes");
  EXPECT_EQ(testenv::readFile(prefs), std::string(3000, 'x'));

  // The list is read again after a restore: the app is back, and the line no longer says it went.
  m.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.loading(); }));
  ASSERT_EQ(m.apps().size(), 1u);
  EXPECT_FALSE(m.hasStatus()) << m.status().toStdString();
}

TEST(UninstallEndToEnd, RunningAppIsNotRemoved) {
  testenv::TempHome home;
  const std::string app = home / "Applications/Runner.app";
  // An identifier of this process's own, as other tests run bundles at the same time.
  const std::string id = "org.example.runner" + std::to_string(::getpid());
  appfixture::bundle(app, id, "Runner");
  const std::string exe = app + "/Contents/MacOS/runner";
  fs::copy_file(VANTORO_TEST_TOOL, exe);
  testenv::Child child({"hang"}, exe);
  ASSERT_TRUE(testenv::waitUntil([&] { return !RunningApps::withIdentifier(id).empty(); }, 60000));

  AppsModel m(homeServices(home), nullptr);
  loadAndPick(m, "Runner");
  m.uninstall();
  EXPECT_FALSE(m.uninstalling());
  EXPECT_EQ(m.status(), "Quit Runner first");
  EXPECT_TRUE(fs::exists(exe));
  EXPECT_EQ(m.apps().size(), 1u);
}

}  // namespace
