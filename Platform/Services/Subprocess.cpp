#include "Platform/Services/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Platform/Files/Files.h"

extern char** environ;

namespace Subprocess {
namespace {

using Clock = std::chrono::steady_clock;

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
#else
  return -1;
#endif
}

// True when the child has ended; leaves it unreaped so its pid and group stay ours.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// "NAME=value" texts: ours with every variable that `overrides` names replaced.
std::vector<std::string> childEnvironment(const Environment& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    size_t len = eq ? static_cast<size_t>(eq - *e) : std::strlen(*e);
    bool replaced = false;
    for (const auto& [name, value] : overrides) replaced |= name.size() == len && name.compare(0, len, *e, len) == 0;
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

Result run(const std::string& path, const std::vector<std::string>& args,
           std::optional<std::chrono::milliseconds> timeout, std::chrono::milliseconds grace,
           const Environment& overrides, const Options& options) {
  Result result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const int readEnd = fds[0];
  const int writeEnd = fds[1];

  SpawnSetup s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, writeEnd, 1);
  if (options.mergeErrors) {
    posix_spawn_file_actions_adddup2(&s.actions, writeEnd, 2);
  } else {
    posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors that other code opened without close-on-exec must not reach the tool.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setpgroup(&s.attr, 0);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  std::vector<char*> envp;
  if (!overrides.empty()) {
    envText = childEnvironment(overrides);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  int rc = path.empty() || path[0] != '/' ? ENOENT
                                          : posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(),
                                                        overrides.empty() ? environ : envp.data());
  close(writeEnd);
  if (rc != 0) {
    close(readEnd);
    return result;
  }
  result.started = true;

  const int pidfd = openPidfd(pid);
  const auto start = Clock::now();
  std::optional<Clock::time_point> nextStep;  // the next signal (or giving up) is due then
  int stage = 0;                              // 0 running, 1 SIGTERM sent, 2 SIGKILL sent
  if (timeout) nextStep = start + *timeout;

  bool outputOpen = true;
  bool exited = false;
  std::optional<Clock::time_point> readUntil;  // set once the program exited, with readAfterExit
  char buf[65536];
  while (outputOpen || !exited) {
    int waitMs = -1;
    for (const auto& due : {nextStep, readUntil}) {
      if (!due) continue;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now());
      int ms = static_cast<int>(std::max<int64_t>(0, left.count()));
      waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
    }
    if (!exited && pidfd < 0 && (waitMs < 0 || waitMs > 50)) waitMs = 50;

    pollfd p[2];
    nfds_t n = 0;
    int outIdx = -1, pidIdx = -1;
    if (outputOpen) {
      outIdx = static_cast<int>(n);
      p[n++] = {readEnd, POLLIN, 0};
    }
    if (!exited && pidfd >= 0) {
      pidIdx = static_cast<int>(n);
      p[n++] = {pidfd, POLLIN, 0};
    }
    int r = poll(p, n, waitMs);
    if (r < 0 && errno != EINTR) break;

    if (r > 0 && outIdx >= 0 && p[outIdx].revents) {
      ssize_t got = read(readEnd, buf, sizeof buf);
      if (got > 0)
        result.output.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        outputOpen = false;
    }
    if (r > 0 && pidIdx >= 0 && p[pidIdx].revents) exited = true;
    if (!exited && pidfd < 0) exited = hasExited(pid);
    if (exited && options.readAfterExit && !readUntil) readUntil = Clock::now() + *options.readAfterExit;
    // A child the program left behind still holds the pipe; its output is not the program's.
    if (outputOpen && readUntil && Clock::now() >= *readUntil) break;

    if (nextStep && Clock::now() >= *nextStep) {
      if (stage == 0) {
        result.timedOut = true;
        kill(-pid, SIGTERM);
        stage = 1;
        nextStep = Clock::now() + grace;
      } else if (stage == 1) {
        kill(-pid, SIGKILL);
        stage = 2;
        nextStep = Clock::now() + grace;
      } else {
        // A descendant that left our group still holds the pipe; stop waiting for it.
        break;
      }
    }
  }
  close(readEnd);
  if (pidfd >= 0) close(pidfd);

  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // No status to be had (SIGCHLD ignored: the kernel reaped the child): neither code nor signal.
  if (reaped != pid) return result;
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::optional<std::string> find(const std::string& name) {
  // No PATH, no search: the working folder is never trusted.
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return Files::findExecutable(name, path);
}

}  // namespace Subprocess
