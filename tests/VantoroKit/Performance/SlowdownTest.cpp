#include "VantoroKit/Performance/Slowdown.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/CommaLocale.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Monitor/TestChild.h"

namespace {

using Slowdown::Cause;
using Slowdown::Fix;
using Slowdown::Load;
using Slowdown::Proc;
using Slowdown::Reading;
using Slowdown::Severity;

constexpr uint32_t kMe = 501;
constexpr int64_t kGiB = 1024LL * 1024 * 1024;

TEST(Slowdown, ParsePSKeepsCommandsWhole) {
  auto procs = Slowdown::parsePS(testenv::readFile(VANTORO_FIXTURES "/Performance/ps-Ao.txt"));
  std::vector<int32_t> pids;
  for (const auto& p : procs) pids.push_back(p.pid);
  EXPECT_EQ(pids, (std::vector<int32_t>{1, 312, 401, 517, 518, 602, 733, 801, 905}));
  EXPECT_EQ(procs[3], (Proc{517, 501, 71.5, 912384LL * 1024, "/Applications/Foo Bar.app/Contents/MacOS/Foo Bar"}));
  EXPECT_EQ(procs[7].path, "/usr/bin/ssh-agent  -l");
  EXPECT_EQ(procs[6].path, "node");
}

// A resident size whose bytes pass int64_t is read as the most it holds, never as a negative.
TEST(Slowdown, ParsePSSaturatesMemory) {
  const auto procs = Slowdown::parsePS("    7   501   1.0 9223372036854775807 /usr/bin/big\n");
  ASSERT_EQ(procs.size(), 1u);
  EXPECT_EQ(procs[0].memory, INT64_MAX);
}

TEST(Slowdown, ParsePSReadsDecimalPointsInACommaLocale) {
  testenv::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  auto procs = Slowdown::parsePS(testenv::readFile(VANTORO_FIXTURES "/Performance/ps-Ao.txt"));
  ASSERT_EQ(procs.size(), 9u);
  EXPECT_EQ(procs[3].cpu, 71.5);
}

TEST(Slowdown, GroupByBundleAndOwner) {
  std::vector<Proc> procs{
      {10, kMe, 30, 100, "/Applications/Foo.app/Contents/Frameworks/Foo Agent.app/Contents/MacOS/Foo Agent"},
      {11, kMe, 40, 200, "/Applications/Foo.app/Contents/MacOS/Foo"},
      {12, 0, 5, 50, "/Applications/Foo.app/Contents/MacOS/Foo"},
      {13, kMe, 90, 10, "/Applications/My.app.app/Contents/MacOS/My"},
      {14, kMe, 1, 1, "/usr/local/bin/tool"},
  };
  auto loads = Slowdown::group(procs, kMe);
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(loads[0].name, "My");
  EXPECT_EQ(loads[1].name, "Foo");
  EXPECT_EQ(loads[1].bundle, "/Applications/Foo.app");
  EXPECT_EQ(loads[1].pids, (std::vector<int32_t>{10, 11}));
  EXPECT_DOUBLE_EQ(loads[1].cpu, 70);
  EXPECT_EQ(loads[1].memory, 300);
  EXPECT_EQ(loads[2].uids, std::set<uint32_t>{0});  // root's Foo is its own load
  EXPECT_EQ(loads[3].name, "tool");
  EXPECT_FALSE(loads[3].bundle);
  EXPECT_EQ(loads[3].path, "/usr/local/bin/tool");
}

Reading calm() {
  Reading r;
  r.me = kMe;
  r.memory.total = 16 * kGiB;
  r.total = 1'000'000'000'000;
  r.free = 500'000'000'000;
  r.uptime = 3600;
  return r;
}

std::vector<std::string> titles(const std::vector<Cause>& causes) {
  std::vector<std::string> out;
  for (const auto& c : causes) out.push_back(c.title);
  return out;
}

TEST(Slowdown, ProcessorHogs) {
  struct Case {
    double cpu;
    uint32_t uid;
    std::string path;
    std::optional<Severity> severity;
    Fix::Kind fix;
    bool startupItem = false;  // a startup item runs the program
  } cases[] = {
      {60, kMe, "/Applications/Foo.app/Contents/MacOS/Foo", Severity::medium, Fix::Kind::quit},
      {150, kMe, "/Applications/Foo.app/Contents/MacOS/Foo", Severity::high, Fix::Kind::quit},
      {59.9, kMe, "/Applications/Foo.app/Contents/MacOS/Foo", std::nullopt, Fix::Kind::none},
      {80, 0, "/opt/agent/bin/agentd", Severity::medium, Fix::Kind::tool, true},
      // Root's but no startup item's (a build's compiler): Startup could not help.
      {80, 0, "/opt/agent/bin/agentd", Severity::medium, Fix::Kind::none},
      {80, 502, "/opt/other/tool", std::nullopt, Fix::Kind::none},  // someone else's, not root's
      {300, 0, "/usr/sbin/cupsd", std::nullopt, Fix::Kind::none},   // system path
      {300, 0, "/usr/bin/python3", std::nullopt, Fix::Kind::none},  // /usr/bin run by root only
      {300, kMe, "/usr/bin/python3", Severity::high, Fix::Kind::quit},
      {100, kMe, "/opt/x/kernel_task", std::nullopt, Fix::Kind::none},  // a system process name
  };
  for (const auto& c : cases) {
    Reading r = calm();
    r.procs = {{7, c.uid, c.cpu, 100, c.path}, {3, c.uid, 0, 100, c.path}};
    if (c.startupItem) r.startupPrograms = {c.path};
    auto found = Slowdown::causes(r);
    if (!c.severity) {
      EXPECT_TRUE(found.empty()) << c.path << " " << c.cpu;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.path;
    EXPECT_EQ(found[0].severity, *c.severity) << c.path << " " << c.cpu;
    EXPECT_EQ(found[0].fix.kind, c.fix) << c.path;
    if (c.fix == Fix::Kind::quit) {
      EXPECT_EQ(found[0].fix.pids, (std::vector<int32_t>{3, 7}));
    }
    if (c.fix == Fix::Kind::tool) {
      EXPECT_EQ(found[0].fix.tool, "Startup");
    }
  }
  // Our own program is busy because the user is using it: never a cause, never quit, whatever it holds.
  Reading mine = calm();
  mine.memory.pressure = MemoryPressure::critical;
  mine.procs = {{7, kMe, 124, 3 * kGiB, "/usr/bin/vantoro"}, {9, 0, 90, 100, "/usr/libexec/x/vantoro-helper"}};
  mine.own = {7, 9};
  EXPECT_EQ(titles(Slowdown::causes(mine)), (std::vector<std::string>{"Your computer is short of memory"}));

  Reading r = calm();
  r.procs = {{7, kMe, 71.5, 100, "/Applications/Foo Bar.app/Contents/MacOS/Foo Bar"}};
  auto found = Slowdown::causes(r);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Cause{"Foo Bar is keeping the processor busy",
                             "It's using 72% of a processor core. Quit it if you're not using it; if it keeps "
                             "happening, an update may fix it.",
                             "cpu", Severity::medium, Fix::quit("Foo Bar", "/Applications/Foo Bar.app", {7})}));

  // A load says whose it is, and a share beyond one core reads in cores: compile jobs of one
  // account added together are that account's, not every account's.
  struct Share {
    std::vector<std::pair<uint32_t, double>> procs;  // uid, processor share
    bool startupItem;
    const char* detail;
  } shares[] = {
      {{{kMe, 271.6}},
       false,
       "It's using 2.7 cores. Quit it if you're not using it; if it keeps happening, an update "
       "may fix it."},
      {{{kMe, 99.6}},
       false,
       "It's using 1 core. Quit it if you're not using it; if it keeps happening, an update may "
       "fix it."},
      {{{0, 80}},
       true,
       "It runs in the background for the account root, using 80% of a processor core. If you don't "
       "need it, turn it off in Startup."},
      {{{0, 150}, {0, 121.6}}, false, "It runs in the background for the account root, using 2.7 cores."},
      {{{0, 100}, {1001, 50}, {4242, 50}},
       false,
       "It runs in the background for the accounts root, builder and user 4242, using 2 cores."},
  };
  for (const auto& c : shares) {
    Reading job = calm();
    job.accounts = {{0, "root"}, {1001, "builder"}, {kMe, "ann"}};
    int32_t pid = 10;
    for (const auto& [uid, cpu] : c.procs) job.procs.push_back({pid++, uid, cpu, 100, "/usr/lib/gcc/cc1plus"});
    if (c.startupItem) job.startupPrograms = {"/usr/lib/gcc/cc1plus"};
    auto jobs = Slowdown::causes(job);
    ASSERT_EQ(jobs.size(), 1u) << c.detail;
    EXPECT_EQ(jobs[0].title, "cc1plus is keeping the processor busy");
    EXPECT_EQ(jobs[0].detail, c.detail);
  }
}

TEST(Slowdown, MemoryRules) {
  Reading r = calm();
  r.memory.swap = 4 * kGiB;  // exactly a quarter: not short
  EXPECT_TRUE(Slowdown::causes(r).empty());
  r.memory.swap = 4 * kGiB + 1;
  EXPECT_EQ(titles(Slowdown::causes(r)), std::vector<std::string>{"Your computer is short of memory"});

  r = calm();
  r.memory.pressure = MemoryPressure::warning;
  auto found = Slowdown::causes(r);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].detail, "Apps are using nearly all of it. Quitting apps you aren't using frees it.");
  r.memory.swap = 1'500'000'000;
  EXPECT_EQ(Slowdown::causes(r)[0].detail,
            "Linux is using 1.5 GB of disk as extra memory, which is much slower than real memory. Quitting apps "
            "you aren't using frees it.");

  // Memory hogs: only when short, never one already named as a processor hog, at most three.
  r = calm();
  r.procs = {{1, kMe, 0, 2'000'000'000, "/opt/a/A"},  {2, kMe, 0, 3'000'000'000, "/opt/b/B"},
             {3, kMe, 0, 1'500'000'000, "/opt/c/C"},  {4, kMe, 0, 1'200'000'000, "/opt/d/D"},
             {5, kMe, 90, 5'000'000'000, "/opt/e/E"}, {6, kMe, 0, 999'999'999, "/opt/f/F"}};
  auto calmList = titles(Slowdown::causes(r));
  EXPECT_EQ(calmList, std::vector<std::string>{"E is keeping the processor busy"});
  r.memory.pressure = MemoryPressure::critical;
  EXPECT_EQ(titles(Slowdown::causes(r)),
            (std::vector<std::string>{"Your computer is short of memory", "E is keeping the processor busy",
                                      "B is using 3 GB of memory", "A is using 2 GB of memory",
                                      "C is using 1.5 GB of memory"}));

  // Another account: 2.5 GB counts only when memory is short.
  r = calm();
  r.procs = {{1, 502, 0, 2'500'000'000, "/opt/x/X"}, {2, 88, 0, 9'000'000'000, "/opt/y/Y"}};
  EXPECT_TRUE(Slowdown::causes(r).empty());
  r.memory.pressure = MemoryPressure::warning;
  EXPECT_EQ(titles(Slowdown::causes(r)),
            (std::vector<std::string>{"Your computer is short of memory", "Another account is still signed in"}));
}

TEST(Slowdown, DiskUptimeAndQuietRules) {
  struct Case {
    int64_t total, free;
    bool full;
  } disks[] = {{199'999'999'999, 9'999'999'999, true},
               {199'999'999'999, 10'000'000'000, false},
               {1'000'000'000'000, 49'999'999'999, true},
               {1'000'000'000'000, 50'000'000'000, false},
               {0, 0, false}};
  for (const auto& c : disks) {
    Reading r = calm();
    r.total = c.total;
    r.free = c.free;
    auto found = Slowdown::causes(r);
    EXPECT_EQ(!found.empty(), c.full) << c.total << " " << c.free;
    if (c.full) {
      EXPECT_EQ(found[0].fix, Fix::openTool("System Junk"));
    }
  }
  Reading r = calm();
  r.uptime = 13 * 86400 + 23 * 3600;
  EXPECT_TRUE(Slowdown::causes(r).empty());
  r.uptime = 14 * 86400;
  EXPECT_EQ(titles(Slowdown::causes(r)), std::vector<std::string>{"Your computer hasn't restarted in 14 days"});

  r = calm();
  r.lowPower = true;
  r.backupRunning = true;
  r.procs = {{1, 0, 20, 1, "/System/Library/mds"}, {2, 0, 10, 1, "mds_stores"}, {3, 88, 70, 1, "WindowServer"}};
  auto found = Slowdown::causes(r);
  EXPECT_EQ(titles(found), (std::vector<std::string>{"Your screen is busy drawing", "Spotlight is indexing your files",
                                                     "A backup is running", "Low Power Mode is on"}));
  EXPECT_EQ(found.back().fix, Fix::settings("x-apple.systempreferences:com.apple.Battery-Settings.extension"));
}

TEST(Slowdown, SevereCausesComeFirst) {
  Reading r = calm();
  r.thermal = ThermalState::serious;
  r.memory.pressure = MemoryPressure::critical;
  r.total = 100'000'000'000;
  r.free = 1'000'000'000;
  r.procs = {{9, kMe, 100, 1, "/opt/busy/Busy"}};
  EXPECT_EQ(
      titles(Slowdown::causes(r)),
      (std::vector<std::string>{"Your computer is hot and has slowed itself down", "Your computer is short of memory",
                                "Your disk is almost full", "Busy is keeping the processor busy"}));
}

TEST(SlowdownLive, BusyChildIsFoundAndQuit) {
  std::string tool = VANTORO_TEST_TOOL;
  testenv::Child spinning({"spin", "30", std::to_string(2 * std::max(1u, std::thread::hardware_concurrency()))});
  const pid_t child = spinning.pid();
  testenv::TempDir dir;
  // A program of ours, known by its name.
  std::string agent = dir / "vantoro-agent";
  std::filesystem::copy_file(tool, agent);
  testenv::Child ours({"hang", "x"}, agent);
  std::string tmutil = dir / "tmutil";
  testenv::writeFile(tmutil, "#!/bin/sh\necho 'Backup session status:'\necho '{'\necho '    Running = 1;'\necho '}'\n");
  chmod(tmutil.c_str(), 0755);
  Slowdown::Sources sources;
  sources.tmutil = tmutil;
  Reading r = Slowdown::read(sources);
  EXPECT_TRUE(r.backupRunning);
  EXPECT_EQ(r.me, getuid());
  EXPECT_GT(r.memory.total, 0);
  EXPECT_GT(r.total, 0);
  EXPECT_GT(r.uptime, 0);
  auto row = std::find_if(r.procs.begin(), r.procs.end(), [&](const Proc& p) { return p.pid == child; });
  ASSERT_NE(row, r.procs.end());
  EXPECT_EQ(row->path, tool);
  EXPECT_GT(row->cpu, 60);
  // Other copies of ours may run on this machine too: look only at these.
  EXPECT_TRUE(r.own.count(getpid()));
  EXPECT_TRUE(r.own.count(ours.pid()));
  EXPECT_FALSE(r.own.count(child));
  for (const auto& c : Slowdown::causes(r)) EXPECT_EQ(c.title.find("vantoro-agent"), std::string::npos);
  std::map<int32_t, uint64_t> starts{{row->pid, row->startTime}};
  Slowdown::quit(std::nullopt, {child}, {{child, row->startTime + 1}});  // not the sampled process: untouched
  EXPECT_EQ(spinning.waitEnd(100), -1);
  Slowdown::quit(std::nullopt, {child}, starts);
  EXPECT_TRUE(spinning.terminatedWithin(60000));
}

}  // namespace
