#include "VantoroKit/Monitor/ProcessSampler.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Services/Processes.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"
#include "tests/VantoroKit/Monitor/TestChild.h"

namespace {

const std::string kTool = VANTORO_TEST_TOOL;
using testenv::Child;

const ProcessUsage* find(const std::vector<ProcessUsage>& rows, int32_t pid) {
  for (const auto& r : rows)
    if (r.pid == pid) return &r;
  return nullptr;
}

TEST(ProcessSamplerLive, FirstSampleIsZeroAndOwnRowsAreMarked) {
  ProcessSampler sampler;
  auto rows = sampler.sample();
  ASSERT_GT(rows.size(), 1u);
  for (const auto& r : rows) EXPECT_EQ(r.cpu, 0.0) << r.name;
  const ProcessUsage* self = find(rows, getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_FALSE(self->canQuit);  // never our own process
  EXPECT_GT(self->memory, 0);
  // pid 1 belongs to root; it can be quit only when we are root and it is not us.
  const ProcessUsage* init = find(rows, 1);
  if (init && getuid() != 0) {
    EXPECT_FALSE(init->canQuit);
  }
}

// The user and system time of `pid` so far, from /proc; -1 once it is gone.
double processorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are 14 and 15.
  for (int i = 3; i < 14 && rest >> field; ++i) {
  }
  long long user = 0, system = 0;
  if (!(rest >> user >> system)) return -1;
  return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

TEST(ProcessSamplerLive, BusyChildIsTopWithinTwoTicks) {
  // Twice as many spinning threads as processors, so it stays on top even
  // while other tests and builds load the machine.
  Child busy({"spin", "20", std::to_string(2 * std::max(1u, std::thread::hardware_concurrency()))});
  ProcessSampler sampler;
  sampler.sample();
  bool top = false;
  double seen = 0;
  for (int tick = 0; tick < 2 && !top; ++tick) {
    // A tick is the child's own two more seconds on the processors, however
    // long the machine takes to give them.
    const double from = processorSeconds(busy.pid());
    ASSERT_TRUE(testenv::pollUntil([&] {
      const double now = processorSeconds(busy.pid());
      return now < 0 || now >= from + 2;
    }));
    auto rows = topProcesses(sampler.sample(), false, 1);
    ASSERT_FALSE(rows.empty());
    top = rows[0].pid == busy.pid();
    seen = rows[0].cpu;
  }
  EXPECT_TRUE(top) << "top row had " << seen << "%";
}

TEST(ProcessSamplerLive, NamesAreNotCutAtTheKernelLimit) {
  testenv::TempDir dir;
  std::string longName = dir / "vantoro-sampler-long-name-probe";
  std::filesystem::copy_file(kTool, longName);
  std::filesystem::permissions(longName, std::filesystem::perms::owner_all);
  Child child({"hang", "x"}, longName);
  ASSERT_TRUE(child.started());
  ProcessSampler sampler;
  const ProcessUsage* row = nullptr;
  auto rows = sampler.sample();
  row = find(rows, child.pid());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name, "vantoro-sampler-long-name-probe");
  EXPECT_TRUE(row->canQuit);
}

TEST(ProcessSamplerLive, QuitSignalsOnlyTheSampledProcess) {
  Child child({"hang", "x"});
  ASSERT_TRUE(child.started());
  ProcessSampler sampler;
  auto rows = sampler.sample();
  const ProcessUsage* row = find(rows, child.pid());
  ASSERT_NE(row, nullptr);
  // A row whose start time no longer matches stands for a reused pid: nothing is sent.
  EXPECT_FALSE(Processes::terminate(row->pid, row->startTime + 1, row->uid));
  EXPECT_FALSE(Processes::terminate(row->pid, row->startTime, row->uid + 1));
  EXPECT_EQ(child.waitEnd(200), -1);
  EXPECT_TRUE(Processes::terminate(row->pid, row->startTime, row->uid));
  int status = child.waitEnd(60000);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(Processes::terminate(row->pid, row->startTime, row->uid));  // gone
}

TEST(Processes, ParseStatHandlesOddNames) {
  std::string stat =
      "4242 (a) b (c)) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 3 0 987654 1000 200 18446744073709551615";
  auto info = Processes::parseStat(4242, stat);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->comm, "a) b (c)");
  EXPECT_EQ(info->cpuTicks, 300u);
  EXPECT_EQ(info->startTime, 987654u);
  EXPECT_FALSE(info->kernelThread);
  auto kthread = Processes::parseStat(2, "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 7 0 0 20 0 1 0 2 0 0");
  ASSERT_TRUE(kthread);
  EXPECT_TRUE(kthread->kernelThread);
  EXPECT_FALSE(Processes::parseStat(1, "1 (init) S 0 1"));
  EXPECT_FALSE(Processes::parseStat(1, "garbage"));
}

}  // namespace
