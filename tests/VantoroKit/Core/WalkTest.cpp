#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestEnv.h"
#include "tests/TestMount.h"
#include "tests/TestWaits.h"

namespace fs = std::filesystem;
using testenv::commandOutput;
using testenv::TempDir;
using testenv::writeFile;

namespace {

// What find sees: allocated bytes of every regular file once per link, and every entry.
std::pair<int64_t, int64_t> findTotals(const std::string& dir) {
  int64_t bytes = std::stoll(commandOutput("find '" + dir +
                                           "' -xdev -type f -printf '%b\\n' 2>/dev/null"
                                           " | awk '{s += $1} END {printf \"%d\", s * 512}'"));
  int64_t entries = std::stoll(commandOutput("find '" + dir + "' -xdev -mindepth 1 2>/dev/null | wc -l"));
  return {bytes, entries};
}

void setTime(const std::string& path, double seconds) {
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = time_t(seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = long((seconds - double(time_t(seconds))) * 1e9);
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs `fn` in a forked child and returns what it wrote, or nothing when the child failed.
std::optional<std::string> inChild(const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = fn();
    if (write(fds[1], out.data(), out.size()) != ssize_t(out.size())) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// A thread of this process: whether it sleeps (waits for an event, state
// S), and how often it has given up its processor to wait for one.
bool asleep(pid_t tid) {
  const std::string stat = testenv::readFile("/proc/self/task/" + std::to_string(tid) + "/stat");
  const size_t name = stat.rfind(')');
  return name != std::string::npos && stat.compare(name, 4, ") S ") == 0;
}
long switches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  long n = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n = std::stol(line.substr(line.find(':') + 1));
  return n;
}

// How long a test waits for threads that must meet: a bound that only a
// hang reaches on a loaded machine.
constexpr std::chrono::minutes kMeet{2};

// A tree with the awkward cases: hard links, symbolic links (to a file, to a
// large folder, dangling), sparse files, an empty folder, a fifo and a name
// that is not UTF-8.
void buildTree(const std::string& root, int files, int folders) {
  std::mt19937 rng(7);
  std::vector<std::string> dirs = {root};
  for (int i = 1; i < folders; ++i) {
    dirs.push_back(dirs[rng() % dirs.size()] + "/d" + std::to_string(i));
    fs::create_directories(dirs.back());
  }
  std::vector<std::string> made;
  for (int i = 0; i < files; ++i) {
    std::string path = dirs[rng() % dirs.size()] + "/f" + std::to_string(i);
    switch (rng() % 20) {
      case 0:
        if (!made.empty()) fs::create_hard_link(made[rng() % made.size()], path);
        continue;
      case 1:
        fs::create_symlink(i % 2 ? made.empty() ? root : made.back() : root + "/nowhere", path);
        continue;
      case 2: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(ftruncate(fd, 8 << 20), 0);
        ASSERT_EQ(pwrite(fd, "s", 1, 4 << 20), 1);
        close(fd);
        break;
      }
      default:
        writeFile(path, std::string(rng() % 30000, 'x'));
    }
    made.push_back(path);
  }
  fs::create_directories(root + "/empty");
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
  writeFile(root + "/bad\xff\xfename", "12345");
  fs::create_symlink(dirs.back(), root + "/link-to-folder");
}

}  // namespace

TEST(Parallel, WidthIsClamped) {
  EXPECT_GE(Parallel::width(), 2);
  EXPECT_LE(Parallel::width(), 8);
}

TEST(Parallel, DrainProcessesEveryItemOnceWithinWidth) {
  // Each item below 4000 produces two more: 1 -> 2, 3 -> ... a binary heap numbering.
  std::mutex m;
  std::map<int, int> seen;  // guarded by m
  std::atomic<int> running{0}, most{0};
  std::set<std::thread::id> threads;  // guarded by m
  Parallel::drain(std::vector<int>{1}, [&](int item) {
    int now = ++running;
    for (int prev = most; now > prev && !most.compare_exchange_weak(prev, now);) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    {
      std::lock_guard g(m);
      ++seen[item];
      threads.insert(std::this_thread::get_id());
    }
    --running;
    return item < 4000 ? std::vector<int>{2 * item, 2 * item + 1} : std::vector<int>{};
  });
  ASSERT_EQ(seen.size(), 7999u);  // 1 .. 7999
  for (auto& [item, times] : seen) EXPECT_EQ(times, 1) << item;
  EXPECT_EQ(seen.begin()->first, 1);
  EXPECT_EQ(seen.rbegin()->first, 7999);
  EXPECT_LE(most.load(), Parallel::width());
  EXPECT_GT(threads.size(), 1u);  // work that waits spreads over workers
}

TEST(Parallel, DrainOfNothingAndNested) {
  int calls = 0;
  Parallel::drain(std::vector<std::string>{}, [&](std::string) {
    ++calls;
    return std::vector<std::string>{};
  });
  EXPECT_EQ(calls, 0);
  std::atomic<int> inner{0};
  Parallel::drain(std::vector<int>{1, 2, 3}, [&](int) {
    Parallel::drain(std::vector<int>{1, 2}, [&](int) {
      ++inner;
      return std::vector<int>{};
    });
    return std::vector<int>{};
  });
  EXPECT_EQ(inner.load(), 6);
}

// Items handed off are taken by other workers while the body that handed
// them still runs: the first body waits for the second to have run.
// A pool's workers serve call after call: what they keep per thread is made
// once, where plain forRanges starts new threads for every call.
TEST(Parallel, PoolKeepsItsWorkersAcrossCalls) {
  static std::atomic<int> threadsSeen{0};
  struct Seen {
    Seen() { ++threadsSeen; }
  };
  Parallel::Pool pool;
  for (int call = 0; call < 50; ++call) {
    std::vector<std::atomic<int>> hits(64);
    pool.forRanges(hits.size(), 1, [&](size_t begin, size_t end) {
      thread_local Seen seen;
      for (size_t i = begin; i < end; ++i) ++hits[i];
    });
    for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << call << " " << i;
  }
  EXPECT_LE(threadsSeen.load(), Parallel::width());
  // One slice runs on the caller; no items, no call.
  int calls = 0;
  std::thread::id who;
  pool.forRanges(5, 10, [&](size_t begin, size_t end) {
    ++calls, who = std::this_thread::get_id();
    EXPECT_EQ(begin, 0u);
    EXPECT_EQ(end, 5u);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(who, std::this_thread::get_id());
  pool.forRanges(0, 1, [&](size_t, size_t) { ADD_FAILURE() << "called for no items"; });
}

// A pool of fewer workers than the processors runs its slices on no more
// threads than that, the caller one of them; a pool of one, on the caller.
TEST(Parallel, APoolRunsOnAtMostItsWorkers) {
  for (const int64_t most : {int64_t(1), int64_t(2)}) {
    Parallel::Pool pool(most);
    std::mutex m;
    std::set<std::thread::id> threads;  // guarded by m
    for (int call = 0; call < 20; ++call)
      pool.forRanges(64, 1, [&](size_t, size_t) {
        std::lock_guard lk(m);
        threads.insert(std::this_thread::get_id());
      });
    EXPECT_LE(threads.size(), size_t(most)) << most;
    if (most == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

// Runs of every size one after another, each taking its workers back as its
// slices run out, and pools that end right after a run while their workers
// fall asleep: every slice runs once, and no run or pool's end hangs on a
// worker that missed its wake.
TEST(Parallel, PoolRunsOfEverySizeLoseNoWorker) {
  const size_t width = size_t(Parallel::width());
  for (int pool = 0; pool < 20; ++pool) {
    Parallel::Pool p;
    for (int run = 0; run < 200; ++run) {
      const size_t n = 2 + size_t(run) % (3 * width);
      std::vector<std::atomic<int>> hits(n);
      p.forRanges(n, 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++hits[i];
      });
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << pool << " " << run << " " << i;
    }
  }
}

// A pool of four workers with the caller, its workers started by a run in
// which each of them takes one slice and every slice waits until all four
// run; what the body saw of its threads.
struct FourWorkers {
  static constexpr size_t kWorkers = 4;  // whatever the processors: the pool is asked for four
  Parallel::Pool pool{int64_t(kWorkers)};
  const pid_t caller = gettid();
  std::mutex m;
  std::condition_variable all;
  std::set<pid_t> workers;  // guarded by m: the threads beside the caller
  size_t arrived = 0;       // guarded by m

  // A run of four slices, each waiting until all four run; whether they all did.
  bool meet() {
    arrived = 0;
    bool met = true;
    pool.forRanges(kWorkers, 1, [&](size_t, size_t) {
      std::unique_lock lk(m);
      if (gettid() != caller) workers.insert(gettid());
      if (++arrived == kWorkers) all.notify_all();
      met = all.wait_for(lk, kMeet, [&] { return arrived == kWorkers; }) && met;
    });
    return met;
  }
  // Waits until every worker sleeps on its seat; false only past the bound.
  bool allAsleep() {
    return testenv::pollUntil([&] {
      for (pid_t t : workers)
        if (!asleep(t)) return false;
      return true;
    });
  }
};

// Each worker a run asks for is woken: the caller wakes the first, each
// worker woken the next. A run of four slices that each wait until all four
// run ends only when every worker joined it, also when every worker slept
// before the run (one still awake would join by itself).
TEST(Parallel, APoolRunWakesEveryWorkerItAsksFor) {
  FourWorkers four;
  ASSERT_TRUE(four.meet()) << "the workers' first run";
  ASSERT_EQ(four.workers.size(), FourWorkers::kWorkers - 1);
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(four.allAsleep());
    ASSERT_TRUE(four.meet()) << "run " << run << ": " << four.arrived << " of " << FourWorkers::kWorkers
                             << " slices ran at once";
  }
}

// Each wake of a worker is a system call and a thread scheduled for nothing
// when the run has no slice for it: a run of two slices wakes one worker, not
// every worker the pool keeps. Counted by the workers' voluntary context
// switches, which need no timing: every worker sleeps before each run, and a
// worker woken sleeps again once.
TEST(Parallel, APoolRunWakesOnlyTheWorkersItHasSlicesFor) {
  FourWorkers four;
  ASSERT_TRUE(four.meet());
  ASSERT_EQ(four.workers.size(), FourWorkers::kWorkers - 1);
  const auto sleeps = [&] {
    long n = 0;
    for (pid_t t : four.workers) n += switches(t);
    return n;
  };
  constexpr int kRuns = 100;
  std::atomic<int> hits{0};
  ASSERT_TRUE(four.allAsleep());
  const long before = sleeps();
  for (int run = 0; run < kRuns; ++run) {
    four.pool.forRanges(2, 1, [&](size_t, size_t) { ++hits; });
    ASSERT_TRUE(four.allAsleep());
  }
  EXPECT_EQ(hits.load(), 2 * kRuns);
  // One worker woken a run sleeps again once; every worker woken a run would sleep three times.
  EXPECT_LE(sleeps() - before, 2 * kRuns)
      << "switches of " << four.workers.size() << " workers in " << kRuns << " runs";
}

// Drains and slices of one thread one after another are served by the same
// kept workers, where each call started threads of its own before; a thread
// that ends stops its workers. Run on threads of their own, so no earlier
// test's workers count.
TEST(Parallel, CallsOfOneThreadShareItsKeptWorkers) {
  static std::atomic<int> threadsSeen{0}, threadsGone{0};
  struct Seen {
    Seen() { ++threadsSeen; }
    ~Seen() { ++threadsGone; }
  };
  static const auto see = [] { thread_local Seen seen; };
  threadsSeen = 0, threadsGone = 0;  // a repeat of the test counts afresh
  std::thread([] {
    for (int call = 0; call < 20; ++call) {
      // Long enough items that every call would want all its helpers.
      std::atomic<int> done{0};
      Parallel::drain(std::vector<int>(48, 0), [&](int) {
        see();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ++done;
        return std::vector<int>{};
      });
      ASSERT_EQ(done.load(), 48) << call;
      std::vector<std::atomic<int>> hits(64);
      Parallel::forRanges(hits.size(), 1, [&](size_t begin, size_t end) {
        see();
        for (size_t i = begin; i < end; ++i) ++hits[i];
      });
      for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << call << " " << i;
    }
  }).join();
  EXPECT_GE(threadsSeen.load(), 1);
  EXPECT_LE(threadsSeen.load(), Parallel::width());
  // The owner ended: so did its workers.
  EXPECT_EQ(threadsGone.load(), threadsSeen.load());
}

// On a busy machine a drain's caller waits for a processor: that waiting is
// no work, and threads started for it would wait as long. So a drain counts
// its caller's processor time while the caller has waited for nothing else,
// and its wall time once it has waited for the disk, a lock or a sleep.
TEST(Parallel, ADrainCountsItsCallersProcessorTimeWhileItWaitsForNothingElse) {
  using namespace std::chrono_literals;
  using Parallel::detail::ThreadClock;
  struct Case {
    const char* what;
    ThreadClock begun, now;
    std::chrono::microseconds want;  // of a wall time of 5 ms
  };
  const Case cases[] = {
      {"waited only for a processor", {10ms, 3}, {10ms + 50us, 3}, 50us},
      {"never more than the wall time", {10ms, 3}, {30ms, 3}, 5ms},
      {"waited for something else", {10ms, 3}, {10ms + 50us, 4}, 5ms},
      {"no clock at the start", {{}, -1}, {10ms + 50us, 3}, 5ms},
      {"no clock now", {10ms, 3}, {{}, -1}, 5ms},
  };
  for (const Case& c : cases) EXPECT_EQ(Parallel::detail::worked(5ms, c.begun, c.now), c.want) << c.what;

  // A caller that has used no processor time and waited for nothing keeps
  // every item however long the drain lasts on the clock; the same drain on
  // the thread's own clock is helped, as its caller sleeps. Run on threads of
  // their own, so no earlier test's workers are idle for it.
  const auto run = [](ThreadClock (*clock)(), bool waitForHelp) {
    std::set<std::thread::id> ranOn;
    std::thread([&] {
      const std::thread::id caller = std::this_thread::get_id();
      std::mutex m;
      std::atomic<int> mine{0}, helped{0};
      auto body = [&](int) {
        {
          std::lock_guard g(m);
          ranOn.insert(std::this_thread::get_id());
        }
        if (std::this_thread::get_id() != caller) {
          ++helped;
          helped.notify_all();
        } else if (++mine > 12 && waitForHelp) {
          helped.wait(0);  // by now the drain has run for several kPerThread
        }
        std::this_thread::sleep_for(300us);
        return std::vector<int>{};
      };
      Parallel::detail::drain(std::vector<int>(48, 0), body, clock);
    }).join();
    return ranOn.size();
  };
  ThreadClock (*const idle)() = [] { return ThreadClock{1ms, 7}; };
  EXPECT_EQ(run(idle, false), 1u);
  EXPECT_GT(run(&Parallel::detail::threadClock, true), 1u);
}

// Workers are kept per thread that hands out work, so they run at that
// thread's priority, never at another's: one thread at a lower priority and
// one at the default, each slicing work of its own.
TEST(Parallel, WorkersRunAtTheirOwnersPriority) {
  auto niceOfHelpers = [](int nice) {
    std::set<int> seen;
    std::thread([&] {
      ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(gettid()), nice), 0);
      std::mutex m;
      for (int call = 0; call < 5; ++call) {
        Parallel::forRanges(64, 1, [&](size_t, size_t) {
          errno = 0;
          const int mine = getpriority(PRIO_PROCESS, id_t(gettid()));
          std::lock_guard g(m);
          seen.insert(errno == 0 ? mine : -100);
        });
      }
    }).join();
    return seen;
  };
  const int base = getpriority(PRIO_PROCESS, id_t(gettid()));
  const int lower = std::min(base + 5, 19);
  EXPECT_EQ(niceOfHelpers(lower), std::set<int>{lower});
  EXPECT_EQ(niceOfHelpers(base), std::set<int>{base});
}

// A worker that finds the list empty while another item still runs waits
// for what that item returns, and does not leave: here every helper has run
// out of work and sleeps before the item returns 64 items, which then run on
// the helpers too, not on the item's thread alone. Each of the 64 waits until
// two threads have taken some of them. Run on a thread of its own, so that
// its kept workers are fresh.
TEST(Parallel, WorkersWaitForWhatARunningItemReturns) {
  enum Kind { kFirst, kQuick, kMore };
  constexpr int kMany = 64;
  const size_t helpers = size_t(Parallel::width()) - 1;
  std::mutex m;
  std::condition_variable cv;
  size_t quickStarted = 0, quickDone = 0;  // guarded by m
  std::set<pid_t> quickOn;                 // guarded by m: the helpers
  std::set<pid_t> moreOn;                  // guarded by m
  int moreRan = 0, alone = 0;              // guarded by m
  bool helpersSlept = false;
  std::thread([&] {
    Parallel::drain(std::vector<int>{kFirst}, [&](int kind, Parallel::Handoff<int>& handoff) -> std::vector<int> {
      std::unique_lock lk(m);
      if (kind == kFirst) {
        // One quick item for each helper: each waits until all have started, so each runs on a helper of its own.
        for (size_t i = 0; i < helpers; ++i) {
          std::vector<int> one{kQuick};
          lk.unlock();
          handoff(one);
          lk.lock();
        }
        cv.wait_for(lk, kMeet, [&] { return quickDone == helpers; });
        lk.unlock();
        helpersSlept = testenv::pollUntil([&] {
          std::lock_guard g(m);
          for (pid_t t : quickOn)
            if (!asleep(t)) return false;
          return true;
        });
        return std::vector<int>(kMany, kMore);
      }
      if (kind == kQuick) {
        quickOn.insert(gettid());
        if (++quickStarted == helpers) cv.notify_all();
        cv.wait_for(lk, kMeet, [&] { return quickStarted == helpers; });
        ++quickDone;
        cv.notify_all();
        return {};
      }
      moreOn.insert(gettid());
      ++moreRan;
      if (moreOn.size() >= 2) cv.notify_all();
      // Once one waited in vain, the rest need not.
      if (alone == 0 && !cv.wait_for(lk, kMeet, [&] { return moreOn.size() >= 2; })) ++alone;
      return {};
    });
  }).join();
  EXPECT_EQ(quickDone, helpers);
  EXPECT_EQ(quickOn.size(), helpers);
  EXPECT_TRUE(helpersSlept);
  EXPECT_EQ(moreRan, kMany);
  EXPECT_GE(moreOn.size(), 2u) << "the items ran on one thread";
  EXPECT_EQ(alone, 0);
}

TEST(Parallel, HandedOffItemsRunBeforeTheBodyReturns) {
  std::atomic<bool> secondRan{false}, firstSawIt{false};
  std::mutex m;
  std::map<int, int> seen;  // guarded by m
  Parallel::drain(std::vector<int>{0}, [&](int item, Parallel::Handoff<int>& handoff) {
    {
      std::lock_guard g(m);
      ++seen[item];
    }
    std::vector<int> out;
    if (item == 0) {
      std::vector<int> now{1};
      handoff(now);
      EXPECT_TRUE(now.empty());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!secondRan && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      firstSawIt = secondRan.load();
      out = {2, 3};
    } else if (item == 1) {
      secondRan = true;
      out = {4};
    }
    return out;
  });
  EXPECT_TRUE(firstSawIt);
  EXPECT_EQ(seen, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
}

TEST(FastDir, ListGivesTypesSizesAndRawNames) {
  TempDir dir;
  writeFile(dir / "file", std::string(9000, 'f'));
  fs::create_directories(dir / "sub");
  fs::create_symlink("file", dir / "link");
  fs::create_hard_link(dir / "file", dir / "hard");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  writeFile(dir / "bad\xff\xfe", "abc");
  int fd = open((dir / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(ftruncate(fd, 300000), 0);
  close(fd);
  setTime(dir / "file", 1700000000.25);

  std::map<std::string, DirEntry> got;
  EXPECT_TRUE(FastDir::list(dir.path(), [&](const DirEntry& e) { got[e.name] = e; }));
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got["file"].type, FastDir::kFile);
  EXPECT_EQ(got["file"].size, 9000);
  EXPECT_GE(got["file"].allocated, 9000);
  EXPECT_DOUBLE_EQ(got["file"].modified, 1700000000.25);
  EXPECT_GT(got["file"].changed, 0);
  EXPECT_EQ(got["file"].fileID, got["hard"].fileID);
  EXPECT_NE(got["file"].fileID, 0u);
  EXPECT_EQ(got["sub"].type, FastDir::kDirectory);
  EXPECT_FALSE(got["sub"].mountPoint);
  EXPECT_EQ(got["sub"].size, 0);
  EXPECT_EQ(got["link"].type, FastDir::kSymlink);
  EXPECT_EQ(got["fifo"].type, 0u);
  EXPECT_EQ(got["bad\xff\xfe"].size, 3);  // raw bytes, no repair
  EXPECT_EQ(got["sparse"].size, 300000);
  EXPECT_EQ(got["sparse"].allocated, 0);
  for (auto& [name, e] : got) EXPECT_EQ(e.flags, 0u) << name;
}

TEST(FastDir, ListOfEmptyFileMissingAndNested) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  writeFile(dir / "plain", "x");
  int calls = 0;
  auto count = [&](const DirEntry&) { ++calls; };
  EXPECT_TRUE(FastDir::list(dir / "empty", count));
  EXPECT_FALSE(FastDir::list(dir / "plain", count));
  EXPECT_FALSE(FastDir::list(dir / "missing", count));
  EXPECT_EQ(calls, 0);
  // Listing another folder from inside a listing on the same thread.
  std::vector<std::string> outer, inner;
  FastDir::list(dir.path(), [&](const DirEntry& e) {
    outer.push_back(e.name);
    FastDir::list(dir / "empty", [&](const DirEntry& x) { inner.push_back(x.name); });
  });
  std::sort(outer.begin(), outer.end());
  EXPECT_EQ(outer, (std::vector<std::string>{"empty", "plain"}));
  EXPECT_TRUE(inner.empty());
}

TEST(Parallel, AllocatedSizeOfEdgeCases) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  writeFile(dir / "plain", std::string(5000, 'p'));
  writeFile(dir / "big/a", std::string(200000, 'a'));
  fs::create_directories(dir / "holder");
  fs::create_symlink(dir / "big", dir / "holder/link");
  const struct {
    std::string path;
    int64_t bytes, files;
  } cases[] = {
      {dir / "empty", 0, 0},
      {dir / "plain", 0, 0},
      {dir / "missing", 0, 0},
      {dir / "holder", 0, 1},  // a link to a large folder: one entry, no bytes
  };
  for (const auto& c : cases) {
    ScanCounter counter;
    EXPECT_EQ(Parallel::allocatedSize(c.path, &counter), c.bytes) << c.path;
    EXPECT_EQ(counter.snapshot().files, c.files) << c.path;
    EXPECT_EQ(counter.snapshot().bytes, c.bytes) << c.path;
  }
  EXPECT_EQ(Parallel::allocatedSize(dir / "big", nullptr), findTotals(dir / "big").first);
}

TEST(Parallel, AllocatedSizeMatchesFindOnGeneratedTree) {
  TempDir dir;
  const std::string root = dir / "tree";
  buildTree(root, 3000, 300);
  auto [bytes, entries] = findTotals(root);
  ScanCounter counter;
  EXPECT_EQ(Parallel::allocatedSize(root, &counter), bytes);
  EXPECT_EQ(counter.snapshot().files, entries);
  EXPECT_EQ(counter.snapshot().bytes, bytes);
}

TEST(Parallel, AllocatedSizeSkipsAnUnreadableFolder) {
  TempDir dir;
  const std::string root = dir / "tree";
  buildTree(root, 400, 40);
  writeFile(root + "/locked/inner/secret", std::string(100000, 's'));
  writeFile(root + "/locked/other", std::string(100000, 'o'));
  fs::permissions(root + "/locked", fs::perms::none);
  // Root reads any folder: check as an unprivileged user in a child process.
  const bool root_user = geteuid() == 0;
  if (root_user) {
    for (std::string p = root; p != "/"; p = fs::path(p).parent_path().string())
      fs::permissions(p,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec,
                      fs::perm_options::add);
  }
  auto result = inChild([&] {
    if (root_user &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      _exit(4);
    auto [bytes, entries] = findTotals(root);
    ScanCounter counter;
    int64_t ours = Parallel::allocatedSize(root, &counter);
    return std::to_string(ours) + " " + std::to_string(counter.snapshot().files) + " " + std::to_string(bytes) + " " +
           std::to_string(entries);
  });
  ASSERT_TRUE(result);
  int64_t ours, files, bytes, entries;
  ASSERT_EQ(std::sscanf(result->c_str(), "%ld %ld %ld %ld", &ours, &files, &bytes, &entries), 4);
  EXPECT_EQ(ours, bytes);
  EXPECT_EQ(files, entries);
  // The locked folder is an entry of its parent, its contents are not seen.
  EXPECT_GT(Parallel::allocatedSize(root, nullptr) + (root_user ? 0 : 200000), ours);
}

TEST(Parallel, AllocatedSizeDoesNotEnterMounts) {
  TempDir dir;
  const std::string root = dir / "tree";
  writeFile(root + "/a", std::string(50000, 'a'));
  writeFile(root + "/src/b", std::string(60000, 'b'));
  fs::create_directories(root + "/tmpfs");
  fs::create_directories(root + "/bind");
  auto result = inChild([&]() -> std::string {
    // An ordinary user mounts in a user namespace of its own.
    if (!testenv::ownMountNamespace() || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip";
    if (mount("none", (root + "/tmpfs").c_str(), "tmpfs", 0, nullptr) != 0) return "skip";
    writeFile(root + "/tmpfs/inside", std::string(80000, 'i'));
    // A bind mount stays on the same device: only its mount-root mark tells.
    if (mount((root + "/src").c_str(), (root + "/bind").c_str(), nullptr, MS_BIND, nullptr) != 0) return "skip";
    std::string flags;
    FastDir::list(root, [&](const DirEntry& e) {
      if (e.type == FastDir::kDirectory) flags += e.name + "=" + (e.mountPoint ? "1 " : "0 ");
    });
    ScanCounter counter;
    int64_t ours = Parallel::allocatedSize(root, &counter);
    // find -xdev compares devices only, so it would enter the bind mount; count by hand.
    struct stat a, b;
    if (stat((root + "/a").c_str(), &a) != 0 || stat((root + "/src/b").c_str(), &b) != 0) _exit(5);
    return flags + std::to_string(ours) + " " + std::to_string(counter.snapshot().files) + " " +
           std::to_string((a.st_blocks + b.st_blocks) * 512) + " 5";
  });
  ASSERT_TRUE(result);
  if (*result == "skip") GTEST_SKIP() << "cannot make a private mount here";
  EXPECT_NE(result->find("tmpfs=1"), std::string::npos) << *result;
  EXPECT_NE(result->find("bind=1"), std::string::npos) << *result;
  EXPECT_NE(result->find("src=0"), std::string::npos) << *result;
  int64_t ours, files, bytes, entries;
  std::string numbers = result->substr(result->rfind('=') + 3);
  ASSERT_EQ(std::sscanf(numbers.c_str(), "%ld %ld %ld %ld", &ours, &files, &bytes, &entries), 4);
  EXPECT_EQ(files, 5);  // a, src, src/b, tmpfs, bind: the mounts are entries, never entered
  EXPECT_EQ(entries, 5);
  EXPECT_EQ(ours, bytes);
}

TEST(FastDir, NewestModified) {
  TempDir dir;
  writeFile(dir / "file", "x");
  setTime(dir / "file", 1600000000.5);
  EXPECT_EQ(FastDir::newestModified(dir / "file", 0), 1600000000.5);
  EXPECT_EQ(FastDir::newestModified(dir / "missing", 100), std::nullopt);

  fs::create_directories(dir / "empty");
  setTime(dir / "empty", 1500000000);
  EXPECT_EQ(FastDir::newestModified(dir / "empty", 0), 1500000000);

  const std::string t = dir / "tree";
  writeFile(t + "/a/old", "1");
  writeFile(t + "/a/b/new", "2");
  writeFile(t + "/skipme", "3");
  setTime(t + "/a/old", 1000);
  setTime(t + "/a/b/new", 2000);
  setTime(t + "/skipme", 3000);
  for (const std::string& d : {t + "/a/b", t + "/a", t}) setTime(d, 500);
  EXPECT_EQ(FastDir::newestModified(t, 100), 3000);
  auto skip = [](const std::string&, const DirEntry& e) { return e.name == "skipme"; };
  EXPECT_EQ(FastDir::newestModified(t, 100, skip), 2000);
  // Entries below t: a, skipme, a/old, a/b, a/b/new = 5; with skip 4.
  EXPECT_EQ(FastDir::newestModified(t, 5), 3000);
  EXPECT_EQ(FastDir::newestModified(t, 4), std::nullopt);
  EXPECT_EQ(FastDir::newestModified(t, 4, skip), 2000);
  EXPECT_EQ(FastDir::newestModified(t, 3, skip), std::nullopt);
  EXPECT_EQ(FastDir::newestModified(dir / "tree/a/b", 0), std::nullopt);
}
