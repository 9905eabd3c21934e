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

namespace AtomicFile {

// Writes `bytes` to a temporary file beside `path`, syncs it and renames it
// over `path`, so readers see the old or the new content, never a part.
// False on any failure; `path` is then unchanged.
bool write(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace AtomicFile
