// A child process running a program (by default the test tool) with the
// given arguments; killed and reaped on destruction, so a failed assertion
// leaves no process behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestWaits.h"

namespace testenv {

class Child {
 public:
  explicit Child(std::vector<std::string> args, const std::string& program = VANTORO_TEST_TOOL) : program_(program) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until the child runs its program (the fork no longer stands for
  // it); false if it never does.
  bool started() const {
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    const std::filesystem::path want = std::filesystem::weakly_canonical(program_);
    return pollUntil([&] {
      std::error_code ec;
      return std::filesystem::read_symlink(exe, ec) == want;
    });
  }

  // Waits up to `ms` for the child to end; its wait status, or -1 while it runs.
  int waitEnd(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Whether it ended by SIGTERM within `ms`.
  bool terminatedWithin(int ms) {
    int status = waitEnd(ms);
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
  }

 private:
  std::string program_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace testenv
