// The shared store prunes its models when items were moved to the Trash.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/Junk/SafeJunk.h"
#include "VantoroKit/UI/AppStore.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "VantoroShared/WidgetSnapshot.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelSettle.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

// The store's junk model after a scan of a home holding a cache folder of
// each of `names` (".cache/org.example.<name>").
JunkModel* scannedJunk(const testenv::TempHome& home, std::initializer_list<const char*> names) {
  for (const char* name : names)
    testenv::writeFile(home / (std::string(".cache/org.example.") + name + "/data.bin"), std::string(64 * 1024, 'x'));
  testenv::app();
  JunkModel* junk = AppStore::shared()->junkModel();
  junk->scan();
  EXPECT_TRUE(testenv::waitUntil([&] { return !junk->scanning(); }, 60000));
  return junk;
}

bool listed(const JunkModel& junk, const std::string& url) {
  for (const JunkCategory& c : junk.cats())
    for (const FileItem& f : c.items)
      if (f.url == url) return true;
  return false;
}

}  // namespace

TEST(AppStore, MovesToTheTrashPruneTheUninstaller) {
  testenv::TempHome home;
  appfixture::bundle(home / "Applications/Gone.app", "org.example.gone", "Gone");
  testenv::app();
  AppsModel* apps = AppStore::shared()->appsModel();
  apps->load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !apps->loading(); }));
  auto listed = [&] {
    return std::count_if(apps->apps().begin(), apps->apps().end(),
                         [&](const AppEntry& e) { return e.url == home / "Applications/Gone.app"; });
  };
  ASSERT_EQ(listed(), 1);

  std::filesystem::remove_all(home / "Applications/Gone.app");
  // Posted from another thread, as the Trash's workers do.
  std::thread([] { NotificationCenter::post(kVantoroDidClean); }).join();
  EXPECT_TRUE(testenv::waitUntil([&] { return listed() == 0; }));
}

// After a clean elsewhere (the widget's "Clean", the agent), the junk found
// earlier no longer lists what was moved, so nothing offers it again.
TEST(AppStore, MovesToTheTrashPruneTheJunkResults) {
  testenv::TempHome home;
  JunkModel* junk = scannedJunk(home, {"tool", "kept"});
  auto listed = [&](const std::string& url) { return ::listed(*junk, url); };
  const std::string gone = home / ".cache/org.example.tool", kept = home / ".cache/org.example.kept";
  ASSERT_TRUE(listed(gone));
  ASSERT_TRUE(listed(kept));

  std::filesystem::remove_all(gone);
  // Two requests at once make one pass, then one more.
  std::thread([] {
    NotificationCenter::post(kVantoroDidClean);
    NotificationCenter::post(kVantoroDidClean);
  }).join();
  EXPECT_TRUE(testenv::waitUntil([&] { return !listed(gone); }));
  EXPECT_TRUE(listed(kept));
}

// The application's junk results reach the widget: its snapshot holds the scan's safe junk.
TEST(AppStore, AJunkScanFeedsTheWidget) {
  testenv::TempHome home;
  JunkModel* junk = scannedJunk(home, {"tool"});
  int64_t safe = 0;
  for (const FileItem& f : SafeJunk::items(junk->cats())) safe += f.size;
  ASSERT_GT(safe, 0);
  auto shown = WidgetSnapshot::read(*WidgetSnapshot::container());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->junk, safe);
}

// Requests that arrive while a pass runs are merged into one more pass after
// it, which sees what changed meanwhile.
TEST(AppStore, RequestsDuringAPassMakeOneFollowUpPass) {
  testenv::TempHome home;
  JunkModel* junk = scannedJunk(home, {"first", "second", "kept"});
  auto listed = [&](const std::string& url) { return ::listed(*junk, url); };
  const std::string first = home / ".cache/org.example.first", second = home / ".cache/org.example.second";
  ASSERT_TRUE(listed(first));
  ASSERT_TRUE(listed(second));
  AppStore* store = AppStore::shared();
  int passes = 0;
  const auto counting = QObject::connect(store, &AppStore::pruned, [&] { ++passes; });

  std::filesystem::remove_all(first);
  // The pass's answer comes back through the event loop: the next two calls
  // arrive while it runs, and the second folder goes after it started.
  store->pruneAll();
  store->pruneAll();
  store->pruneAll();
  std::filesystem::remove_all(second);
  EXPECT_TRUE(testenv::waitUntil([&] { return passes >= 2; }));
  testenv::settle();  // a third pass would end meanwhile
  QObject::disconnect(counting);
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(listed(first));
  EXPECT_FALSE(listed(second));
  EXPECT_TRUE(listed(home / ".cache/org.example.kept"));
}
