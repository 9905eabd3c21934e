// The disk map model's way through the privileged helper, with the real test
// daemon: the model runs as another user (this program again, through
// setpriv), scanning her home, where a folder of root's holds an item she may
// not move. The daemon runs as root in a mount namespace of its own, where
// the temporary folder appears at its own path below the daemon's root
// folder, so the paths the model sends name the same items there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/Services/ServiceManagement.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/DiskMap/DiskMapModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroHelper/HelperHarness.h"
#include "tests/VantoroKit/DiskMap/TreeFiles.h"
#include "tests/VantoroKit/HelperAccount.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace fs = std::filesystem;
using namespace helpertest;

namespace {

using disktest::child;
using Node = DiskMapModel::Node;

// Set in the user's run: the daemon's socket.
constexpr const char* kSocketVariable = "DISKMAP_HELPER_SOCKET";

class Service : public ServiceManagement::Service {
 public:
  explicit Service(bool enabled) : enabled_(enabled) {}
  ServiceManagement::Status status() override {
    return enabled_ ? ServiceManagement::Status::enabled : ServiceManagement::Status::notRegistered;
  }
  std::optional<std::string> registerService() override { return std::nullopt; }
  std::optional<std::string> unregisterService() override { return std::nullopt; }

 private:
  bool enabled_;
};

void useHelper(const std::string& socket, bool approved) {
  Admin::configureForTesting({std::make_shared<Service>(approved), [] {}, socket});
  Admin::refresh();
  ASSERT_EQ(Admin::approved(), approved);
}

bool await(QFuture<bool> f) {
  EXPECT_TRUE(testenv::waitUntil([&] { return f.isFinished(); }));
  return f.isFinished() && f.result();
}

// The user's side: her own move fails; without approval nothing changes, with
// it the helper moves the item and the tree shrinks.
void asTheUser(const std::string& socket) {
  testenv::app();
  ASSERT_NO_FATAL_FAILURE(useHelper(socket, false));
  DiskMapModel m;
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  Node root = m.root(), locked = child(root, "locked"), kept = child(locked, "kept.bin");
  ASSERT_TRUE(kept);
  const int64_t rootSize = root->size, size = kept->size;
  const std::string path = *kept->url();

  EXPECT_FALSE(await(m.trash(kept)));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(child(locked, "kept.bin"), kept);
  EXPECT_EQ(root->size, rootSize);

  ASSERT_NO_FATAL_FAILURE(useHelper(socket, true));
  EXPECT_TRUE(await(m.trash(kept)));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(locked->sorted.empty());
  EXPECT_EQ(locked->size, 0);
  EXPECT_EQ(root->size, rootSize - size);
  History::shared().flush();
  auto entries = History::shared().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].original, path);
  EXPECT_EQ(entries[0].root, true);
  Admin::configureForTesting({});
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

TEST(DiskMapHelper, ItemTheUserMayNotMoveGoesThroughTheHelper) {
  if (const char* socket = std::getenv(kSocketVariable)) return asTheUser(socket);
  SKIP_UNLESS_MACHINE_ROOT("the test acts as another account it adds");
  if (!run("command -v setpriv >/dev/null")) GTEST_SKIP() << "no setpriv";
  if (!run("unshare -m --propagation private true 2>/dev/null"))
    GTEST_SKIP() << "cannot make a mount namespace (unshare -m) for the daemon";

  testenv::TempDir top;
  ::chmod(top.path().c_str(), 0755);
  const std::string home = top / "anna";
  TestUser anna(home, /*admin=*/true);
  ASSERT_TRUE(anna.ok());
  fs::create_directories(home);
  ::chown(home.c_str(), anna.uid(), anna.gid());
  testenv::writeFile(home + "/mine.bin", std::string(150'000, 'm'));
  ::chown((home + "/mine.bin").c_str(), anna.uid(), anna.gid());
  testenv::writeFile(home + "/locked/kept.bin", std::string(200'000, 'k'));  // root's, in root's folder

  Root fixture;
  testenv::TempDir scripts;
  ProgramCopy self(ProgramCopy::self());
  ASSERT_TRUE(self.ok());
  Daemon daemon(daemonSeeing(top.path(), scripts.path()), 30, {self.path()});
  ASSERT_TRUE(daemon.ready());

  Program p = rerunAs(self, anna, home, kSocketVariable, daemon.socket(),
                      "DiskMapHelper.ItemTheUserMayNotMoveGoesThroughTheHelper");
  EXPECT_EQ(p.status, 0) << p.out;
  // The helper put it in the Trash of the home it lay in, still root's.
  struct stat st {};
  EXPECT_EQ(::lstat((home + "/.local/share/Trash/files/kept.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_FALSE(fs::exists(home + "/locked/kept.bin"));
  EXPECT_TRUE(fs::exists(home + "/mine.bin"));
}
