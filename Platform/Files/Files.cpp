#include "Platform/Files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Files/Fd.h"
#include "Platform/Files/Trash.h"

namespace Files {

namespace {

// Reads into r.data from `used` on until it is full or the file ends; false
// at the end of the file or on an error (then r.error is set and `used` 0).
bool fill(int fd, ReadResult& r, size_t& used) {
  while (used < r.data.size()) {
    ssize_t n = ::read(fd, r.data.data() + used, r.data.size() - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno != EINTR) {
      r.error = errno;
      used = 0;
      return false;
    }
  }
  return true;
}

}  // namespace

ReadResult readRegular(const std::string& path, size_t most, Links links) {
  ReadResult r;
  struct stat st {};
  Fd fd(openRegular(path, st, links));
  if (!fd) {
    r.error = errno;
    return r;
  }
  // Straight into the result, in room for the size it has now and more as it
  // turns out to be longer (a file that grows, or one whose size says nothing,
  // as in /proc), never more than `most`.
  size_t room = 65536;
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) < SIZE_MAX) room = static_cast<size_t>(st.st_size) + 1;
  room = std::min(room, most);
  size_t used = 0;
  r.data.resize(room);
  while (fill(fd.get(), r, used) && r.data.size() < most)
    r.data.resize(r.data.size() > most / 2 ? most : 2 * r.data.size());
  const bool spare = used < r.data.size() / 2;
  r.data.resize(used);
  if (spare) r.data.shrink_to_fit();
  return r;
}

ReadResult readAll(const std::string& path) { return readRegular(path, SIZE_MAX, Links::follow); }

ReadResult readHead(const std::string& path, size_t most) { return readRegular(path, most, Links::follow); }

std::optional<std::string> readSmallFile(const std::string& path, size_t most) {
  ReadResult r = readRegular(path, most, Links::follow);
  if (r.error != 0) return std::nullopt;
  return std::move(r.data);
}

int64_t openFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return int64_t(limit.rlim_cur);
}

namespace {

// The errno for an item that is there but is not a regular file.
int notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISLNK(mode)) return ELOOP;
  return EINVAL;
}

}  // namespace

int openRegular(const std::string& path) {
  struct stat st;
  return openRegular(path, st, Links::refuse);
}

int openRegular(const std::string& path, struct stat& st) { return openRegular(path, st, Links::refuse); }

int openRegular(const std::string& path, struct stat& st, Links links) {
  struct stat seen {};
  if (links == Links::follow) {
    if (::stat(path.c_str(), &seen) != 0) return -1;
    if (!S_ISREG(seen.st_mode)) {
      errno = notRegular(seen.st_mode);
      return -1;
    }
  }
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags | O_NOATIME);
  // O_NOATIME is refused with EPERM on files of other owners.
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), flags);
  if (fd < 0) return -1;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = notRegular(st.st_mode);
  } else if (links == Links::follow && (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)) {
    error = EINVAL;  // the link was turned to something else after it was looked at
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int renameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool setAside(const std::string& file) {
  const std::string base = file + ".corrupt-" + std::to_string(static_cast<long long>(::time(nullptr)));
  for (int i = 0; i < 1000; ++i) {
    const int err = renameNoReplace(file, i == 0 ? base : base + "-" + std::to_string(i));
    if (err == 0) return true;
    if (err != EEXIST) return false;
  }
  return false;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> findExecutable(const std::string& name, const std::string& searchPath,
                                          const std::string& root) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    start = end + 1;
    // A relative folder would depend on where the caller happens to be.
    if (folder.empty() || folder[0] != '/') continue;
    if (folder.back() != '/') folder.push_back('/');
    if (isExecutableFile(root + folder + name)) return folder + name;
  }
  return std::nullopt;
}

std::string searchPath() {
  const char* path = std::getenv("PATH");
  return path ? std::string(path) : std::string("/usr/local/bin:/usr/bin:/bin");
}

int makeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (int e = makeFolders(path.substr(0, slash), mode)) return e;
  }
  if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) {
    // Another process may have made it meanwhile; only a folder will do.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }
  return errno;
}

std::optional<Identity> identity(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return std::nullopt;
  Identity id;
  id.device = static_cast<int64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  id.inode = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME)
    id.birth = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
  return id;
}

bool mayShareBlocks(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return true;
  switch (static_cast<uint32_t>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3, ext4
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x5346544E:  // ntfs
    case 0x7366746E:  // ntfs3
    case F2FS_SUPER_MAGIC:
    case ISOFS_SUPER_MAGIC:
    case SQUASHFS_MAGIC:
      return false;
    default:
      return true;
  }
}

std::optional<int64_t> privateSize(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  constexpr unsigned kBatch = 64;
  std::vector<char> buf(sizeof(struct fiemap) + kBatch * sizeof(struct fiemap_extent));
  auto* map = reinterpret_cast<struct fiemap*>(buf.data());
  int64_t unshared = 0;
  bool shared = false;
  bool complete = false;
  uint64_t start = 0;
  while (!complete) {
    std::fill(buf.begin(), buf.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) break;
    if (map->fm_mapped_extents == 0) {
      complete = true;  // nothing (more) allocated: a hole up to the end
      break;
    }
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& e = map->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_SHARED) {
        shared = true;
      } else {
        unshared += int64_t(e.fe_length);
      }
      if (e.fe_flags & FIEMAP_EXTENT_LAST) complete = true;
      start = e.fe_logical + e.fe_length;
    }
  }
  ::close(fd);
  if (!complete || !shared) return std::nullopt;
  return unshared;
}

std::optional<size_t> attributeSize(const std::string& path, const std::string& name) {
  const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
  if (n < 0) return std::nullopt;
  return static_cast<size_t>(n);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool absent(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

Kind kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Kind::missing;
  if (S_ISDIR(st.st_mode)) return Kind::folder;
  if (S_ISREG(st.st_mode)) return Kind::file;
  if (S_ISLNK(st.st_mode)) return Kind::link;
  return Kind::other;
}

int setAttribute(const std::string& path, const std::string& name, const std::string& value) {
  const std::string key = "user." + name;
  return ::lsetxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

std::optional<std::string> attribute(const std::string& path, const std::string& name) {
  const std::string key = "user." + name;
  ssize_t n = ::lgetxattr(path.c_str(), key.c_str(), nullptr, 0);
  if (n < 0) return std::nullopt;
  std::string value(static_cast<size_t>(n), '\0');
  n = ::lgetxattr(path.c_str(), key.c_str(), value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<size_t>(n));
  return value;
}

std::optional<double> addedDate(const std::string& path, double changed) {
  if (std::optional<int64_t> deleted = Trash::deletionDate(path)) return static_cast<double>(*deleted);
  if (changed > 0) return changed;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_ctim.tv_sec) + static_cast<double>(st.st_ctim.tv_nsec) / 1e9;
}

// ---- Trees reached by descriptor

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether the folder `dir`, seen as `sx`, is the root of a mount, `parent`
// the folder it was opened from. A bind mount of the same file system keeps
// the device number, so ask the kernel, else compare the mount ids; a folder
// the kernel says nothing about counts as one, so it is never entered.
bool isMountRoot(int parent, const struct statx& sx) {
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct statx above {};
  if (::statx(parent, "", AT_EMPTY_PATH, STATX_MNT_ID, &above) != 0) return true;
  if ((sx.stx_mask & STATX_MNT_ID) && (above.stx_mask & STATX_MNT_ID)) return sx.stx_mnt_id != above.stx_mnt_id;
  return false;  // an old kernel: the device number, compared by the caller, is all there is
}

// Opens the folder `name` of `parent`; not when it is on another device than
// `device`, is a mount point or, when it was looked at (`seen`), is not the
// folder that was. One statx of the open folder answers all three.
Fd openChecked(int parent, const char* name, const struct stat* seen, dev_t device) {
  // Another volume mounted inside is never entered.
  if (seen && seen->st_dev != device) return Fd();
  Fd dir(::openat(parent, name, kDirFlags));
  if (!dir) return Fd();
  struct statx sx {};
  if (::statx(dir.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0) return Fd();
  if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != device) return Fd();
  if (seen && sx.stx_ino != seen->st_ino) return Fd();
  // Nor is a bind mount, which may show any folder of the same volume.
  if (isMountRoot(parent, sx)) return Fd();
  return dir;
}

// One entry of a getdents64 buffer (struct linux_dirent64: inode (8),
// offset (8), record length (2), type (1), name).
struct Record {
  uint16_t length = 0;
  unsigned char type = DT_UNKNOWN;
  const char* name = nullptr;
};

Record recordAt(const char* buffer, size_t at) {
  Record r;
  std::memcpy(&r.length, buffer + at + 16, sizeof r.length);
  r.type = static_cast<unsigned char>(buffer[at + 18]);
  r.name = buffer + at + 19;
  return r;
}

bool isDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The names in the first `bytes` of `buffer`, "." and ".." left out.
size_t namesIn(const char* buffer, size_t bytes) {
  size_t names = 0;
  for (size_t at = 0; at < bytes;) {
    const Record r = recordAt(buffer, at);
    if (r.length == 0) break;
    names += !isDots(r.name);
    at += r.length;
  }
  return names;
}

// A folder read a few kilobytes of names at a time, whatever it holds.
struct Stream {
  Fd dir;
  alignas(8) char buffer[8192];
  size_t at = 0, end = 0;
  bool ended = false;          // no names are left past the buffer
  bool failed = false;         // the folder could not be read to its end
  size_t* readings = nullptr;  // counts every read of names

  long read(char* into, size_t size) {
    ++*readings;
    const long n = ::syscall(SYS_getdents64, dir.get(), into, size);
    failed |= n < 0;
    return n;
  }

  // The next entry, "." and ".." left out; false at the end or when the
  // folder cannot be read further.
  bool next(Record& r) {
    for (;;) {
      if (at >= end) {
        if (ended) return false;
        const long n = read(buffer, sizeof buffer);
        if (n <= 0) {
          ended = true;
          return false;
        }
        at = 0;
        end = size_t(n);
      }
      r = recordAt(buffer, at);
      if (r.length == 0) {
        ended = true;
        at = end;
        return false;
      }
      at += r.length;
      if (!isDots(r.name)) return true;
    }
  }

  // How many names the folder holds, counted before any is handed out, up
  // to `most` + 1. The names of a folder that one reading holds stay in the
  // buffer, so most folders are read once; a larger one is counted to its
  // end (or past `most`) and read again from its start: its entries cost far
  // more than the second reading of their names, and one of too many names
  // costs only their reading.
  size_t count(size_t most) {
    const long n = read(buffer, sizeof buffer);
    if (n <= 0) {
      ended = true;
      return 0;
    }
    at = 0;
    end = size_t(n);
    size_t names = namesIn(buffer, end);
    // Whether that was all, asked with room for one long name.
    alignas(8) char more[512];
    const long m = read(more, sizeof more);
    if (m <= 0) {
      // Unreadable past the first names: those are handed out, and the folder is not read to its end.
      ended = true;
      return names;
    }
    names += namesIn(more, size_t(m));
    for (long k = 0; names <= most && (k = read(buffer, sizeof buffer)) > 0;) names += namesIn(buffer, size_t(k));
    at = end = 0;
    // A folder that cannot be read again from its start is read no further.
    if (::lseek(dir.get(), 0, SEEK_SET) != 0) {
      failed = true;
      ended = true;
    }
    return names;
  }
};

// The folders of one walk, the deepest last, and the work done: each folder
// opened (or tried) and each entry read costs one unit.
class Walk {
 public:
  struct Level {
    std::unique_ptr<Stream> names;
    std::string name;  // in the level above
    bool all = true;   // every entry so far went well
    size_t paid = 0;   // names counted when the folder was opened and not yet read
  };

  Walk(dev_t device, size_t most) : device_(device), most_(most) {}

  // Opens the folder `name` of `parent` (seen as `seen` when it was looked
  // at) as the deepest level, and pays for it and for all of its names
  // before any of them is read. Nothing when it cannot be entered; false
  // when that would take the work past the bound.
  std::optional<bool> enter(int parent, const char* name, const struct stat* seen) {
    if (++cost_.work > most_) return false;
    Level level;
    level.names = std::make_unique_for_overwrite<Stream>();
    level.names->readings = &cost_.readings;
    level.names->dir = openChecked(parent, name, seen, device_);
    if (!level.names->dir) return std::nullopt;
    level.paid = level.names->count(most_ - cost_.work);
    if (level.paid > most_ - cost_.work) return false;
    cost_.work += level.paid;
    level.name = name;
    levels_.push_back(std::move(level));
    return true;
  }

  // The next entry of the deepest level; false at its end. A name past the
  // count its folder was opened with (it grew meanwhile) costs one more
  // unit: `past` then says whether that took the work past the bound.
  bool next(Record& r, bool& past) {
    Level& top = levels_.back();
    if (!top.names->next(r)) return false;
    if (top.paid > 0) {
      --top.paid;
    } else {
      past = ++cost_.work > most_;
    }
    return true;
  }

  // Ends the deepest level; whether everything in it went well.
  Level leave() {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    // A folder that could not be read to its end is not known to be done.
    done.all &= !done.names->failed;
    done.names.reset();
    return done;
  }

  bool empty() const { return levels_.empty(); }
  size_t depth() const { return levels_.size(); }
  Level& top() { return levels_.back(); }
  const TreeVisit& cost() const { return cost_; }

 private:
  dev_t device_;
  size_t most_;
  std::vector<Level> levels_;
  TreeVisit cost_;
};

}  // namespace

bool walkTree(int folder, const std::string& name, const struct stat& st, dev_t device, size_t most,
              const std::function<bool(TreeLevel&, const std::string&, const struct stat&)>& entry,
              const std::function<bool(int parent, const std::string& name, bool all)>& leave) {
  Walk walk(device, most);
  const auto first = walk.enter(folder, name.c_str(), &st);
  if (!first || !*first) return false;
  for (;;) {
    Walk::Level& top = walk.top();
    Record r;
    bool past = false;
    if (walk.next(r, past)) {
      if (past) return false;
      const std::string child = r.name;
      struct stat cs {};
      if (::fstatat(top.names->dir.get(), child.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0) {
        top.all = false;
        continue;
      }
      TreeLevel at{top.names->dir.get(), top.all};
      const bool enter = entry(at, child, cs);
      top.all = at.all;
      if (!enter) continue;  // handled in place, or not to be entered
      const auto entered =
          walk.depth() < kMaxTreeDepth ? walk.enter(top.names->dir.get(), child.c_str(), &cs) : std::nullopt;
      if (entered && !*entered) return false;
      if (!entered) top.all = false;
      continue;
    }
    Walk::Level done = walk.leave();
    const bool ok = leave(walk.empty() ? folder : walk.top().names->dir.get(), done.name, done.all);
    if (walk.empty()) return ok;
    if (!ok) walk.top().all = false;
  }
}

bool visitTree(int folder, const std::string& name, const struct stat& st, dev_t device, size_t most,
               const std::function<void(const struct stat&)>& entry, TreeVisit* visit) {
  Walk walk(device, most);
  bool whole = true;  // nothing passed by so far
  // False when the walk passed its bound.
  auto run = [&] {
    const auto first = walk.enter(folder, name.c_str(), &st);
    if (!first) whole = false;
    if (first && !*first) return false;
    while (!walk.empty()) {
      Walk::Level& top = walk.top();
      Record r;
      bool past = false;
      if (!walk.next(r, past)) {
        whole &= walk.leave().all;
        continue;
      }
      if (past) return false;
      // Without `entry`, only folders matter: the listing's type tells them
      // where the file system gives one.
      const bool examine = entry || r.type == DT_UNKNOWN;
      struct stat cs {};
      if (examine) {
        // What cannot be examined is passed by.
        if (::fstatat(top.names->dir.get(), r.name, &cs, AT_SYMLINK_NOFOLLOW) != 0) {
          whole = false;
          continue;
        }
        if (entry) entry(cs);
        if (!S_ISDIR(cs.st_mode)) continue;
      } else if (r.type != DT_DIR) {
        continue;
      }
      // A folder on another device, a mount point, or one past the depth is seen but not entered.
      const auto entered = walk.depth() < kMaxTreeDepth
                               ? walk.enter(top.names->dir.get(), r.name, examine ? &cs : nullptr)
                               : std::nullopt;
      if (entered && !*entered) return false;  // `top` is not used past this point
      if (!entered) whole = false;
    }
    return true;
  };
  const bool bounded = run();
  if (visit) {
    *visit = walk.cost();
    visit->complete = whole;
  }
  return bounded;
}

bool removeAt(int folder, const std::string& name, dev_t device, size_t most) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(folder, name.c_str(), 0) == 0;
  return walkTree(
      folder, name, st, device, most,
      [](TreeLevel& level, const std::string& child, const struct stat& cs) {
        if (S_ISDIR(cs.st_mode)) return true;
        if (::unlinkat(level.fd, child.c_str(), 0) != 0) level.all = false;
        return false;
      },
      [](int parent, const std::string& done, bool all) {
        return all && ::unlinkat(parent, done.c_str(), AT_REMOVEDIR) == 0;
      });
}

bool removeItem(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
  const std::string name = p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!dir || ::fstat(dir.get(), &st) != 0) return false;
  return removeAt(dir.get(), name, st.st_dev, SIZE_MAX);
}

}  // namespace Files
