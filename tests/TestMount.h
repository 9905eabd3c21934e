// Test helpers for mount points: a bind mount made in a mount namespace of
// its own, for a child process of the test or for a program it starts. Root
// makes the namespace directly; an ordinary user makes it inside a user
// namespace of its own, its ids mapped to themselves. A test skips only when
// the kernel refuses both.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/TestEnv.h"

// In a child process: says which condition failed and makes the child answer 1.
#define REQUIRE(ok)                                                \
  do {                                                             \
    if (!(ok)) {                                                   \
      std::fprintf(stderr, "line %d: %s failed\n", __LINE__, #ok); \
      return 1;                                                    \
    }                                                              \
  } while (0)

namespace testenv {

// The answer of withBindMount() when the mount could not be made.
constexpr int kNoMount = 77;

// Writes `text` to a file of /proc/self; whether all of it was taken.
inline bool writeProcSelf(const char* file, const std::string& text) {
  const int fd = ::open((std::string("/proc/self/") + file).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Gives this process a user namespace of its own with a mount namespace in
// it, where it keeps its own uid and gid and gains the right to mount.
// Whether it has them. REQUIRES: the process has one thread.
inline bool ownUserNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProcSelf("setgroups", "deny") &&
         writeProcSelf("uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         writeProcSelf("gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// Makes this process root of a user namespace of its own, its uid and gid
// mapped to root's: it may then read, search and write whatever its own
// account owns, whatever the mode, as root may anything. Whether it is.
// REQUIRES: the process has one thread and is not root (root has that right already).
inline bool rootOfOwnUserNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  return ::unshare(CLONE_NEWUSER) == 0 && writeProcSelf("setgroups", "deny") &&
         writeProcSelf("uid_map", "0 " + std::to_string(uid) + " 1") &&
         writeProcSelf("gid_map", "0 " + std::to_string(gid) + " 1");
}

// Gives this process a mount namespace of its own: directly with the right
// to mount, else inside a new user namespace (ownUserNamespace()). Whether
// it has one.
inline bool ownMountNamespace() { return ::unshare(CLONE_NEWNS) == 0 || ownUserNamespace(); }

// Runs `body` in a forked child with a mount namespace of its own, once
// `mount` made its mount there: the child's answer, 0 when all went well,
// kNoMount when the namespace or the mount could not be made, -1 when the
// child did not end by itself. The mount goes with the child.
inline int withMount(const std::function<bool()>& mount, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!ownMountNamespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !mount())
      ::_exit(kNoMount);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// withMount() where the folder `source` shows also at `target` (an existing folder).
inline int withBindMount(const std::string& source, const std::string& target, const std::function<int()>& body) {
  return withMount([&] { return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0; }, body);
}

// withMount() where a tmpfs with `options` is mounted on `target` (an existing folder).
inline int withTmpfs(const std::string& target, const std::string& options, const std::function<int()>& body) {
  return withMount([&] { return ::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) == 0; }, body);
}

// Whether this process may make a bind mount in a namespace of its own.
inline bool mayBindMount() {
  TempDir dir;
  const std::string source = dir / "source", target = dir / "target";
  ::mkdir(source.c_str(), 0700);
  ::mkdir(target.c_str(), 0700);
  return withBindMount(source, target, [] { return 0; }) == 0;
}

// A script in `scripts` that runs `program` with the arguments given to it
// in a mount namespace of its own where `source` shows also at `target`; its
// path. The program keeps the script's process, so it ends as the test asks.
inline std::string bindMountWrapper(const std::string& scripts, const std::string& source, const std::string& target,
                                    const std::string& program) {
  const std::string wrapper = scripts + "/bind-mounted.sh";
  writeFile(wrapper,
            "#!/bin/sh\n"
            "exec unshare -m --propagation private sh -c "
            "'mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"' sh '" +
                source + "' '" + target + "' '" + program + "' \"$@\"\n");
  ::chmod(scripts.c_str(), 0755);
  ::chmod(wrapper.c_str(), 0755);
  return wrapper;
}

}  // namespace testenv
