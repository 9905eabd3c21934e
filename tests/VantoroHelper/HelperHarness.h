// Test harness for the helper daemon: a fresh folder per test that the test
// daemon sees as "/", with the stand-in tools beside it; the daemon as a
// separate process on a socket in a temporary folder; one-shot calls,
// programs run as other users, and test accounts.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Services/LocalService.h"
#include "VantoroShared/HelperProtocol.h"
#include "VantoroShared/HelperScript.h"
#include "tests/TestAccount.h"
#include "tests/TestEnv.h"
#include "tests/TestRoot.h"

extern char** environ;

namespace helpertest {

namespace fs = std::filesystem;

// The daemon runs only as root, and this program's calls reach it only as
// root: an ordinary user's test program is root of a user namespace of its own.
inline const bool kTestsRunAsRoot = testenv::testsRunAsRoot({VANTORO_HELPER_TEST_DAEMON, VANTORO_HELPER_TEST_CALL});

// The fixture tree of one test: "<tmp>/root" stands for "/" (root-owned,
// mode 0755, as the daemon demands) and "<tmp>/tools" holds the stand-in
// tools. Made fresh for each test, so two runs never share one; the newest
// one made is the current one, which the functions below work in.
class Root {
 public:
  Root() : previous_(current_) {
    ::chmod(dir_.path().c_str(), 0755);
    fs::create_directory(path_);
    fs::create_directory(tools_);
    for (const auto& e : fs::directory_iterator(VANTORO_HELPER_TEST_TOOLS))
      fs::copy_file(e.path(), tools_ + "/" + e.path().filename().string());
    for (const std::string& f : {path_, tools_}) {
      ::chown(f.c_str(), 0, 0);
      ::chmod(f.c_str(), 0755);
    }
    current_ = this;
  }
  ~Root() { current_ = previous_; }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  static const Root& current() { return *current_; }
  const std::string& path() const { return path_; }
  const std::string& tools() const { return tools_; }

 private:
  inline static Root* current_ = nullptr;
  Root* previous_;
  testenv::TempDir dir_;
  std::string path_ = dir_ / "root";
  std::string tools_ = dir_ / "tools";
};

// The real path of `path` as the test daemon sees it.
inline std::string at(const std::string& path) { return Root::current().path() + path; }

// Writes a file of `size` bytes (real data, so it has allocated blocks).
inline void file(const std::string& path, size_t size, uid_t owner = 0) {
  testenv::writeFile(at(path), std::string(size, 'x'));
  ::lchown(at(path).c_str(), owner, owner);
}

inline void folder(const std::string& path, uid_t owner = 0, mode_t mode = 0755) {
  fs::create_directories(at(path));
  ::chown(at(path).c_str(), owner, owner);
  ::chmod(at(path).c_str(), mode);
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(at(path).c_str(), &st) == 0;
}

inline std::string toolCalls() { return testenv::readFile(at("/tool-calls.log")); }
inline void toolControl(const std::string& tool, const std::string& what) {
  testenv::writeFile(at("/tool-control/" + tool), what);
}

// One call on a fresh connection; std::nullopt when no reply comes.
inline std::optional<std::string> call(const std::string& socket, std::vector<std::string> parts) {
  auto conn = LocalService::Connection::open(socket, [] {});
  auto done = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = done->get_future();
  conn->send(std::move(parts), [done](std::optional<std::string> r) { done->set_value(std::move(r)); });
  return result.get();
}

inline std::optional<std::string> run(const std::string& socket, const std::string& op, const std::string& arg = "",
                                      const std::vector<std::string>& list = {}) {
  return call(socket, HelperProtocol::runCall(op, arg, list));
}

// The daemon built for tests, running as a separate process on the current
// Root, admitting also `clients` (copies of programs made for other
// accounts), its refusal lines timed by the milliseconds in the file `clock`
// when one is named. It is stopped when this object goes, and ends by itself when the
// test process does.
class Daemon {
 public:
  explicit Daemon(const std::string& exe = VANTORO_HELPER_TEST_DAEMON, int idleSeconds = 30,
                  const std::vector<std::string>& clients = {}, int btmSeconds = HelperScript::kBtmSeconds,
                  const std::string& clock = "") {
    ::chmod(dir_.path().c_str(), 0755);  // other test accounts must reach the socket
    socket_ = dir_ / "helper.sock";
    std::vector<std::string> argv = {exe,
                                     "--root",
                                     Root::current().path(),
                                     "--bin",
                                     Root::current().tools(),
                                     "--idle-seconds",
                                     std::to_string(idleSeconds),
                                     "--btm-seconds",
                                     std::to_string(btmSeconds)};
    if (!clock.empty()) {
      argv.push_back("--clock");
      argv.push_back(clock);
    }
    for (const auto& client : clients) {
      argv.push_back("--client");
      argv.push_back(client);
    }
    argv.push_back("--listen");
    argv.push_back(socket_);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 2400 && pid_ > 0; ++i) {  // up to a minute on a busy machine
      if (call(socket_, HelperProtocol::versionCall())) {
        ready_ = true;
        break;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        exited_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~Daemon() { stop(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  const std::string& socket() const { return socket_; }
  const std::string& folder() const { return dir_.path(); }
  // What the daemon logged so far, one message a line.
  std::string log() const { return testenv::readFile(log_); }

  // The daemon's exit status once it ends within `timeout`; std::nullopt otherwise.
  std::optional<int> waitExit(std::chrono::seconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Asks the daemon to stop (it lets running calls finish), and kills it
  // when it has not ended within 30 seconds.
  void stop() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGTERM);
    if (!waitExit(std::chrono::seconds(30))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      exited_ = true;
    }
  }

 private:
  testenv::TempDir dir_;
  std::string socket_;
  std::string log_ = dir_ / "daemon.log";
  pid_t pid_ = -1;
  bool ready_ = false;
  bool exited_ = false;
};

using testenv::Program;
using testenv::ProgramCopy;
using testenv::runProgram;
using testenv::TestUser;

}  // namespace helpertest
