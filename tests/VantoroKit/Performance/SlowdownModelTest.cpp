#include "VantoroKit/Performance/SlowdownModel.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Platform/Services/Processes.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Monitor/TestChild.h"

namespace {

std::binary_semaphore endBegun{0};

TEST(SlowdownModel, CheckPublishesCausesAndQuitEndsTheSampledProcess) {
  testenv::app();
  std::string tool = VANTORO_TEST_TOOL;
  testenv::Child hanging({"hang", "x"});
  const pid_t child = hanging.pid();
  ASSERT_TRUE(hanging.started());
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
  EXPECT_TRUE(hanging.terminatedWithin(60000));
}

// The app's models live as long as the process: a check still reading when
// the application ends is waited for, so it never reads on into the exit's
// teardown of what it uses (a crash at quit).
[[noreturn]] void endTheApplicationWhileAReadRuns() {
  int argc = 1;
  char name[] = "model_tests";
  char* argv[] = {name, nullptr};
  auto* app = new QCoreApplication(argc, argv);
  static std::atomic<bool> done{false};
  auto* model = new SlowdownModel([] {  // kept to the end, as the app keeps its models
    endBegun.acquire();
    done = true;
    return Slowdown::Reading{};
  });
  model->check();
  // Runs as the application ends, before the pools are waited for (the later added runs first).
  qAddPostRoutine([] { endBegun.release(); });
  delete app;
  std::fputs(done ? "read over\n" : "read still running\n", stderr);
  std::_Exit(done ? 0 : 1);
}

TEST(SlowdownModel, AReadRunningWhenTheApplicationEndsIsWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endTheApplicationWhileAReadRuns(), testing::ExitedWithCode(0), "read over");
}

}  // namespace
