// For model tests that act as another account beside the test daemon: paths
// as the daemon names them, a check that ends the account's child process,
// becoming the account with a helper no administrator approved yet, and
// running this program again as the account beside a daemon that sees its home.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Admin/Admin.h"
#include "tests/TestMount.h"
#include "tests/VantoroHelper/HelperHarness.h"
#include "tests/VantoroKit/HelperService.h"

namespace helpertest {

// The test daemon names the fixture tree "/": paths cross without its prefix.
inline std::string helperPath(const std::string& path) {
  const std::string& root = Root::current().path();
  return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
}

// Admin's root path and move to the Trash of paths in the fixture tree, as the test daemon names them.
inline std::string helperRootPath(const std::string& path) { return Admin::rootPath(helperPath(path)); }
inline std::optional<std::set<std::string>> helperTrash(const std::vector<std::string>& paths) {
  std::vector<std::string> sent;
  for (const auto& p : paths) sent.push_back(helperPath(p));
  return Admin::trash(sent);
}

// Becomes `user` (with its own group only) whose home is `home`, its XDG
// folders at their defaults, with the helper on `socket` not approved; the
// helper's service, whose state the test changes, or nothing when the
// switch failed.
inline std::shared_ptr<testenv::HelperService> becomeAccount(const TestUser& user, const std::string& home,
                                                             const std::string& socket) {
  const gid_t gid = user.gid();
  if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(user.uid()) != 0) return nullptr;
  setenv("HOME", home.c_str(), 1);
  for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) unsetenv(v);
  auto service = std::make_shared<testenv::HelperService>();
  Admin::configureForTesting({service, [] {}, socket});
  Admin::refresh();
  return Admin::approved() ? nullptr : service;
}

// Runs `child` in a forked process: its answer as the exit status, or -1
// when the child could not be made or did not exit by itself.
inline int inChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(child());
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The test daemon's program wrapped in a mount namespace of its own where
// `folder` appears at its own path below the fixture root, so a home made in
// `folder` names the same items for the test and the daemon. The script goes
// into `scripts`; its path is what Daemon starts.
inline std::string daemonSeeing(const std::string& folder, const std::string& scripts) {
  ::chmod(scripts.c_str(), 0755);
  const std::string wrapper = scripts + "/daemon.sh";
  testenv::writeFile(wrapper,
                     "#!/bin/sh\n"
                     "exec unshare -m --propagation private sh -c "
                     "'mkdir -p \"$1$2\" && mount --bind \"$2\" \"$1$2\" && shift 2 && exec \"$@\"' "
                     "sh '" +
                         Root::current().path() + "' '" + folder + "' '" VANTORO_HELPER_TEST_DAEMON "' \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  return wrapper;
}

// Runs `self`, a copy of this test program the account can reach, as `user`
// with `home` and its XDG folders, offscreen, `variable` set to `socket`,
// for the one test `test`.
inline Program rerunAs(const ProgramCopy& self, const TestUser& user, const std::string& home,
                       const std::string& variable, const std::string& socket, const std::string& test) {
  return user.run({"env", "HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                   "XDG_CACHE_HOME=" + home + "/.cache", "XDG_CONFIG_HOME=" + home + "/.config",
                   "XDG_STATE_HOME=" + home + "/.local/state", "QT_QPA_PLATFORM=offscreen", variable + "=" + socket,
                   std::string(testenv::kKeepAccountVariable) + "=1", self.path(), "--gtest_filter=" + test});
}

}  // namespace helpertest
