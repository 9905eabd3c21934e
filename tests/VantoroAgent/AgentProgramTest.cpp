// The agent program itself, started as a child process in a private home
// with notifications pointed at a bus that is not there: it runs one pass
// only under its own job name (or none) and always exits 0; and it loads no
// Qt library, so nothing of the models library is linked into it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "BuildInfo.h"
#include "Platform/Services/Settings.h"
#include "Platform/Services/Subprocess.h"
#include "tests/TestEnv.h"

namespace {

// The exit status of the agent run with `job` as its job name (none when null).
int runAgent(const char* job) {
  if (job)
    setenv("XPC_SERVICE_NAME", job, 1);
  else
    unsetenv("XPC_SERVICE_NAME");
  const int status = std::system(AGENT_PROGRAM);
  unsetenv("XPC_SERVICE_NAME");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AgentProgram : public testing::Test {
 protected:
  // A bus address nobody answers: no notice reaches the real desktop.
  void SetUp() override { setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home / "no-bus").c_str(), 1); }
  void TearDown() override {
    if (old)
      setenv("DBUS_SESSION_BUS_ADDRESS", old->c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  testenv::TempHome home;
  std::optional<std::string> old = [] {
    const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
};

TEST_F(AgentProgram, AnotherJobsNameEndsItUntouched) {
  EXPECT_EQ(runAgent("org.example.Other.agent"), 0);
  EXPECT_FALSE(std::filesystem::exists(Settings::standard().path()));
  EXPECT_FALSE(std::filesystem::exists(home / ".local/share"));
}

TEST_F(AgentProgram, ItsOwnNameOrNoneRunsOnePass) {
  for (const std::string& job : {std::string(), std::string(BuildInfo::bundleIdentifier) + ".agent"}) {
    std::filesystem::remove_all(home / ".config");
    EXPECT_EQ(runAgent(job.empty() ? nullptr : job.c_str()), 0);
    Settings& d = Settings::standard();
    // The first pass remembers apps and startup files and measures the junk.
    EXPECT_TRUE(d.contains("agent.installedApps")) << (job.empty() ? "none" : job);
    EXPECT_TRUE(d.contains("agent.loginItems"));
    EXPECT_GT(d.getDouble("agent.junkMeasured"), 0);
  }
}

// The dynamic loader lists what the program would load instead of running
// it: the models library needs QtCore, so no Qt library may appear.
TEST(AgentProgramLinks, NoQtLibrary) {
  const Subprocess::Result r = Subprocess::run(AGENT_PROGRAM, {}, std::chrono::seconds(60), std::chrono::seconds(2),
                                               {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The trace names the C library the program needs, so the listing really came.
  EXPECT_NE(r.output.find("libc.so"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("libQt"), std::string::npos) << r.output;
}

}  // namespace
