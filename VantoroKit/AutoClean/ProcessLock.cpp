#include "VantoroKit/AutoClean/ProcessLock.h"

#include "Platform/Files/FileLock.h"
#include "Platform/Files/Paths.h"

std::unique_ptr<ProcessLock> ProcessLock::take(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A folder that cannot be made shows in the open that follows.
  if (slash != std::string::npos && slash > 0) (void)Paths::makePrivateFolder(path.substr(0, slash));
  const int fd = ExclusiveLock::tryTake(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ProcessLock>(new ProcessLock(fd));
}

ProcessLock::~ProcessLock() { ExclusiveLock::release(fd_); }
