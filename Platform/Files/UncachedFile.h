// Reading a file without leaving it in the page cache: the stand-in for
// reads with the platform's data caching turned off (F_NOCACHE).
//
// F_NOCACHE serves pages that are already cached and keeps new ones out. Here:
// positioned reads, and when the file was not cached but for at most an
// eighth of its pages (looked at when opened, or for a file of at most
// 256 KiB when the reads first go past its first 16 KiB), each range read is
// dropped again with posix_fadvise(POSIX_FADV_DONTNEED). A file that was
// less cached loses its cached pages in the ranges read; one that was more
// keeps the few pages read in.
// Only a regular file is opened, never through a link as the last part, and
// a FIFO put in a file's place cannot block the open. The file's access time
// is left alone where the caller may ask for that (its owner, or root).
// One object per reader thread; not shareable.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class UncachedFile {
 public:
  // Opens read-only, close-on-exec. valid() is false when that failed or the
  // item is not a regular file.
  explicit UncachedFile(const std::string& path);
  // For a few small reads (a handful of pages): the residency check and the
  // dropping would cost more than the pages they keep out of the cache.
  struct FewPages {};
  UncachedFile(const std::string& path, FewPages);
  ~UncachedFile();
  UncachedFile(const UncachedFile&) = delete;
  UncachedFile& operator=(const UncachedFile&) = delete;

  bool valid() const { return fd_ >= 0; }

  // Reads up to `n` bytes at `offset`. Returns the count read, 0 at the end,
  // -1 on failure.
  int64_t read(void* buf, size_t n, int64_t offset);

  // As read, but only what the page cache holds: kNotCached, with nothing
  // read and no read of the disk started, when some of the `n` bytes at
  // `offset` would come from the disk (or the file system cannot tell
  // without reading).
  static constexpr int64_t kNotCached = -2;
  int64_t readCached(void* buf, size_t n, int64_t offset);

  // The first stretch of data at or after `offset`, as [begin, end): what
  // lies before `begin` is a hole, read as zeros. {INT64_MAX, INT64_MAX} when
  // only a hole follows; {offset, INT64_MAX} when the file system cannot tell.
  std::pair<int64_t, int64_t> dataAt(int64_t offset) const;

  // The file's size in bytes now, or -1 on failure.
  int64_t size() const;

  // The file's length when it was opened (valid() only), without another call.
  int64_t openedLength() const { return length_; }

  // Whether the file may have holes: it had fewer blocks than its length
  // needs when opened. (Blocks allocated past the end can hide a hole; such
  // a file is read as it is, zeros and all.)
  bool mayHaveHoles() const { return blockBytes_ < length_; }

  // Whether the file is in the page cache but for at most an eighth of its
  // pages, as looked at when it was opened, or now for a short file whose
  // look waits for its first read past 16 KiB (a caller that must know
  // before reading asks first); false for a file opened for a few pages.
  bool mostlyCached();

  // The open descriptor (owned by this object), for further calls on the
  // same file: its status, its attributes. -1 when not valid().
  int descriptor() const { return fd_; }

 private:
  // Of the status when opened, what is asked later: many files of a
  // comparison are held open at once.
  void keep(const struct stat& opened);
  int fd_ = -1;
  int64_t length_ = 0;
  int64_t blockBytes_ = 0;
  // Whether pages read are dropped again: the file was not mostly cached.
  // For a file of at most kShortFile bytes, told at the first read past its
  // first kFewBytes: one read no further than its first block costs no look
  // at the cache.
  static constexpr int64_t kFewBytes = 16 << 10;
  static constexpr int64_t kShortFile = 256 << 10;
  // kept: never looked at (a few pages); cached: mostly cached when looked at.
  enum class Residency : uint8_t { unknown, kept, cached, dropped };
  Residency residency_ = Residency::kept;
  void decideResidency();
};
