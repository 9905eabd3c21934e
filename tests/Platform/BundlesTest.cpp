// Application bundles and their Info.plist, and the running applications
// found through their executables.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Apps/Bundles.h"
#include "Platform/Apps/RunningApps.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Monitor/TestChild.h"
#include "tests/VantoroKit/PlistBytes.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

namespace {

namespace fs = std::filesystem;
using appfixture::Format;

TEST(Bundles, IdentifierAndNameComeOnlyFromTextValues) {
  testenv::TempDir dir;
  const std::string intId =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>CFBundleIdentifier</key><integer>7</integer>"
      "<key>CFBundleName</key><string></string></dict></plist>";
  const std::string array = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  struct Case {
    const char* what;
    std::string info;  // Info.plist bytes; empty: none written
    std::optional<std::string> id, name;
  } cases[] = {
      {"xml", appfixture::infoPlist({{"CFBundleIdentifier", "org.example.A"}, {"CFBundleName", "A"}}), "org.example.A",
       "A"},
      {"binary", appfixture::infoPlist({{"CFBundleIdentifier", "org.example.B"}}, Format::binary), "org.example.B",
       std::nullopt},
      {"not text", intId, std::nullopt, ""},  // an empty name still counts
      {"no dictionary", array, std::nullopt, std::nullopt},
      {"garbage", "bplist00garbage", std::nullopt, std::nullopt},
      {"missing", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string app = dir / (std::string(c.what) + ".app");
    fs::create_directories(app + "/Contents");
    if (!c.info.empty()) testenv::writeFile(app + "/Contents/Info.plist", c.info);
    auto b = Bundles::open(app);
    ASSERT_TRUE(b.has_value()) << c.what;  // every folder opens
    EXPECT_EQ(b->identifier(), c.id) << c.what;
    EXPECT_EQ(b->value("CFBundleName"), c.name) << c.what;
  }
}

TEST(Bundles, OnlyFoldersOpenAndLinksToThemAreFollowed) {
  testenv::TempDir dir;
  appfixture::bundle(dir / "Real.app", "org.example.real");
  testenv::writeFile(dir / "File.app", "not a folder");
  fs::create_symlink(dir / "Real.app", dir / "Link.app");
  fs::create_symlink(dir / "gone", dir / "Dangling.app");
  EXPECT_EQ(Bundles::identifier(dir / "Link.app"), "org.example.real");
  EXPECT_FALSE(Bundles::open(dir / "File.app"));
  EXPECT_FALSE(Bundles::open(dir / "Dangling.app"));
  EXPECT_FALSE(Bundles::open(dir / "Missing.app"));
}

// A hostile Info.plist never blocks, crashes or stalls the reader: it reads as none.
TEST(Bundles, HostileInfoPlistReadsAsNone) {
  testenv::TempDir dir;
  const std::string fifo = dir / "Fifo.app";
  fs::create_directories(fifo + "/Contents");
  ASSERT_EQ(::mkfifo((fifo + "/Contents/Info.plist").c_str(), 0600), 0);

  // Above the size cap, though valid.
  std::string big = appfixture::infoPlist(
      {{"CFBundleIdentifier", "org.example.big"}, {"Padding", std::string(PlistFile::kMaxBytes, 'p')}});
  appfixture::bundle(dir / "Big.app", "");
  testenv::writeFile(dir / "Big.app/Contents/Info.plist", big);

  // An array referring to itself, which libplist would follow forever.
  using namespace plistbytes;
  appfixture::bundle(dir / "Loop.app", "");
  testenv::writeFile(dir / "Loop.app/Contents/Info.plist", bplist({container(0xA0, {0})}));

  // Containers nested far deeper than any Info.plist.
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  for (int i = 0; i < 5000; ++i) deep += "</array>";
  deep += "</plist>";
  appfixture::bundle(dir / "Deep.app", "");
  testenv::writeFile(dir / "Deep.app/Contents/Info.plist", deep);

  for (const char* name : {"Fifo.app", "Big.app", "Loop.app", "Deep.app"}) {
    auto b = Bundles::open(dir / name);
    ASSERT_TRUE(b.has_value()) << name;
    EXPECT_FALSE(b->info.has_value()) << name;
  }
}

// A program started from a bundle's Contents/MacOS runs as that bundle's
// application; the same program elsewhere is no application.
TEST(RunningApps, ProcessFromABundleReportsItsIdentifier) {
  testenv::TempDir dir;
  const std::string app = dir / "Runner.app";
  // An identifier of this process's own, as other tests run bundles at the same time.
  const std::string id = "org.example.runner" + std::to_string(::getpid());
  appfixture::bundle(app, id);
  const std::string exe = app + "/Contents/MacOS/runner";
  fs::copy_file(VANTORO_TEST_TOOL, exe);
  fs::copy_file(VANTORO_TEST_TOOL, dir / "loose");
  auto running = [&] { return RunningApps::withIdentifier(id); };
  EXPECT_TRUE(running().empty());
  {
    testenv::Child child({"hang"}, exe);
    testenv::Child loose({"hang"}, dir / "loose");
    std::vector<RunningApps::App> found;
    for (int i = 0; i < 6000 && found.empty(); ++i) {  // until the child has exec'd
      found = running();
      if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, child.pid());
    EXPECT_EQ(found[0].bundlePath, app);
    for (const auto& a : RunningApps::list()) EXPECT_NE(a.pid, loose.pid());
  }
  EXPECT_TRUE(running().empty());
}

}  // namespace
