// Root-side file work. The rules this file keeps:
//
// 1. A path MUST begin with "/" and MUST NOT hold an empty, "." or ".."
//    component; every folder MUST be opened from the root one component at
//    a time with O_NOFOLLOW, and the kernel's path of the final descriptor
//    (/proc/self/fd) MUST equal the path asked for.
// 2. Items MUST be moved only with renameat2(RENAME_NOREPLACE): an existing
//    item is never replaced.
// 3. Files MUST be created with O_CREAT|O_EXCL|O_NOFOLLOW; nothing is ever
//    opened through a link.
// 4. A Trash folder and each folder on its way MUST be owned by the owner of
//    the home it belongs to; folders made for that owner are made as that
//    owner (fsuid, fsgid), never handed over afterwards: the owner could have
//    swapped another folder in under the name; records are handed over by
//    their descriptor.
// 5. Deleting MUST NOT leave the Trash's device and MUST re-check each
//    folder's device and inode after opening it.
// 6. The moved-items log and the stash MUST be owned by the effective user
//    and grant nothing to group or others; the log MUST be changed only
//    under the mutex and the file lock, and MUST NOT record a path holding
//    a tab or a line feed.
// 7. Restore MUST act only on an item that the log records with the same
//    path, original, device, inode and (where kept) creation time.
// 8. Every descriptor MUST be close-on-exec and closed when its item is done,
//    on success and on every failure alike.
#include "VantoroShared/HelperFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "Platform/Paths.h"
#include "Platform/Uuid.h"

namespace HelperFiles {
namespace {

constexpr size_t kMaxLogLines = 20000;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The tree the jobs work in: `prefix` is the real path of the folder that
// stands for "/" ("" when that is "/" itself).
struct Tree {
  std::string prefix;
  std::string real(const std::string& path) const {
    if (prefix.empty()) return path;
    return path == "/" ? prefix : prefix + path;
  }
};

Tree treeFor(const std::string& root) {
  Tree t;
  t.prefix = root;
  while (t.prefix.size() > 1 && t.prefix.back() == '/') t.prefix.pop_back();
  if (t.prefix == "/") t.prefix.clear();
  return t;
}

bool hasTabOrLineFeed(const std::string& s) { return s.find_first_of("\t\n") != std::string::npos; }

// (folder, name) of an absolute path; the name is never empty, "." or "..".
std::optional<std::pair<std::string, std::string>> split(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  auto slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return std::make_pair(folder, name);
}

// The kernel's own name of what `fd` refers to.
std::optional<std::string> kernelPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[4096];
  ssize_t n = ::readlink(link, buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// Opens `path`'s components below `start` (a descriptor of "/"), no links.
Fd walk(Fd start, const std::string& path) {
  Fd cur = std::move(start);
  if (path == "/") return cur;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    if (part.empty() || part == "." || part == "..") return Fd();
    Fd child(::openat(cur.get(), part.c_str(), kDirFlags));
    if (!child) return Fd();
    cur = std::move(child);
    pos = next + 1;
  }
  return cur;
}

// A folder descriptor for `path` as seen from the tree's root (rule 1).
Fd openFolder(const Tree& tree, const std::string& path) {
  if (path.empty() || path[0] != '/') return Fd();
  Fd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return Fd();
  if (!tree.prefix.empty()) root = walk(std::move(root), tree.prefix);
  if (!root) return Fd();
  Fd fd = walk(std::move(root), path);
  if (!fd) return Fd();
  auto kp = kernelPath(fd.get());
  // A folder renamed or removed meanwhile, or another letter case, ends here.
  if (!kp || *kp != tree.real(path)) return Fd();
  return fd;
}

bool ensureFolder(const Tree& tree, const std::string& path) {
  if (openFolder(tree, path)) return true;
  auto parts = split(path);
  if (!parts || !ensureFolder(tree, parts->first)) return false;
  Fd parent = openFolder(tree, parts->first);
  if (!parent) return false;
  if (::mkdirat(parent.get(), parts->second.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return static_cast<bool>(openFolder(tree, path));
}

// A private folder: owned by us, nothing for group or others (rule 6).
bool isPrivate(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// ---- the Trash

struct TrashDirs {
  Fd files;
  Fd info;
  uid_t owner = 0;        // of the home, and so of every folder here
  gid_t group = 0;
  std::string filesPath;  // as seen from the root
};

// Makes the folder `name` in `parent` as `uid`/`gid`, on this thread only.
bool mkdirAs(int parent, const char* name, uid_t uid, gid_t gid) {
  auto oldGid = static_cast<gid_t>(::setfsgid(gid));
  auto oldUid = static_cast<uid_t>(::setfsuid(uid));
  bool made = ::mkdirat(parent, name, 0700) == 0;
  int err = errno;
  ::setfsuid(oldUid);
  ::setfsgid(oldGid);
  errno = err;
  return made;
}

// Opens (and with `create`, makes) `name` in `parent` as a folder owned by
// uid (rule 4).
Fd ownedFolder(int parent, const char* name, uid_t uid, gid_t gid, bool create) {
  Fd fd(::openat(parent, name, kDirFlags));
  if (!fd && errno == ENOENT && create) {
    if (!mkdirAs(parent, name, uid, gid) && errno != EEXIST) return Fd();
    fd = Fd(::openat(parent, name, kDirFlags));
  }
  if (!fd) return Fd();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != uid) return Fd();
  return fd;
}

std::optional<TrashDirs> openTrash(const Tree& tree, const std::string& home, bool create) {
  Fd cur = openFolder(tree, home);
  if (!cur) return std::nullopt;
  struct stat st {};
  if (::fstat(cur.get(), &st) != 0) return std::nullopt;
  for (const char* part : {".local", "share", "Trash"}) {
    cur = ownedFolder(cur.get(), part, st.st_uid, st.st_gid, create);
    if (!cur) return std::nullopt;
  }
  TrashDirs t;
  t.owner = st.st_uid;
  t.group = st.st_gid;
  t.files = ownedFolder(cur.get(), "files", st.st_uid, st.st_gid, create);
  t.info = ownedFolder(cur.get(), "info", st.st_uid, st.st_gid, create);
  if (!t.files || !t.info) return std::nullopt;
  t.filesPath = trashFilesFolder(home);
  return t;
}

// The freedesktop Trash records the original path as a URL path.
std::string percentEncoded(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string trashInfo(const std::string& original) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + percentEncoded(original) + "\nDeletionDate=" + date + "\n";
}

bool writeAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Claims `name` in the Trash by creating its record first (O_EXCL), then
// moves the item in without replacing anything. 1: moved, 0: the name is
// taken, -1: failed.
int moveIntoTrash(int fromFd, const std::string& from, const TrashDirs& trash, const std::string& name,
                  const std::string& info) {
  std::string record = name + ".trashinfo";
  Fd rec(::openat(trash.info.get(), record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!rec) return errno == EEXIST ? 0 : -1;
  bool ok = writeAll(rec.get(), info);
  if (ok && ::fchown(rec.get(), trash.owner, trash.group) != 0 && ::geteuid() == 0) ok = false;
  rec.reset();
  if (!ok) {
    ::unlinkat(trash.info.get(), record.c_str(), 0);
    return -1;
  }
  if (::renameat2(fromFd, from.c_str(), trash.files.get(), name.c_str(), RENAME_NOREPLACE) == 0) return 1;
  int err = errno;
  ::unlinkat(trash.info.get(), record.c_str(), 0);
  return err == EEXIST ? 0 : -1;
}

// ---- the moved-items log

std::mutex logMutex;  // serialises every change of the log within the daemon

// "device:inode", and ":birth" (nanoseconds since 1970) where the file
// system keeps a creation time: Linux hands a freed inode number to the next
// new file at once, so device and inode alone could name a later item put
// in the Trash under the same name.
std::optional<std::string> fileID(int folder, const std::string& name) {
  struct statx sx {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return std::nullopt;
  std::string id = std::to_string(static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor))) +
                   ":" + std::to_string(static_cast<unsigned long long>(sx.stx_ino));
  if (sx.stx_mask & STATX_BTIME)
    id += ":" + std::to_string(static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec);
  return id;
}

// Holds the mutex and an exclusive lock on "<log>.lock" (another daemon
// process may be finishing its calls after an update). Falsy when the
// log's folder cannot be made private or the lock file cannot be taken.
class LogLock {
 public:
  LogLock(const Tree& tree, const std::string& log) : guard_(logMutex) {
    auto parts = split(log);
    if (!parts || !ensureFolder(tree, parts->first)) return;
    Fd folder = openFolder(tree, parts->first);
    if (!folder || !isPrivate(folder.get())) return;
    std::string lockName = parts->second + ".lock";
    Fd lock(::openat(folder.get(), lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return;
    int r;
    do r = ::flock(lock.get(), LOCK_EX); while (r != 0 && errno == EINTR);
    if (r != 0) return;
    folder_ = std::move(folder);
    lock_ = std::move(lock);
    name_ = parts->second;
  }
  explicit operator bool() const { return static_cast<bool>(lock_); }
  int folder() const { return folder_.get(); }
  const std::string& name() const { return name_; }

 private:
  std::lock_guard<std::mutex> guard_;
  Fd folder_;
  Fd lock_;  // closing it releases the file lock
  std::string name_;
};

// The log's lines (empty ones dropped); std::nullopt when it is missing, not
// a regular file, a link, or not ours.
std::optional<std::deque<std::string>> readLog(const LogLock& lock) {
  Fd fd(::openat(lock.folder(), lock.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  std::deque<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    if (nl == std::string::npos) nl = bytes.size();
    if (nl > pos) lines.emplace_back(bytes, pos, nl - pos);
    pos = nl + 1;
  }
  return lines;
}

// Replaces the log with `lines` through a temporary file; a failed write
// leaves the old log as it was.
void rewrite(const LogLock& lock, const std::deque<std::string>& lines) {
  std::string tmp = lock.name() + ".tmp";
  ::unlinkat(lock.folder(), tmp.c_str(), 0);
  Fd fd(::openat(lock.folder(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return;
  std::string bytes;
  for (const auto& l : lines) {
    bytes += l;
    bytes.push_back('\n');
  }
  bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  fd.reset();
  if (!ok || ::renameat(lock.folder(), tmp.c_str(), lock.folder(), lock.name().c_str()) != 0)
    ::unlinkat(lock.folder(), tmp.c_str(), 0);
}

void note(const LogLock& lock, const std::string& line) {
  // A log that cannot be read counts as empty: the new file holds this line only.
  std::deque<std::string> lines = readLog(lock).value_or(std::deque<std::string>{});
  lines.push_back(line);
  while (lines.size() > kMaxLogLines) lines.pop_front();
  rewrite(lock, lines);
}

bool noted(const LogLock& lock, const std::string& line) {
  auto lines = readLog(lock);
  if (!lines) return false;
  for (const auto& l : *lines)
    if (l == line) return true;
  return false;
}

void forget(const LogLock& lock, const std::string& line) {
  auto lines = readLog(lock);
  if (!lines) return;
  std::deque<std::string> kept;
  for (auto& l : *lines)
    if (l != line) kept.push_back(std::move(l));
  rewrite(lock, kept);
}

Fd openStash(const Tree& tree, const std::string& log) {
  auto parts = split(log);
  if (!parts || !ensureFolder(tree, parts->first)) return Fd();
  Fd folder = openFolder(tree, parts->first);
  if (!folder) return Fd();
  ::mkdirat(folder.get(), "restore", 0700);  // usually exists already
  Fd stash(::openat(folder.get(), "restore", kDirFlags));
  if (!stash || !isPrivate(stash.get())) return Fd();
  return stash;
}

// ---- deleting

bool remove(const std::string& name, int folder, dev_t device) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(folder, name.c_str(), 0) == 0;
  // Another volume mounted inside the Trash is never entered.
  if (st.st_dev != device) return false;
  Fd dir(::openat(folder, name.c_str(), kDirFlags));
  if (!dir) return false;
  struct stat opened {};
  if (::fstat(dir.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return false;
  std::vector<std::string> names;
  {
    int dup = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return false;
    DIR* d = ::fdopendir(dup);
    if (!d) {
      ::close(dup);
      return false;
    }
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
  }
  bool all = true;
  for (const auto& n : names) all = remove(n, dir.get(), device) && all;
  dir.reset();
  return all && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

std::string line2(const char* word, const std::string& a) { return std::string(word) + "\t" + a + "\n"; }
std::string line3(const char* word, const std::string& a, const std::string& b) {
  return std::string(word) + "\t" + a + "\t" + b + "\n";
}

std::string trashOne(const Tree& tree, const std::string& path, const std::string& home, const std::string& log) {
  const std::string fail = line2("FAIL", path);
  // A tab would make the log line ambiguous (rule 6).
  if (isProtected(path) || hasTabOrLineFeed(path)) return fail;
  auto parts = split(path);
  if (!parts) return fail;
  Fd folder = openFolder(tree, parts->first);
  if (!folder) return fail;
  // The item's identity before it moves: the owner of the Trash may swap
  // another item in under its name there at once.
  auto id = fileID(folder.get(), parts->second);
  if (!id) return fail;

  std::string ownerHome = home;
  const std::string users = "/Users/";
  if (path.compare(0, users.size(), users) == 0) {
    std::string account = path.substr(users.size(), path.find('/', users.size()) - users.size());
    if (account != "Shared" && openFolder(tree, users + account)) ownerHome = users + account;
  }
  if (hasTabOrLineFeed(ownerHome)) return fail;
  auto trash = openTrash(tree, ownerHome, true);
  if (!trash) return fail;

  const std::string info = trashInfo(path);
  std::string used;
  for (int n = 1; n <= 10000; ++n) {
    std::string candidate = n == 1 ? parts->second : parts->second + " " + std::to_string(n);
    int r = moveIntoTrash(folder.get(), parts->second, *trash, candidate, info);
    if (r < 0) return fail;
    if (r == 1) {
      used = candidate;
      break;
    }
  }
  if (used.empty()) return fail;

  std::string trashed = trash->filesPath + "/" + used;
  // An unlogged move still answers OK; it just cannot be restored later.
  if (fileID(trash->files.get(), used) == id) {
    LogLock lock(tree, log);
    if (lock) note(lock, trashed + "\t" + path + "\t" + *id);
  }
  return line3("OK", path, trashed);
}

std::string restoreOne(const Tree& tree, const std::string& line, const std::string& home, const std::string& log) {
  std::vector<std::string> fields;
  size_t pos = 0;
  for (;;) {
    size_t tab = line.find('\t', pos);
    fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  const std::string fail = line2("FAIL", fields[0]);
  if (fields.size() != 2) return fail;
  const std::string& trashed = fields[0];
  const std::string& original = fields[1];
  auto t = split(trashed);
  if (!t || t->first != trashFilesFolder(home)) return fail;
  if (isProtected(original)) return fail;
  auto target = split(original);
  if (!target) return fail;
  auto trash = openTrash(tree, home, false);
  if (!trash) return fail;
  auto id = fileID(trash->files.get(), t->second);
  if (!id) return fail;
  const std::string logLine = trashed + "\t" + original + "\t" + *id;

  // The lock is held for the whole item, so two restores of it cannot both pass the log.
  LogLock lock(tree, log);
  if (!lock || !noted(lock, logLine)) return fail;
  Fd targetFolder = openFolder(tree, target->first);
  Fd stash = openStash(tree, log);
  if (!targetFolder || !stash) return fail;
  const std::string stashName = Uuid::random().string();
  if (::renameat2(trash->files.get(), t->second.c_str(), stash.get(), stashName.c_str(), RENAME_NOREPLACE) != 0)
    return fail;

  // What reached the stash must be the very item the log names: the Trash's
  // owner may have swapped another in under the name since it was looked at.
  bool same = fileID(stash.get(), stashName) == id;
  if (same && ::renameat2(stash.get(), stashName.c_str(), targetFolder.get(), target->second.c_str(),
                          RENAME_NOREPLACE) == 0) {
    forget(lock, logLine);
    ::unlinkat(trash->info.get(), (t->second + ".trashinfo").c_str(), 0);
    return line3("OK", trashed, original);
  }
  // Roll back into the Trash; an item whose roll-back fails stays in the stash.
  for (int n = 1; n <= 10000; ++n) {
    std::string candidate = n == 1 ? t->second : t->second + " " + std::to_string(n);
    if (::renameat2(stash.get(), stashName.c_str(), trash->files.get(), candidate.c_str(), RENAME_NOREPLACE) == 0 ||
        errno != EEXIST)
      break;
  }
  return fail;
}

}  // namespace

const std::string& movedLog() {
  static const std::string path = std::string(Paths::helperStateDir) + "/helper-moved.log";
  return path;
}

std::string trashFilesFolder(const std::string& home) {
  return (home == "/" ? std::string() : home) + "/.local/share/Trash/files";
}

bool isProtected(const std::string& path) {
  std::string l = path;
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto matches = [&l](const char* pattern) { return ::fnmatch(pattern, l.c_str(), 0) == 0; };
  auto begins = [&l](const char* prefix) { return l.rfind(prefix, 0) == 0; };
  auto ends = [&l](const std::string& suffix) {
    return l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (!begins("/")) return true;
  for (const char* p : {"*//*", "*/../*", "*/..", "*/./*", "*/."})
    if (matches(p)) return true;
  if (begins("/usr/local/")) return false;
  // The system's own folders; the second row is Linux's.
  for (const char* p : {"/system/", "/bin/", "/sbin/", "/usr/", "/private/var/db/", "/private/var/vm/", "/var/",
                        "/etc/", "/private/etc/", "/volumes/", "/library/apple/", "/library/caches/com.apple.",
                        "/boot/", "/dev/", "/lib/", "/lib32/", "/lib64/", "/libx32/", "/proc/", "/run/", "/sys/"})
    if (begins(p)) return true;
  if (ends("/.dropbox.cache") || ends("/.debris")) return false;
  for (const char* p : {"/users/*/library/cloudstorage*", "/users/*/library/mobile documents*", "/users/*/dropbox*",
                        "/users/*/onedrive*", "/users/*/mega*", "/users/*/google drive*", "/users/*/pcloud drive*",
                        "/users/*/box", "/users/*/box/*", "/users/*/box sync*", "/users/*/sync", "/users/*/sync/*"})
    if (matches(p)) return true;
  if (!matches("/applications/*/*") && matches("/applications/?*.app")) return false;
  return ::fnmatch("*/*/*", l.c_str() + 1, 0) != 0;
}

std::string trash(const std::vector<std::string>& paths, const std::string& home, const std::string& log,
                  const std::string& root) {
  Tree tree = treeFor(root);
  std::string reply;
  for (const auto& p : paths) reply += trashOne(tree, p, home, log);
  return reply;
}

std::string restore(const std::vector<std::string>& lines, const std::string& home, const std::string& log,
                    const std::string& root) {
  Tree tree = treeFor(root);
  std::string reply;
  for (const auto& l : lines) reply += restoreOne(tree, l, home, log);
  return reply;
}

std::string emptyTrash(const std::vector<std::string>& paths, const std::string& home, const std::string& root) {
  Tree tree = treeFor(root);
  auto trash = openTrash(tree, home, false);
  struct stat st {};
  bool usable = trash && ::fstat(trash->files.get(), &st) == 0;
  std::string reply;
  for (const auto& p : paths) {
    auto parts = split(p);
    if (!usable || !parts || parts->first != trashFilesFolder(home) || !remove(parts->second, trash->files.get(), st.st_dev)) {
      reply += line2("FAIL", p);
      continue;
    }
    // Its record goes with it; a missing one is no failure.
    ::unlinkat(trash->info.get(), (parts->second + ".trashinfo").c_str(), 0);
    reply += line2("OK", p);
  }
  return reply;
}

bool ensurePrivateFolder(const std::string& path, const std::string& root) {
  Tree tree = treeFor(root);
  if (!ensureFolder(tree, path)) return false;
  Fd fd = openFolder(tree, path);
  return fd && isPrivate(fd.get());
}

}  // namespace HelperFiles
