// DevTool: runs of real scripts in a temporary folder (errors merged, the
// fixed environment, time-outs, a tool that ignores SIGTERM, a child left
// holding the pipe, large output) and the two text helpers.
#include "VantoroKit/Developer/DevTool.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <string>

#include "tests/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

class DevToolRun : public testing::Test {
 protected:
  // An executable shell script named `name` in the test's folder.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    testenv::writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  static double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  testenv::TempDir dir;
};

TEST_F(DevToolRun, MissingToolGivesNothingAtOnce) {
  const auto start = Clock::now();
  DevTool::Result r = DevTool::run(dir / "absent", {"--version"}, 60);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.ok);
  EXPECT_LT(secondsSince(start), 1.0);
  // A file that is there but not executable cannot be started either.
  testenv::writeFile(dir / "plain", "#!/bin/sh\necho hi\n");
  r = DevTool::run(dir / "plain", {}, 60);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.ok);
}

TEST_F(DevToolRun, OutputAndErrorsInOneStreamInOrder) {
  struct Case {
    const char* body;
    const char* out;
    bool ok;
  } cases[] = {
      {"echo oops >&2\nexit 3\n", "oops\n", false},
      {"exit 0\n", "", true},
      {"echo a\necho b >&2\necho c\n", "a\nb\nc\n", true},
      {"printf 'bad \\377 byte'\n", "bad \xEF\xBF\xBD byte", true},
      {"kill -TERM $$\n", "", false},
  };
  for (const Case& c : cases) {
    DevTool::Result r = DevTool::run(script("tool", c.body), {}, 60);
    EXPECT_EQ(r.out, c.out) << c.body;
    EXPECT_EQ(r.ok, c.ok) << c.body;
  }
}

TEST_F(DevToolRun, ArgumentsAsGivenAndTheFixedEnvironment) {
  setenv("HOMEBREW_NO_AUTO_UPDATE", "0", 1);
  const std::string tool =
      script("tool",
             "for a in \"$@\"; do echo \"[$a]\"; done\n"
             "echo \"$HOMEBREW_NO_AUTO_UPDATE $HOMEBREW_NO_ENV_HINTS $HOMEBREW_NO_INSTALL_CLEANUP\"\n"
             "echo \"$PATH\"\n");
  DevTool::Result r = DevTool::run(tool, {"system", "df", "--format", "{{json .}}", "a b;$(x)"}, 60);
  unsetenv("HOMEBREW_NO_AUTO_UPDATE");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out,
            "[system]\n[df]\n[--format]\n[{{json .}}]\n[a b;$(x)]\n1 1 1\n"
            "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin\n");
}

TEST_F(DevToolRun, TimeOutStopsTheToolWithWhatItPrinted) {
  const auto start = Clock::now();
  DevTool::Result r = DevTool::run(script("slow", "echo before\nsleep 30\necho after\n"), {}, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_LT(secondsSince(start), 10.0);  // about one second, nowhere near the 30
}

// A tool that ignores SIGTERM is killed two seconds after the time-out.
TEST_F(DevToolRun, ToolIgnoringSigtermIsKilled) {
  const auto start = Clock::now();
  DevTool::Result r =
      DevTool::run(script("stubborn", "trap '' TERM\necho started\nwhile :; do sleep 1; done\n"), {}, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "started\n");
  EXPECT_LT(secondsSince(start), 15.0);
}

// The tool exits at once; a child it started in the background keeps the
// pipe open for 60 s. The run ends two seconds after the tool, as it exited.
TEST_F(DevToolRun, ChildKeepingThePipeDoesNotHoldTheRun) {
  const std::string pidFile = dir / "child.pid";
  const auto start = Clock::now();
  DevTool::Result r =
      DevTool::run(script("forks", "sleep 60 &\necho $! > '" + pidFile + "'\necho parent done\nexit 0\n"), {}, 600);
  const double took = secondsSince(start);
  const pid_t child = std::stoi(testenv::readFile(pidFile));
  kill(child, SIGKILL);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "parent done\n");
  EXPECT_LT(took, 30.0);
}

TEST_F(DevToolRun, MegabytesOfOutputDoNotHang) {
  DevTool::Result r =
      DevTool::run(script("loud", "head -c 6000000 /dev/zero | tr '\\000' x\necho\necho end >&2\n"), {}, 120);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.out.size(), 6000000u + 5u);
  EXPECT_EQ(r.out.substr(0, 3), "xxx");
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "\nend\n");
}

TEST(DevToolText, LastLine) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"==> Upgrading foo\nError: foo is pinned\n\n", "Error: foo is pinned"},
      {"==> Done", ""},
      {"a\n  b  \n", "b"},
      {"a\n\t b\t\n", "b"},
      {"", ""},
      {"\n\n \t \n", ""},
      {"Error: x\n==> Summary\n", "Error: x"},
      {"  ==> indented heading", ""},
      {"one line", "one line"},
      {"with\r\n", "with"},  // a carriage return ends a line too
  };
  for (const Case& c : cases) EXPECT_EQ(DevTool::lastLine(c.text), c.line) << c.text;
}

TEST(DevToolText, Bytes) {
  struct Case {
    const char* text;
    int64_t bytes;
  } cases[] = {
      {"1.5GB", 1500000000},
      {"  12.3 MB  ", 12300000},
      {"512kB", 512000},
      {"0B", 0},
      {"3.2TB", 3200000000000},
      {"45%", 45},
      {"", 0},
      {"N/A", 0},
      {"1.2.3GB", 0},
      {"1MiB", 1000000},
      {"2kB", 2000},
      {"4.5gb", 4500000000},
      {".5K", 500},
      {"7.", 7},
      {".", 0},
      {"1 234 kB", 1234000},
      {"\t2.1GB ", 2100000000},
      {"99.9 bytes", 99},
      {"9999999999999T", INT64_MAX},  // saturates
      {"9223372036854775807", INT64_MAX},
      {"0.0000000001GB", 0},
      {"\u0661\u0662MB", 0},  // digits of another script are a number that does not parse
      {"12\u0663MB", 0},
      {"\u00BD GB", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DevTool::bytes(c.text), c.bytes) << c.text;
  // A run of digits too long for a double.
  EXPECT_EQ(DevTool::bytes(std::string(400, '9') + "B"), INT64_MAX);
  EXPECT_EQ(DevTool::bytes("0." + std::string(400, '0') + "1GB"), 0);
}

}  // namespace
