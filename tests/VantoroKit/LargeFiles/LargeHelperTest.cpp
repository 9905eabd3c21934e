// A search of the whole disk with the helper approved, over the test daemon
// (whose fixture tree has no data volume folder, so it walks its "/"): a
// file in a root-only folder is listed from the helper's answer; a helper
// that does not answer, or one not approved, means the local search.
#include <gtest/gtest.h>

#include <mutex>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/LargeFiles/LargeFilesModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroHelper/HelperHarness.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

using namespace helpertest;
using ServiceManagement::Status;

void approve(Status status, const std::string& socket) {
  Admin::configureForTesting({std::make_shared<testenv::HelperService>(status), [] {}, socket});
  Admin::refresh();
}

TEST(LargeHelper, WholeDiskComesFromTheHelperElseFromALocalSearch) {
  testenv::TempHome home;
  testenv::app();
  Root fixture;
  folder("/secret", 0, 0700);
  file("/secret/vm.img", 3 << 20);
  file("/srv/notes.txt", 5000);
  Daemon daemon;
  ASSERT_TRUE(daemon.ready());

  std::mutex mu;
  std::vector<std::string> localRoots;  // guarded by mu
  LargeFilesModel m(
      [&](const std::string& root, int64_t) {
        std::lock_guard<std::mutex> lock(mu);
        localRoots.push_back(root);
        FileItem local;
        local.url = "/local.bin";
        local.size = 5 << 20;
        return std::vector<FileItem>{local};
      },
      nullptr);
  m.setRoot("/");
  m.setMinMB(1);
  auto scanned = [&] {
    m.scan();
    return testenv::waitUntil([&] { return !m.scanning(); });
  };

  approve(Status::enabled, daemon.socket());
  ASSERT_TRUE(Admin::approved());
  ASSERT_TRUE(scanned());
  ASSERT_EQ(m.items().size(), 1u);
  EXPECT_EQ(m.items()[0].url, "/secret/vm.img");
  EXPECT_GE(m.items()[0].size, 3 << 20);
  EXPECT_TRUE(localRoots.empty());

  // Approved, but nobody answers: the local search, without a word.
  approve(Status::enabled, home / "nobody.sock");
  ASSERT_TRUE(scanned());
  ASSERT_EQ(m.items().size(), 1u);
  EXPECT_EQ(m.items()[0].url, "/local.bin");
  EXPECT_FALSE(m.hasStatus());
  EXPECT_EQ(localRoots, std::vector<std::string>{"/"});

  // Not approved: the helper is not asked at all.
  approve(Status::requiresApproval, daemon.socket());
  ASSERT_TRUE(scanned());
  EXPECT_EQ(m.items()[0].url, "/local.bin");
  EXPECT_EQ(localRoots.size(), 2u);
  Admin::configureForTesting({});
}

}  // namespace
