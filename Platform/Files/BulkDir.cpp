#include "Platform/Files/BulkDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace BulkDir {
namespace {

constexpr size_t kBufferSize = 256 * 1024;

// One buffer per thread, reused for every directory that thread lists. A
// callback that lists another directory on the same thread gets a buffer of
// its own for that nested listing.
struct ThreadBuffer {
  std::unique_ptr<char[]> data;
  bool busy = false;
};
thread_local ThreadBuffer tBuffer;

class BufferLease {
 public:
  BufferLease() {
    if (!tBuffer.busy) {
      if (!tBuffer.data) tBuffer.data.reset(new char[kBufferSize]);
      tBuffer.busy = true;
      buf_ = tBuffer.data.get();
      owned_ = true;
    } else {
      nested_.reset(new char[kBufferSize]);
      buf_ = nested_.get();
    }
  }
  ~BufferLease() {
    if (owned_) tBuffer.busy = false;
  }
  char* get() const { return buf_; }

 private:
  char* buf_ = nullptr;
  bool owned_ = false;
  std::unique_ptr<char[]> nested_;
};

double seconds(const statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

Type typeOfMode(uint32_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return kRegular;
    case S_IFDIR:
      return kDirectory;
    case S_IFLNK:
      return kSymlink;
    default:
      return kOther;
  }
}

constexpr unsigned kAllMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_BTIME | STATX_MTIME | STATX_CTIME;

void fill(Entry& e, const struct statx& sx, uint64_t dirDevice, bool folderSize = false) {
  e.attributed = true;
  if (sx.stx_mask & STATX_TYPE) e.type = typeOfMode(sx.stx_mode);
  e.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  if (sx.stx_mask & STATX_INO) e.inode = sx.stx_ino;
  if (sx.stx_mask & STATX_NLINK) e.links = sx.stx_nlink;
  if (e.type != kDirectory) {
    if (sx.stx_mask & STATX_SIZE) e.size = int64_t(sx.stx_size);
    // A file system without block counts reports the logical size instead.
    e.allocated = (sx.stx_mask & STATX_BLOCKS) ? int64_t(sx.stx_blocks) * 512 : e.size;
  } else {
    const uint64_t known = sx.stx_attributes_mask & sx.stx_attributes;
    e.mountPoint =
        (known & (STATX_ATTR_MOUNT_ROOT | STATX_ATTR_AUTOMOUNT)) != 0 || (dirDevice != 0 && e.device != dirDevice);
    if (folderSize && (sx.stx_mask & STATX_BLOCKS)) e.allocated = int64_t(sx.stx_blocks) * 512;
  }
  if (sx.stx_mask & STATX_BTIME) e.created = seconds(sx.stx_btime);
  if (sx.stx_mask & STATX_MTIME) e.modified = seconds(sx.stx_mtime);
  if (sx.stx_mask & STATX_CTIME) e.changed = seconds(sx.stx_ctime);
}

}  // namespace

std::optional<Entry> attributes(const char* path, bool follow) {
  struct statx sx;
  int flags = AT_NO_AUTOMOUNT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (::statx(AT_FDCWD, path, flags, kAllMask, &sx) != 0) return std::nullopt;
  Entry e;
  fill(e, sx, 0);
  return e;
}

int open(const char* name, int at, bool noFollow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  return ::openat(at < 0 ? AT_FDCWD : at, name, flags);
}

void close(int fd) {
  if (fd >= 0) ::close(fd);
}

void rewind(int fd) { ::lseek(fd, 0, SEEK_SET); }

std::optional<int64_t> allocated(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return int64_t(st.st_blocks) * 512;
}

uint64_t device(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  return st.st_dev;
}

namespace {

Type typeOfDirent(unsigned char t) {
  switch (t) {
    case DT_REG:
      return kRegular;
    case DT_DIR:
      return kDirectory;
    case DT_LNK:
      return kSymlink;
    default:
      return kOther;
  }
}

// Calls f(dirent64&) for every entry but "." and "..", one getdents64 per buffer.
// Stops after `most` entries (then true).
template <class F>
bool forEach(int fd, F&& f, size_t most = SIZE_MAX) {
  BufferLease lease;
  char* buf = lease.get();
  size_t delivered = 0;
  for (;;) {
    ssize_t n = ::getdents64(fd, buf, kBufferSize);
    if (n == 0) return true;
    if (n < 0) return false;  // the directory vanished or the file system failed mid-way
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<dirent64*>(buf + off);
      off += d->d_reclen;
      const char* nm = d->d_name;
      if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
      if (delivered++ == most) return true;
      f(*d);
    }
  }
}

unsigned maskFor(const Entry& e, unsigned need) {
  if (need & kAllAttributes) return kAllMask | ((need & kFolderSizes) ? STATX_NLINK : 0);
  if (e.type == kRegular && (need & kFileSizes))
    return STATX_SIZE | STATX_BLOCKS | STATX_NLINK | STATX_INO | ((need & kChangeTime) ? STATX_CTIME : 0);
  if (e.type == kDirectory && (need & (kMountFlag | kFolderSizes)))
    return STATX_TYPE | ((need & kFolderSizes) ? STATX_BLOCKS : 0);
  return 0;
}

bool statAt(int fd, const char* name, unsigned mask, Entry& e, uint64_t dirDevice, unsigned need = 0) {
  struct statx sx;
  if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, mask, &sx) != 0) return false;
  fill(e, sx, dirDevice, (need & kFolderSizes) != 0);
  return true;
}

// An entry with what its listing says: its name and, where the file system gives it, its type.
Entry listed(const dirent64& d) {
  Entry e;
  e.name = std::string_view(d.d_name, std::strlen(d.d_name));
  e.type = typeOfDirent(d.d_type);
  return e;
}

}  // namespace

bool names(int fd, EntrySink sink, size_t most) {
  return forEach(
      fd,
      [&](const dirent64& d) {
        Entry e = listed(d);
        if (d.d_type == DT_UNKNOWN) {
          struct statx sx;
          if (::statx(fd, d.d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) == 0 &&
              (sx.stx_mask & STATX_TYPE))
            e.type = typeOfMode(sx.stx_mode);
        }
        sink(e);
      },
      most);
}

bool stat(int fd, Entry& e, unsigned need, uint64_t dirDevice) {
  const unsigned mask = maskFor(e, need);
  return mask == 0 || statAt(fd, e.name.data(), mask, e, dirDevice, need);
}

bool list(int fd, unsigned need, uint64_t dirDevice, EntrySink sink, size_t most) {
  return forEach(
      fd,
      [&](const dirent64& d) {
        Entry e = listed(d);
        unsigned mask = d.d_type == DT_UNKNOWN && !(need & kAllAttributes)
                            ? STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_NLINK | STATX_INO
                            : maskFor(e, need);
        // An entry removed between listing and statx is still delivered, without attributes.
        if (mask) statAt(fd, d.d_name, mask, e, dirDevice, need);
        sink(e);
      },
      most);
}

}  // namespace BulkDir
