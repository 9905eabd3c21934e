#include "VantoroKit/Performance/SlowdownModel.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Processes.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

TEST(SlowdownModel, CheckPublishesCausesAndQuitEndsTheSampledProcess) {
  testenv::app();
  std::string tool = VANTORO_TEST_TOOL;
  pid_t child = fork();
  if (child == 0) {
    execl(tool.c_str(), tool.c_str(), "hang", "x", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto info = Processes::Reader().read(child);
  ASSERT_TRUE(info);

  std::atomic<int> reads{0};
  SlowdownModel model([&] {
    ++reads;
    Slowdown::Reading r;
    r.me = getuid();
    r.memory.total = 1LL << 34;
    r.procs = {{child, getuid(), 95, 1000, tool, info->startTime}};
    return r;
  });
  EXPECT_TRUE(model.checkedValue().isNull());
  model.check();
  model.check();  // ignored while checking
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.checking(); }));
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(model.checkedValue().toDateTime().isValid());
  QVariantList causes = model.causesList();
  ASSERT_EQ(causes.size(), 1);
  QVariantMap cause = causes[0].toMap();
  EXPECT_EQ(cause.value("title").toString(), "vantoro_test_tool is keeping the processor busy");
  EXPECT_EQ(cause.value("severity").toString(), "medium");
  QVariantMap fix = cause.value("fix").toMap();
  EXPECT_EQ(fix.value("kind").toString(), "quit");
  EXPECT_TRUE(fix.value("bundle").isNull());

  model.quit(fix.value("bundle"), fix.value("pids").toList());
  int status = 0;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  kill(child, SIGKILL);
  waitpid(child, nullptr, WNOHANG);
}

}  // namespace
