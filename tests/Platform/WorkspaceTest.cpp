#include "Platform/Workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
  if (keepRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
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
