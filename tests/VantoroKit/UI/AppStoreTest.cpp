// The shared store prunes its models when items were moved to the Trash.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/UI/AppStore.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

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
