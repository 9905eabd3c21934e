#include "Platform/Services/Workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "tests/FakeFileManager.h"
#include "tests/TestEnv.h"

TEST(Workspace, WithoutSessionBusShowsNothing) {
  testenv::TempDir runtime;
  const char* keep = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = keep ? keep : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const char* keepRuntime = std::getenv("XDG_RUNTIME_DIR");
  std::string savedRuntime = keepRuntime ? keepRuntime : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_FALSE(Workspace::reveal({"/tmp"}));
  EXPECT_FALSE(Workspace::openFolder("/tmp"));
  if (keep) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  if (keepRuntime)
    ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(Workspace, AsksTheFileManagerWithFileUris) {
  testenv::FakeFileManager fm;
  if (!fm.ready()) GTEST_SKIP() << "no dbus-daemon";
  EXPECT_TRUE(Workspace::reveal({"/tmp/a b/\xc3\xbc", "/tmp/x"}));
  EXPECT_TRUE(Workspace::openFolder("/tmp/50%"));
  auto calls = fm.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "ShowItems");
  EXPECT_EQ(calls[0].uris, (std::vector<std::string>{"file:///tmp/a%20b/%C3%BC", "file:///tmp/x"}));
  EXPECT_EQ(calls[1].method, "ShowFolders");
  EXPECT_EQ(calls[1].uris, (std::vector<std::string>{"file:///tmp/50%25"}));
  EXPECT_FALSE(Workspace::reveal({}));
}

// Links and files go to xdg-open (a stand-in first on PATH here) as one
// argument; texts that are neither never reach it.
TEST(Workspace, OpensLinksAndFilesWithXdgOpen) {
  testenv::TempDir dir;
  const std::string log = dir / "opened";
  testenv::writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" + log + "'\n");
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  const char* keep = std::getenv("PATH");
  std::string saved = keep ? keep : "";
  ::setenv("PATH", (dir / "bin:" + saved).c_str(), 1);
  EXPECT_TRUE(Workspace::open("macappstore://showUpdatesPage"));
  EXPECT_TRUE(Workspace::open("/tmp/Editor Update.pkg"));
  EXPECT_FALSE(Workspace::open("-x"));
  EXPECT_FALSE(Workspace::open("Editor.pkg"));
  EXPECT_FALSE(Workspace::open(""));
  ::setenv("PATH", saved.c_str(), 1);
  // Each xdg-open runs on its own, in no set order; wait for both lines.
  auto lines = [&] {
    std::set<std::string> out;
    std::istringstream in(testenv::readFile(log));
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
  };
  for (int i = 0; i < 6000 && lines().size() < 2; ++i) usleep(10000);
  EXPECT_EQ(lines(), (std::set<std::string>{"1:macappstore://showUpdatesPage", "1:file:///tmp/Editor%20Update.pkg"}));
}

// Without a desktop, xdg-open looks for a while before it gives up (exit 3
// after about four seconds): that late error is still the answer, not a
// hand-over.
TEST(Workspace, AnXdgOpenThatFailsLateIsAFailure) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "bin/xdg-open", "#!/bin/sh\nsleep 4\nexit 3\n");
  std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
  const char* keep = std::getenv("PATH");
  std::string saved = keep ? keep : "";
  ::setenv("PATH", (dir / "bin:" + saved).c_str(), 1);
  EXPECT_FALSE(Workspace::open("https://example.org/notes"));
  ::setenv("PATH", saved.c_str(), 1);
}
