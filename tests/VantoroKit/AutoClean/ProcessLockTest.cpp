/*
 * Checks that a lock file admits one holder at a time, inside one process and between processes.
 * The other processes run the LOCK_RACER program, which takes its mode and paths as arguments, and
 * files in a temporary directory tie them to the test: one shows that the lock is held, one is
 * written once the racers are started, one logs who entered and left. Children are reaped through
 * finish, whose wait status tells a normal exit from death by a signal.
 */
#include "VantoroKit/AutoClean/ProcessLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/TestEnv.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// The argv entries point into the strings of `args`, which outlive the spawn call. A failed spawn
// gives -1, and callers must check for it before finish: waitpid(-1) would wait for any child.
pid_t start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, LOCK_RACER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Returns the raw wait status, not an exit code, so callers decode it with WIFEXITED or
// WIFSIGNALED.
int finish(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

bool waitForFile(const std::string& path) {
  // 60,000 tries with a sleep of at least 1 ms between them: a missing file fails after a minute
  // or more.
  for (int i = 0; i < 60'000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

TEST(ProcessLock, OneHolderAtATimeInOneProcess) {
  testenv::TempDir dir;
  const std::string lock = dir / "made/on/the/way/clean.lock";
  auto first = ProcessLock::take(lock);
  ASSERT_TRUE(first);
  EXPECT_FALSE(ProcessLock::take(lock));
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  first.reset();
  EXPECT_TRUE(fs::exists(lock));  // released, never deleted
  EXPECT_TRUE(ProcessLock::take(lock));
}

TEST(ProcessLock, ASymbolicLinkAtThePathRefuses) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "target", "");
  fs::create_symlink(dir / "target", dir / "clean.lock");
  fs::create_symlink(dir / "nowhere", dir / "dangling.lock");
  EXPECT_FALSE(ProcessLock::take(dir / "clean.lock"));
  EXPECT_FALSE(ProcessLock::take(dir / "dangling.lock"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));  // nothing made through the link
}

TEST(ProcessLock, AnotherProcessHoldsItUntilKilled) {
  testenv::TempDir dir;
  const std::string lock = dir / "clean.lock";
  pid_t holder = start({"lock_racer", "hold", lock, dir / "ready"});
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(waitForFile(dir / "ready"));
  // The loser gives up at once instead of waiting for the holder.
  EXPECT_FALSE(ProcessLock::take(lock));
  ::kill(holder, SIGKILL);
  int status = finish(holder);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(ProcessLock::take(lock));  // a killed holder leaves nothing held
}

TEST(ProcessLock, RacingProcessesNeverOverlap) {
  testenv::TempDir dir;
  const std::string lock = dir / "clean.lock", log = dir / "log", go = dir / "go";
  std::vector<pid_t> racers;
  for (int i = 0; i < 20; ++i) racers.push_back(start({"lock_racer", "race", lock, log, go}));
  testenv::writeFile(go, "");
  for (pid_t p : racers) {
    ASSERT_GT(p, 0);
    int status = finish(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Every "enter" is followed by the same process's "exit" before anyone else enters.
  std::istringstream lines(testenv::readFile(log));
  // `inside` is the pid that holds the lock at this point of the log, empty when nobody does.
  std::string word, pid, inside;
  int pairs = 0;
  while (lines >> word >> pid) {
    if (word == "enter") {
      EXPECT_EQ(inside, "") << pid << " entered while " << inside << " held the lock";
      inside = pid;
    } else {
      EXPECT_EQ(word, "exit");
      EXPECT_EQ(inside, pid);
      inside.clear();
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, 20);
}
