// A file system of the test's own: a tmpfs mounted on a fresh temporary
// folder for the object's lifetime, so a move crosses volumes without
// assuming any other mount of the machine. The program mounts in a mount
// namespace of its own, so nothing stays mounted however it ends; an
// ordinary user gains the right to mount there in a user namespace of its
// own. Where the kernel refuses that, the test skips and says why.
#pragma once

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/TestEnv.h"
#include "tests/TestMount.h"

namespace testenv {

// Enters the program's mount namespace; why it could not, or "". The kernel
// gives a new user namespace only to a process of one thread, and a model's
// test has several by the time its body runs: so this runs as the program
// starts. The ordinary user keeps only the right to mount: with its other
// rights in its namespace, its own unreadable files would read again.
inline std::string enterMountNamespace() {
  const std::string refused = "the kernel refused a mount namespace of our own: ";
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return refused + std::strerror(errno);
  } else {
    if (!ownUserNamespace()) return refused + std::strerror(errno);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    caps[CAP_SYS_ADMIN / 32].effective = caps[CAP_SYS_ADMIN / 32].permitted = 1u << (CAP_SYS_ADMIN % 32);
    if (::syscall(SYS_capset, &header, caps) != 0) std::abort();
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mount(2) refused a private \"/\": ") + std::strerror(errno);
  return {};
}

inline const std::string kMountNamespaceRefused = enterMountNamespace();

class Tmpfs {
 public:
  explicit Tmpfs(const std::string& options = "size=64m", unsigned long flags = 0) {
    if (!kMountNamespaceRefused.empty())
      why_ = kMountNamespaceRefused;
    else if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", flags, options.c_str()) == 0)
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
