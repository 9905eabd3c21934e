// The layer under the update installer: copies and moves that never
// replace, code signatures (none on Linux) and the running applications'
// bundles.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Apps/CodeSigning.h"
#include "Platform/Apps/RunningApps.h"
#include "Platform/Files/FileCopy.h"
#include "Platform/Files/Files.h"
#include "tests/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// A small bundle-shaped tree with the awkward items: modes, an attribute,
// links (one dangling) and a fifo.
void makeTree(const std::string& root) {
  testenv::writeFile(root + "/Contents/MacOS/Editor", "#!/bin/sh\n");
  fs::permissions(root + "/Contents/MacOS/Editor", fs::perms(0755));
  testenv::writeFile(root + "/Contents/Resources/data", std::string(300000, 'd'));
  fs::create_symlink("data", root + "/Contents/Resources/Current");
  fs::create_symlink("/nowhere/at/all", root + "/Contents/Resources/dangling");
  ASSERT_EQ(mkfifo((root + "/Contents/pipe").c_str(), 0600), 0);
  fs::permissions(root + "/Contents/Resources", fs::perms(0750));
}

void expectTree(const std::string& root, bool attribute) {
  EXPECT_EQ(testenv::readFile(root + "/Contents/Resources/data"), std::string(300000, 'd'));
  EXPECT_EQ(fs::status(root + "/Contents/MacOS/Editor").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(root + "/Contents/Resources").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::read_symlink(root + "/Contents/Resources/Current"), "data");
  EXPECT_EQ(fs::read_symlink(root + "/Contents/Resources/dangling"), "/nowhere/at/all");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/Contents/pipe")));
  if (attribute) {
    EXPECT_EQ(Files::attribute(root + "/Contents/MacOS/Editor", "com.example.mark"), "m");
  }
}

TEST(FileCopy, CopyKeepsLinksModesAndAttributesAndReplacesNothing) {
  testenv::TempDir dir;
  makeTree(dir / "a.app");
  ASSERT_EQ(Files::setAttribute(dir / "a.app/Contents/MacOS/Editor", "com.example.mark", "m"), 0);
  ASSERT_EQ(FileCopy::copyTree(dir / "a.app", dir / "b.app"), 0);
  expectTree(dir / "b.app", true);
  testenv::writeFile(dir / "taken/mine", "mine");
  EXPECT_EQ(FileCopy::copyTree(dir / "a.app", dir / "taken"), EEXIST);
  EXPECT_EQ(testenv::readFile(dir / "taken/mine"), "mine");
  EXPECT_EQ(FileCopy::moveItem(dir / "a.app", dir / "taken"), EEXIST);
  EXPECT_TRUE(fs::exists(dir / "a.app"));
  // A link is copied as a link, never followed.
  fs::create_symlink(dir / "a.app", dir / "link.app");
  ASSERT_EQ(FileCopy::copyTree(dir / "link.app", dir / "c.app"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "c.app"));
}

// Between two file systems a move copies, then removes the original.
TEST(FileCopy, MoveAcrossFileSystems) {
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm for a second file system";
  testenv::TempDir dir;
  std::string tmpl = "/dev/shm/vantoro-test-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  const std::string shm = tmpl;
  struct Removed {  // however the test ends
    std::string path;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removed{shm};
  struct stat a {
  }, b{};
  stat(shm.c_str(), &a);
  stat(dir.path().c_str(), &b);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system here";
  makeTree(shm + "/a.app");
  // tmpfs keeps user attributes only on newer kernels.
  const bool attribute = Files::setAttribute(shm + "/a.app/Contents/MacOS/Editor", "com.example.mark", "m") == 0;
  EXPECT_EQ(Files::renameNoReplace(shm + "/a.app", dir / "x.app"), EXDEV);
  EXPECT_EQ(FileCopy::moveItem(shm + "/a.app", dir / "a.app"), 0);
  EXPECT_FALSE(fs::exists(shm + "/a.app"));
  expectTree(dir / "a.app", attribute);
}

TEST(CodeSigning, LinuxHasOnlyIntactBundles) {
  testenv::TempDir dir;
  auto bundle = [&](const std::string& name, const std::string& executable) {
    testenv::writeFile(dir / name + "/Contents/Info.plist",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>" +
                           executable + "</string></dict></plist>");
    testenv::writeFile(dir / name + "/Contents/MacOS/Editor", "x");
  };
  bundle("Good.app", "Editor");
  bundle("Missing.app", "Other");
  bundle("Escape.app", "../MacOS/Editor");
  fs::create_directories(dir / "Bare.app");
  fs::create_directories(dir / "Linked.app/Contents/MacOS");
  testenv::writeFile(dir / "Linked.app/Contents/Info.plist", testenv::readFile(dir / "Good.app/Contents/Info.plist"));
  fs::create_symlink(dir / "Good.app/Contents/MacOS/Editor", dir / "Linked.app/Contents/MacOS/Editor");
  testenv::writeFile(dir / "tool", "x");
  using S = CodeSigning::Status;
  const CodeSigning& s = CodeSigning::system();
  const std::pair<std::string, S> cases[] = {
      {dir / "Good.app", S::valid},   {dir / "Missing.app", S::invalid}, {dir / "Escape.app", S::invalid},
      {dir / "Bare.app", S::invalid}, {dir / "Linked.app", S::invalid},  {dir / "tool", S::unsignedCode},
      {dir / "nothing", S::noCode},
  };
  for (const auto& [path, status] : cases) EXPECT_EQ(s.check(path, 0x11), status) << path;
  // No signature anywhere: no team, no requirement, and none is ever met.
  ASSERT_TRUE(s.signingInformation(dir / "Good.app"));
  EXPECT_FALSE(s.signingInformation(dir / "Good.app")->teamIdentifier);
  EXPECT_FALSE(s.signingInformation(dir / "nothing"));
  EXPECT_FALSE(s.designatedRequirement(dir / "Good.app"));
  EXPECT_EQ(s.check(dir / "Good.app", 0x11, "anchor apple"), S::invalid);
}

TEST(RunningApps, BundleOfAnExecutable) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/Applications/Notes.app/Contents/MacOS/Notes", "/Applications/Notes.app"},
      {"/opt/A.app/Contents/MacOS/bin/tool", "/opt/A.app"},
      {"/opt/A.app/Contents/Helpers/B.app/Contents/MacOS/b", "/opt/A.app/Contents/Helpers/B.app"},
      {"/opt/.app/Contents/MacOS/x", std::nullopt},
      {"/opt/A.app/Contents/MacOS/", std::nullopt},
      {"/opt/A.app/Contents/Resources/x", std::nullopt},
      {"/opt/A.apps/Contents/MacOS/x", std::nullopt},
      {"/usr/bin/sleep", std::nullopt},
  };
  for (const auto& [exe, bundle] : cases) EXPECT_EQ(RunningApps::bundleOf(exe), bundle) << exe;
}

}  // namespace
