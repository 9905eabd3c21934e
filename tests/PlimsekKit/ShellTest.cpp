#include "PlimsekKit/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace {

const std::string kTool = VANTORO_TEST_TOOL;

double secondsOf(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Shell, CapturesOutputAndStatus) {
  EXPECT_EQ(Shell::run("/bin/echo", {"hello", "world"}), "hello world\n");
  EXPECT_EQ(Shell::run(kTool, {"exit", "0"}, true), "0");
  EXPECT_EQ(Shell::run(kTool, {"exit", "7"}, true), "7");
  // Failing tools still give what they printed; the status is not looked at.
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "echo partial; exit 3"}), "partial\n");
}

TEST(Shell, ArgumentsReachTheToolUnchanged) {
  // No shell in between: quotes, globs and separators are plain bytes.
  EXPECT_EQ(Shell::run(kTool, {"args", "a b", "*", "$(id)", "", "x;y"}), "<a b>\n<*>\n<$(id)>\n<>\n<x;y>\n");
}

TEST(Shell, MissingToolFailsAsValue) {
  struct Case {
    std::string path;
  } cases[] = {
      {"/nonexistent/tool"}, {"relative/tool"}, {""}, {"/etc/hostname"},  // not executable
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shell::run(c.path, {}, true), "1") << c.path;
    EXPECT_EQ(Shell::run(c.path, {}), "") << c.path;
  }
}

TEST(Shell, StandardErrorAndInputAreNull) {
  EXPECT_EQ(Shell::run(kTool, {"stderr"}), "");
  // /dev/null as input: the first read sees the end at once instead of waiting on a terminal.
  EXPECT_EQ(Shell::run(kTool, {"stdin"}, false, 5), "read 0\n");
}

TEST(Shell, SignalledChildNeverReportsSuccess) {
  struct Case {
    int sig;
    std::string status;
  } cases[] = {{SIGKILL, "137"}, {SIGTERM, "143"}, {SIGSEGV, "139"}, {SIGABRT, "134"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Shell::run(kTool, {"raise", std::to_string(c.sig)}, true), c.status) << c.sig;
  }
}

TEST(Shell, TimeoutReturnsWhatWasPrinted) {
  std::string out;
  double t = secondsOf([&] { out = Shell::run(kTool, {"hang", "so far"}, false, 0.5); });
  EXPECT_EQ(out, "so far");
  EXPECT_LT(t, 3.0);
  std::string status;
  secondsOf([&] { status = Shell::run(kTool, {"hang", "x"}, true, 0.3); });
  EXPECT_EQ(status, "143");
}

TEST(Shell, ChildIgnoringTermIsKilledAfterGrace) {
  std::string status;
  double t = secondsOf([&] { status = Shell::run(kTool, {"hang", "", "deaf"}, true, 1); });
  EXPECT_EQ(status, "137");
  EXPECT_GE(t, 1.0);
  EXPECT_LT(t, 6.0);
}

TEST(Shell, WholeProcessGroupIsEnded) {
  // The shell's background child keeps the pipe open; only a group signal ends it.
  std::string out;
  double t = secondsOf([&] {
    out = Shell::run("/bin/sh", {"-c", "echo start; sleep 30 & sleep 30; echo never"}, false, 0.5);
  });
  EXPECT_EQ(out, "start\n");
  EXPECT_LT(t, 5.0);
}

TEST(Shell, ChildInheritsNoDescriptorOfOurs) {
  // Descriptors opened without close-on-exec, as careless library code does.
  int plain = open("/dev/null", O_RDONLY);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(Shell::run(kTool, {"fds"}), "0\n1\n2\n");
  close(plain);
  close(fds[0]);
  close(fds[1]);
}

TEST(Shell, LargeOutputIsReadWhole) {
  std::string out = Shell::run("/usr/bin/head", {"-c", "3000000", "/dev/zero"}, false, 30);
  EXPECT_EQ(out.size(), 3000000u);
}

TEST(Shell, InvalidUTF8IsReplaced) {
  EXPECT_EQ(Shell::run("/usr/bin/printf", {"a\\377b caf\\303\\251"}),
            "a\xEF\xBF\xBD"
            "b caf\xC3\xA9");
}

TEST(Shell, StatusThatCannotBeCollectedIsNoSuccess) {
  // A process that ignores SIGCHLD has its children reaped by the kernel:
  // their exit status is gone, which must not read as "0".
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  std::string status = Shell::run(kTool, {"exit", "7"}, true);
  std::string output = Shell::run("/bin/echo", {"still read"});
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ(status, "1");
  EXPECT_EQ(output, "still read\n");
}

}  // namespace
