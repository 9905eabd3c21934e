// The junk model with the helper approved, over the test daemon: the
// system's junk follows the user's, a clean moves both kinds, and what the
// helper moved leaves the list.
#include <gtest/gtest.h>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroHelper/HelperHarness.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

using namespace helpertest;

TEST(JunkHelper, SystemJunkIsListedAfterTheUsersAndCleanedThroughTheHelper) {
  testenv::TempHome home;
  junkhome::blocks(home / "Library/Logs/app.log", 2);

  Root fixture;
  folder("/root", 0, 0700);
  folder("/Users/ann", 4242);
  file("/Library/Caches/com.example/data", 8192);
  file("/Users/ann/Library/Caches/com.x", 8192, 4242);
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());
  Admin::configureForTesting(
      {std::make_shared<testenv::HelperService>(ServiceManagement::Status::enabled), [] {}, daemon.socket()});
  Admin::refresh();
  ASSERT_TRUE(Admin::approved());

  JunkModel m(JunkServices::standard(), nullptr);
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return m.scanned() && !m.scanning(); }));
  EXPECT_FALSE(m.hasMessage());
  std::vector<std::string> names;
  for (const auto& c : m.cats()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Logs", "System Caches", "Other Users"}));
  EXPECT_TRUE(m.cats()[1].admin);

  m.clean();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.cleaning(); }));
  EXPECT_EQ(m.message().toStdString().find("skipped"), std::string::npos) << m.message().toStdString();
  // Both helper categories lost their only item; the user's log now waits in the Trash.
  ASSERT_EQ(m.cats().size(), 1u);
  EXPECT_EQ(m.cats()[0].name, "Trash");
  EXPECT_FALSE(exists("/Library/Caches/com.example"));
  EXPECT_TRUE(exists("/Users/ann/.local/share/Trash/files/com.x"));
  EXPECT_FALSE(std::filesystem::exists(home / "Library/Logs/app.log"));
  History::shared().flush();
  int root = 0;
  for (const auto& e : History::shared().entries()) root += e.root.value_or(false);
  EXPECT_EQ(root, 2);
  EXPECT_EQ(History::shared().entries().size(), 3u);
  Admin::configureForTesting({});
}

}  // namespace
