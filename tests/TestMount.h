// Test helpers for mount points: a bind mount made in a mount namespace of
// its own, for a child process of the test or for a program it starts. Both
// need root and mount(2); a test skips when the machine allows neither.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs `body` in a forked child whose own mount namespace shows the folder
// `source` also at `target` (an existing folder): the child's answer, 0 when
// all went well, kNoMount when the namespace or the mount could not be made,
// -1 when the child did not end by itself. The mount goes with the child.
inline int withBindMount(const std::string& source, const std::string& target, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(kNoMount);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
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
