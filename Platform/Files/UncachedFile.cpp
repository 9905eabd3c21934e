#include "Platform/Files/UncachedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "Platform/Files/Files.h"

namespace {

// cachestat(2) arrived in Linux 6.5; older kernels answer ENOSYS and the
// residency is taken with mincore over a mapping instead.
#ifndef __NR_cachestat
#define __NR_cachestat 451
#endif
struct CachestatRange {
  uint64_t off, len;
};
struct Cachestat {
  uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
};

// Whether the file is in the page cache right now, all but at most an eighth
// of its pages (some may have been taken back under memory pressure: reading
// them again floods nothing, and dropping the rest would hand every later
// read to the disk).
bool pagesMostlyCached(int fd, int64_t size) {
  if (size <= 0) return true;
  const int64_t page = sysconf(_SC_PAGESIZE);
  const uint64_t pages = uint64_t((size + page - 1) / page);
  const uint64_t needed = pages - pages / 8;
  CachestatRange range{0, 0};  // length 0 means "to the end of the file"
  Cachestat cs{};
  if (syscall(__NR_cachestat, fd, &range, &cs, 0u) == 0) return cs.cache >= needed;
  constexpr int64_t kWindow = 64 << 20;
  std::vector<unsigned char> resident;
  uint64_t missing = 0;
  for (int64_t off = 0; off < size; off += kWindow) {
    size_t len = size_t(std::min<int64_t>(kWindow, size - off));
    void* map = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, off);
    if (map == MAP_FAILED) return false;
    resident.assign((len + size_t(page) - 1) / size_t(page), 0);
    bool ok = mincore(map, len, resident.data()) == 0;
    munmap(map, len);
    if (!ok) return false;
    for (unsigned char r : resident) missing += !(r & 1);
    if (missing > pages - needed) return false;
  }
  return true;
}

// Whether every page of [offset, offset + n) that the file holds is in the
// page cache now. Asked before a read that must not reach the disk: a read
// with RWF_NOWAIT that misses still starts the kernel's read-ahead, and may
// even return the bytes if that read ends at once.
bool rangeCached(int fd, int64_t offset, size_t n) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const int64_t end = std::min<int64_t>(st.st_size, offset + int64_t(std::min<size_t>(n, INT64_MAX / 2)));
  if (end <= offset) return true;  // at or past the end: the read reads nothing
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t first = offset / page * page;
  const uint64_t pages = uint64_t((end - first + page - 1) / page);
  CachestatRange range{uint64_t(first), uint64_t(end - first)};
  Cachestat cs{};
  if (syscall(__NR_cachestat, fd, &range, &cs, 0u) == 0) return cs.cache >= pages;
  void* map = mmap(nullptr, size_t(end - first), PROT_READ, MAP_SHARED, fd, first);
  if (map == MAP_FAILED) return false;
  std::vector<unsigned char> resident(pages, 0);
  bool all = mincore(map, size_t(end - first), resident.data()) == 0;
  munmap(map, size_t(end - first));
  for (unsigned char r : resident) all = all && (r & 1);
  return all;
}

}  // namespace

void UncachedFile::keep(const struct stat& opened) {
  length_ = int64_t(opened.st_size);
  blockBytes_ = int64_t(opened.st_blocks) * 512;
}

UncachedFile::UncachedFile(const std::string& path) {
  struct stat opened {};
  fd_ = Files::openRegular(path, opened);
  if (fd_ < 0) return;
  keep(opened);
  residency_ = Residency::unknown;
  // A short file is looked at when more than its first pages are read: the
  // first read's read-ahead takes in most of it anyway. A longer one now,
  // before read-ahead fills the cache.
  if (length_ > kShortFile) decideResidency();
}

void UncachedFile::decideResidency() {
  residency_ = pagesMostlyCached(fd_, length_) ? Residency::cached : Residency::dropped;
  // Sequential reads: let the kernel read ahead; the pages are dropped behind us.
  if (residency_ == Residency::dropped) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool UncachedFile::mostlyCached() {
  if (residency_ == Residency::unknown) decideResidency();
  return residency_ == Residency::cached;
}

UncachedFile::UncachedFile(const std::string& path, FewPages) {
  struct stat opened {};
  fd_ = Files::openRegular(path, opened);
  if (fd_ >= 0) keep(opened);
}

std::pair<int64_t, int64_t> UncachedFile::dataAt(int64_t offset) const {
  constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
  const off_t begin = ::lseek(fd_, offset, SEEK_DATA);
  if (begin < 0) return errno == ENXIO ? std::pair(kEnd, kEnd) : std::pair(offset, kEnd);
  const off_t end = ::lseek(fd_, begin, SEEK_HOLE);
  return {int64_t(begin), end < 0 ? kEnd : int64_t(end)};
}

UncachedFile::~UncachedFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t UncachedFile::read(void* buf, size_t n, int64_t offset) {
  if (residency_ == Residency::unknown && offset + int64_t(n) > kFewBytes) decideResidency();
  ssize_t r;
  do {
    r = ::pread(fd_, buf, n, offset);
  } while (r < 0 && errno == EINTR);
  if (r > 0 && residency_ == Residency::dropped) posix_fadvise(fd_, offset, r, POSIX_FADV_DONTNEED);
  return r < 0 ? -1 : int64_t(r);
}

int64_t UncachedFile::readCached(void* buf, size_t n, int64_t offset) {
  if (!rangeCached(fd_, offset, n)) return kNotCached;
  // A page taken back since is still refused, not waited for.
  iovec to{buf, n};
  ssize_t r;
  do {
    r = ::preadv2(fd_, &to, 1, offset, RWF_NOWAIT);
  } while (r < 0 && errno == EINTR);
  // A kernel or file system without the flag says so; read() reads then.
  if (r < 0) return errno == EAGAIN || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS ? kNotCached : -1;
  return int64_t(r);
}

int64_t UncachedFile::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}
