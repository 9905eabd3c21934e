/*
 * Copies a tree relative to open folder descriptors. copyTree() opens the two parent folders and
 * copyAt() picks a copier by type; copyFolder() calls copyAt() again for its entries, so the
 * recursion holds open descriptors at each level. The first errno stops the walk and travels up to
 * copyTree(), which clears away the partial copy. moveItem() tries a rename first and copies only
 * when that reports EXDEV.
 */
#include "Platform/Files/FileCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "Platform/Files/Fd.h"
#include "Platform/Files/Files.h"

namespace FileCopy {
namespace {

// If a folder is swapped for a link after copyAt() looked at it, the open fails instead of leaving
// the tree.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The "user." attributes of `src`, set on `dst`; those Linux keeps for the
// system or for security cannot be set by a user and are not copied.
int copyAttributes(int src, int dst) {
  // The first call asks for the size, the second fills the buffer; a list that grew in between
  // fails with ERANGE, which ends the copy.
  ssize_t len = ::flistxattr(src, nullptr, 0);
  if (len <= 0) return 0;  // none, or a file system without attributes
  std::vector<char> names(static_cast<size_t>(len));
  len = ::flistxattr(src, names.data(), names.size());
  if (len < 0) return errno;
  std::vector<char> value;
  for (size_t i = 0; i < static_cast<size_t>(len);) {
    // Names lie back to back, each ended by a NUL, so name.data() is also a valid C string. For
    // "user.a" then "user.bc" the starts are 0 and 7.
    std::string_view name(names.data() + i);
    i += name.size() + 1;
    if (name.substr(0, 5) != "user.") continue;
    ssize_t n = ::fgetxattr(src, name.data(), nullptr, 0);
    if (n < 0) return errno;
    value.resize(static_cast<size_t>(n));
    n = ::fgetxattr(src, name.data(), value.data(), value.size());
    if (n < 0) return errno;
    if (::fsetxattr(dst, name.data(), value.data(), static_cast<size_t>(n), 0) != 0) return errno;
  }
  return 0;
}

// The order matters: setting "user." attributes needs write permission, which the final mode may
// take away, and the times come last, after the contents whose writing would move them. Call it
// only once the bytes or entries are in place.
int finish(int src, int dst, const struct stat& st) {
  if (int e = copyAttributes(src, dst)) return e;
  // Keeps the sticky bit and drops the set-ID bits: 06755 becomes 0755.
  if (::fchmod(dst, st.st_mode & 01777) != 0) return errno;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst, times) != 0) return errno;
  return 0;
}

int copyBytes(int src, int dst) {
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions, which is what lets the
    // read loop below carry on after a partial copy.
    ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;  // no kernel copy between these two: copy by hand from where it stopped
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(src, buf.data(), buf.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(dst, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

int copyAt(int srcDir, const char* srcName, int dstDir, const char* dstName);

// The new folder starts as 0700 so entries can be created even when the source is read-only;
// finish() sets the real mode afterwards.
int copyFolder(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st) {
  Fd src(::openat(srcDir, srcName, kDirFlags));
  if (!src.ok()) return errno;
  if (::mkdirat(dstDir, dstName, 0700) != 0) return errno;
  Fd dst(::openat(dstDir, dstName, kDirFlags));
  if (!dst.ok()) return errno;
  // closedir() closes the descriptor given to fdopendir(), so it gets a duplicate; src must stay
  // open for the entries and for finish().
  int listFd = ::dup(src.get());
  if (listFd < 0) return errno;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    int e = errno;
    ::close(listFd);
    return e;
  }
  int result = 0;
  while (result == 0) {
    // readdir() returns null both at the end and on error, and only errno tells them apart. It is
    // cleared each round because copyAt() may have left a value in it.
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) {
      result = errno;
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    result = copyAt(src.get(), d->d_name, dst.get(), d->d_name);
  }
  ::closedir(dir);
  if (result != 0) return result;
  return finish(src.get(), dst.get(), st);
}

int copyFile(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st) {
  Fd src(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!src.ok()) return errno;
  Fd dst(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!dst.ok()) return errno;
  if (int e = copyBytes(src.get(), dst.get())) return e;
  return finish(src.get(), dst.get(), st);
}

int copyLink(int srcDir, const char* srcName, int dstDir, const char* dstName, const struct stat& st) {
  // The spare byte shows growth and holds the terminator readlinkat() does not write: a 10-byte
  // target gets 11 bytes, and a result of 11 means it no longer fits. Some file systems report
  // size 0, hence the 255.
  std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
  ssize_t n = ::readlinkat(srcDir, srcName, target.data(), target.size());
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= target.size()) return ENAMETOOLONG;  // it grew meanwhile
  target[static_cast<size_t>(n)] = '\0';
  if (::symlinkat(target.data(), dstDir, dstName) != 0) return errno;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);  // a link's own time is a nicety
  return 0;
}

int copyAt(int srcDir, const char* srcName, int dstDir, const char* dstName) {
  struct stat st {};
  if (::fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return copyFolder(srcDir, srcName, dstDir, dstName, st);
  if (S_ISREG(st.st_mode)) return copyFile(srcDir, srcName, dstDir, dstName, st);
  if (S_ISLNK(st.st_mode)) return copyLink(srcDir, srcName, dstDir, dstName, st);
  return 0;  // fifos, sockets and devices are no part of a copy
}

// The folder holding `path` and the last name in it.
std::pair<std::string, std::string> split(const std::string& path) {
  // "/a/b" gives "/a" and "b", "/a" gives "/" and "a", "b" gives "." and "b". "/a/" gives an empty
  // name, which copyTree() refuses with EINVAL.
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

int copyTree(const std::string& from, const std::string& to) {
  auto [fromDir, fromName] = split(from);
  auto [toDir, toName] = split(to);
  if (fromName.empty() || toName.empty()) return EINVAL;
  Fd src(::open(fromDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!src.ok()) return errno;
  Fd dst(::open(toDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dst.ok()) return errno;
  struct stat st {};
  // Not following links means a dangling link at the target also counts as taken. This must
  // precede copyAt(), since a later failure removes whatever is at `to`.
  if (::fstatat(dst.get(), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  int e = copyAt(src.get(), fromName.c_str(), dst.get(), toName.c_str());
  // EEXIST can only come from `to` itself, taken meanwhile by someone else: not ours to remove.
  if (e != 0 && e != EEXIST) removeTree(to);
  return e;
}

int moveItem(const std::string& from, const std::string& to) {
  int e = Files::renameNoReplace(from, to);
  if (e != EXDEV) return e;
  // If removing the original fails, its errno is returned while the finished copy stays at `to`.
  if (int c = copyTree(from, to)) return c;
  return removeTree(from);
}

int removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec ? ec.value() : 0;
}

}  // namespace FileCopy
