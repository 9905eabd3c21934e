// A file system of the test's own: a tmpfs mounted on a fresh temporary
// folder for the object's lifetime, so a move crosses volumes without
// assuming any other mount of the machine. Mounting needs root (or the
// capability); without it the test skips and says why.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/TestEnv.h"

namespace testenv {

class Tmpfs {
 public:
  explicit Tmpfs(const std::string& options = "size=64m", unsigned long flags = 0) {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", flags, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::string("mount(2) failed: ") + std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }

 private:
  TempDir dir_;  // removed after the unmount
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testenv

#define SKIP_WITHOUT(tmpfs) \
  if (!(tmpfs).mounted()) GTEST_SKIP() << "needs a tmpfs of its own to cross volumes; " << (tmpfs).why()
