// An exclusive lock between processes on a lock file, held for the lifetime
// of the object, and the atomic replacement of a file's content.
//
// Stand-in for the coordination the platform's file APIs give: flock(2) on a
// separate lock file that is never replaced, so the data file itself can be
// renamed over. Callable from any thread; a FileLock belongs to one thread.
#pragma once

#include <string>
#include <string_view>

class FileLock {
 public:
  // Blocks until the lock on `lockPath` (created when missing) is held;
  // locked() is false when the file cannot be opened.
  explicit FileLock(const std::string& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The same lock taken without waiting, for work that another process may be
// doing already. Only a lock file on a local file system is sure to exclude:
// flock on a network mount may lock only within one machine, or not at all.
namespace ExclusiveLock {

// Opens `lockPath` (created 0600 when missing, never through a link) and
// locks it: the open descriptor, or -1 when the file cannot be opened (a
// link at the path included) or another open description of it holds the
// lock, in this process or another.
int tryTake(const std::string& lockPath);
// Unlocks and closes what tryTake() gave. The file stays.
void release(int fd);

}  // namespace ExclusiveLock

namespace AtomicFile {

// Writes `bytes` to a temporary file beside `path`, syncs it and renames it
// over `path`, so readers see the old or the new content, never a part.
// False on any failure; `path` is then unchanged. The file gets `mode` (less
// the umask) whatever the mode of the one it replaces.
bool write(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace AtomicFile
