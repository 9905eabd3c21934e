// Test helper for test programs whose tests need root: the helper's file jobs
// and the test daemon run only as root, and a client reaches the daemon only
// when the daemon and the folder of its socket are root's. Root of the machine
// runs such a program as it is. An ordinary user's program becomes root of a
// user namespace of its own (with a mount namespace) before main(), while it
// has one thread: there its own files are root's and everything else is as
// it was. Programs of the build that belong to another account (a build made
// by root, run by another account) are not root's there, so they are copied
// and each copy bound over its program, and the test program starts again
// from its copy: every path stays the one the build gave it. Other accounts
// (useradd, setuid) and giving files to other uids stay out of reach: tests
// that need them ask machineRoot() and skip.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/TestMount.h"

namespace testenv {

// Set for a run of a test program that must stay the account it was started
// as (the run as another account of a test done by root of the machine).
constexpr const char* kKeepAccountVariable = "VANTORO_TEST_KEEP_ACCOUNT";

// Whether this process is root of the machine, which may make accounts and
// give files to any uid; root of a user namespace of its own may not.
inline bool machineRoot() {
  if (::geteuid() != 0) return false;
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  return map >> inside >> outside >> count && inside == 0 && outside == 0 && count == 4294967295UL;
}

// Skips the test, saying why (`need`, a text), unless this is root of the machine.
#define SKIP_UNLESS_MACHINE_ROOT(need) \
  if (!testenv::machineRoot()) GTEST_SKIP() << "needs root of the machine: " << need

namespace ownroot {

inline std::vector<std::string> arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
  return out;
}

// Copies each of `programs` into a new folder and binds the copy over it;
// the folder, or empty when something failed.
inline std::string bindCopies(const std::vector<std::string>& programs) {
  std::string folder = (std::filesystem::temp_directory_path() / "vantoro-test-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return "";
  for (size_t i = 0; i < programs.size(); ++i) {
    const std::string copy = folder + "/" + std::to_string(i);
    std::error_code ec;
    if (!std::filesystem::copy_file(programs[i], copy, ec) || ::chmod(copy.c_str(), 0755) != 0 ||
        ::mount(copy.c_str(), programs[i].c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::filesystem::remove_all(folder, ec);
      return "";
    }
  }
  return folder;
}

}  // namespace ownroot

// Makes this process root of a user namespace of its own unless it is root
// already, with its `programs` and itself root's there (see above). Empty
// when done; else why not. When it made copies, the tests go on in a child
// (started again from its copy when it is one of them) and this process ends
// here with the child's status once it has removed the copies.
// REQUIRES: the process has one thread.
inline std::string becomeOwnRoot(const std::vector<std::string>& programs) {
  if (::geteuid() == 0 || std::getenv(kKeepAccountVariable)) return "";
  if (!rootOfOwnUserNamespace() || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "the kernel gives this ordinary user no user namespace of its own, where the test could be root";
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::vector<std::string> others;
  for (const std::string& program : programs) {
    struct stat st {};
    if (::stat(program.c_str(), &st) == 0 && st.st_uid != 0) others.push_back(program);
  }
  struct stat st {};
  const bool selfOthers = ::stat(self.c_str(), &st) == 0 && st.st_uid != 0;
  if (selfOthers) others.push_back(self);
  if (others.empty()) return "";
  const std::string copies = ownroot::bindCopies(others);
  if (copies.empty()) return "the build's programs belong to another account and could not be copied for this one";
  // The tests go on in a child; this process removes the copies once it ends.
  const std::vector<std::string> args = ownroot::arguments();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!selfOthers) return "";
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(self.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  std::filesystem::remove_all(copies, ec);
  if (!waited) ::_exit(1);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Skips every test of the program, saying why.
class SkipEveryTest : public ::testing::EmptyTestEventListener {
 public:
  explicit SkipEveryTest(std::string why) : why_(std::move(why)) {}
  void OnTestStart(const ::testing::TestInfo&) override { GTEST_SKIP() << why_; }

 private:
  std::string why_;
};

// For a test program whose tests all need root: becomeOwnRoot(programs)
// before main(), and every test skipped, saying why, when that failed.
// Initialise a namespace-scope variable with it.
inline bool testsRunAsRoot(const std::vector<std::string>& programs) {
  const std::string failure = becomeOwnRoot(programs);
  if (!failure.empty())
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipEveryTest("needs root: " + failure));
  return failure.empty();
}

}  // namespace testenv
