// An exclusive lock on one file, taken without waiting, that keeps a second
// clean from starting while one runs in this process, another instance or
// the agent. The lock is advisory (flock): it excludes only code that takes
// it, and two holders in one process exclude each other as two processes do.
// A process that ends drops its lock with its descriptor, so a crashed clean
// never blocks later ones. Lock files on local file systems only.
//
// An instance exists only while it holds the lock; destroying it releases
// the lock and leaves the file in place. Any thread may take and release one.
#pragma once

#include <memory>
#include <string>

class ProcessLock {
 public:
  // Creates the file's folder when missing and locks the file (made empty,
  // 0600, never through a link). Nothing when the lock cannot be taken at
  // once: another holder, an unopenable file, or a link at the path. Never waits.
  static std::unique_ptr<ProcessLock> take(const std::string& path);

  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  int fd() const { return fd_; }

 private:
  explicit ProcessLock(int fd) : fd_(fd) {}
  int fd_;
};
