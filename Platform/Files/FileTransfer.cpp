#include "Platform/Files/FileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "Platform/Files/Fd.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/UncachedFile.h"

namespace FileTransfer {
namespace {

// What tells that a file changed: its length, and its modification and change times.
bool same(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Every extended attribute of `src` that `dst` takes; the rest (security and
// trusted ones for a user, names a file system refuses) are left out.
void copyAttributes(int src, int dst) {
  ssize_t len = ::flistxattr(src, nullptr, 0);
  if (len <= 0) return;
  std::vector<char> names(static_cast<size_t>(len));
  len = ::flistxattr(src, names.data(), names.size());
  if (len <= 0) return;
  std::vector<char> value;
  for (size_t i = 0; i < static_cast<size_t>(len);) {
    std::string_view name(names.data() + i);
    i += name.size() + 1;
    ssize_t n = ::fgetxattr(src, name.data(), nullptr, 0);
    if (n < 0) continue;
    value.resize(static_cast<size_t>(n));
    n = ::fgetxattr(src, name.data(), value.data(), value.size());
    if (n >= 0) ::fsetxattr(dst, name.data(), value.data(), static_cast<size_t>(n), 0);
  }
}

// Owner, permission bits, attributes and times of `st` (the source's) on `dst`.
void copyMetadata(int src, int dst, const struct stat& st) {
  // A user cannot give a file away: the copy stays the user's, as with cp -p.
  const bool owned = ::fchown(dst, st.st_uid, st.st_gid) == 0;
  mode_t mode = st.st_mode & 07777;
  if (!owned) mode &= ~mode_t(S_ISUID | S_ISGID);
  copyAttributes(src, dst);
  // After the attributes: an ACL's mask rides on the group bits.
  ::fchmod(dst, mode);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(dst, times);
}

}  // namespace

std::optional<uint64_t> device(const std::string& path, bool follow) {
  struct stat st {};
  const int r = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_dev);
}

std::optional<int64_t> length(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

bool writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool copy(const std::string& source, const std::string& target, const std::function<void(int64_t)>& progress) {
  UncachedFile in(source);
  if (!in.valid()) return false;
  struct stat before {};
  if (::fstat(in.descriptor(), &before) != 0) return false;
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return false;

  std::unique_ptr<char[]> buf(new char[kBlock]);
  off_t at = 0;
  // Dirty pages cannot be dropped: each block's write-back starts as soon as
  // it is written, and the block before it is waited for and dropped then,
  // so the disk keeps busy while the next block is read.
  off_t previous = 0;
  auto drop = [&](off_t from, off_t to) {
    if (to <= from) return;
    ::sync_file_range(out.get(), from, to - from,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(out.get(), from, to - from, POSIX_FADV_DONTNEED);
  };
  for (;;) {
    const int64_t n = in.read(buf.get(), kBlock, at);
    if (n < 0) return false;
    if (n == 0) break;
    if (!writeAll(out.get(), buf.get(), static_cast<size_t>(n))) return false;
    ::sync_file_range(out.get(), at, n, SYNC_FILE_RANGE_WRITE);
    drop(previous, at);
    previous = at;
    at += n;
    if (progress) progress(n);
  }
  buf.reset();
  copyMetadata(in.descriptor(), out.get(), before);
  if (::fsync(out.get()) != 0) return false;
  drop(previous, at);
  struct stat after {};
  return ::fstat(in.descriptor(), &after) == 0 && same(before, after) && after.st_size == at;
}

int publish(const std::string& from, const std::string& to) {
  const int err = Files::renameNoReplace(from, to);
  if (err != EINVAL) return err;
  // link() fails when `to` exists, so nothing is replaced either way.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool syncFolder(const std::string& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.ok() && ::fsync(dir.get()) == 0;
}

}  // namespace FileTransfer
