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
//    a tab or a line feed. An item MUST NOT be moved into a Trash while a log
//    that is there cannot be read, and such a log MUST NOT be replaced.
// 7. Restore MUST act only on an item that the log records with the same
//    path, original, device, inode, owner and (where kept) creation time and
//    generation; the stash name MUST be logged before the item enters it.
// 8. Every descriptor MUST be close-on-exec and closed when its item is done,
//    on success and on every failure alike.
// 9. Deleting MUST NOT recurse on the stack and MUST stop kMaxTreeDepth levels
//    deep (Files::removeAt).
// 10. A move into a Trash MUST be in the log before it is made; a line whose
//     move did not happen, or moved another item, MUST be taken back.
#include "VantoroShared/HelperFiles.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Platform/Files/Fd.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Places.h"
#include "Platform/System/Accounts.h"
#include "Platform/Text/Uuid.h"

namespace HelperFiles {
namespace {

constexpr size_t kMaxLogLines = 20000;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The tree the jobs work in: `prefix` is the real path of the folder that
// stands for "/" ("" when that is "/" itself).
struct Tree {
  std::string prefix;
  std::string real(const std::string& path) const {
    if (prefix.empty()) return path;
    return path == "/" ? prefix : prefix + path;
  }
  // The account of the tree's user database whose home holds `path`; the
  // database is read once per job.
  std::optional<Accounts::Account> accountHolding(const std::string& path) const;

 private:
  mutable std::optional<std::vector<Accounts::Account>> accounts_;
};

// The user database as the jobs see it: the system's for "/", a fixture
// tree's own "/etc/passwd" otherwise.
Places::Roots accountsOf(const Tree& tree) {
  Places::Roots r;
  r.root = tree.prefix.empty() ? "/" : tree.prefix;
  if (!tree.prefix.empty()) r.userDatabase = tree.prefix + "/etc/passwd";
  return r;
}

// Places named as the jobs name paths: as seen from the tree's root.
const Places::Roots& seenFromRoot() {
  static const Places::Roots r = [] {
    Places::Roots roots;
    roots.root = "/";
    return roots;
  }();
  return r;
}

std::optional<Accounts::Account> Tree::accountHolding(const std::string& path) const {
  if (!accounts_) accounts_ = Accounts::people(accountsOf(*this));
  return Accounts::holding(path, *accounts_);
}

// isProtected within a tree, its user database read once per job.
bool isProtectedIn(const Tree& tree, const std::string& path);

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
  uid_t owner = 0;  // of the home, and so of every folder here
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
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '_' || c == '.' || c == '~';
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

// Claims `name` in the Trash by creating its record (O_EXCL). 1: claimed,
// 0: the name is taken, -1: failed.
int claimName(const TrashDirs& trash, const std::string& name, const std::string& info) {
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
  return 1;
}

// Moves the item in under a claimed name without replacing anything; the
// claim goes when it does not move. 1: moved, 0: the name is taken, -1: failed.
int moveClaimed(int fromFd, const std::string& from, const TrashDirs& trash, const std::string& name) {
  if (::renameat2(fromFd, from.c_str(), trash.files.get(), name.c_str(), RENAME_NOREPLACE) == 0) return 1;
  int err = errno;
  ::unlinkat(trash.info.get(), (name + ".trashinfo").c_str(), 0);
  return err == EEXIST ? 0 : -1;
}

// ---- the moved-items log

std::mutex logMutex;  // serialises every change of the log within the daemon

// A removal record: "-", TAB, then the line it takes back. A put-back item
// appends one instead of rewriting the log. Every other line starts with a
// path, and readers that know only lines of three fields pass over it.
constexpr std::string_view kRemoved = "-\t";

// Which lines of the log are in force: the one rule, whether the log is
// read whole or kept up to date by the daemon's own appends. A line is in
// force from its append until a removal record names it; a removal takes
// back the latest earlier equal line still in force, and one whose line
// went when the log was trimmed takes back nothing.
class Ledger {
 public:
  // Applies one line, as the log holds it or as it is appended.
  void take(std::string_view line) {
    ++lines_;
    if (line.substr(0, kRemoved.size()) == kRemoved) {
      ++dead_;
      const std::string named(line.substr(kRemoved.size()));
      auto at = positions_.find(named);
      if (at == positions_.end()) return;
      const size_t position = at->second.back();
      at->second.pop_back();
      if (at->second.empty()) positions_.erase(at);
      order_[position].reset();
      const std::string key = keyOf(named);
      auto& ids = byKey_[key];
      auto id = std::find(ids.rbegin(), ids.rend(), idOf(named));
      if (id != ids.rend()) ids.erase(std::next(id).base());
      if (ids.empty()) byKey_.erase(key);
      --inForce_;
      ++dead_;
      return;
    }
    std::string whole(line);
    positions_[whole].push_back(order_.size());
    byKey_[keyOf(whole)].push_back(idOf(whole));
    order_.push_back(std::move(whole));
    ++inForce_;
  }
  // The lines in force, oldest first.
  std::deque<std::string> inForce() const {
    std::deque<std::string> out;
    for (const auto& l : order_)
      if (l) out.push_back(*l);
    return out;
  }
  // The identities that the lines in force record for `key`, "<path in the
  // Trash>\t<original>" (all fields but the last); none when there is none.
  const std::vector<std::string>* identities(const std::string& key) const {
    auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : &it->second;
  }
  // How often `line` is in force.
  size_t count(const std::string& line) const {
    auto it = positions_.find(line);
    return it == positions_.end() ? 0 : it->second.size();
  }
  size_t lines() const { return lines_; }  // every line read or appended
  size_t inForceCount() const { return inForce_; }
  size_t dead() const { return dead_; }  // removal records and the lines they took back

 private:
  static std::string keyOf(std::string_view line) {
    const size_t tab = line.rfind('\t');
    return std::string(line.substr(0, tab == std::string_view::npos ? line.size() : tab));
  }
  static std::string idOf(std::string_view line) {
    const size_t tab = line.rfind('\t');
    return std::string(tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1));
  }
  std::vector<std::optional<std::string>> order_;                    // every line taken, a taken-back one emptied
  std::unordered_map<std::string, std::vector<size_t>> positions_;   // a line in force: where, oldest first
  std::unordered_map<std::string, std::vector<std::string>> byKey_;  // key: the identities in force
  size_t lines_ = 0, inForce_ = 0, dead_ = 0;
};

// What the daemon knows of the log: its lines read once per file and kept up
// to date by its own appends, so that neither an append nor a look-up of an
// item need read it. `size` -1: nothing known.
struct LogStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  long long mtimeNs = 0;
  Ledger ledger;
};
LogStamp logStamp;  // guarded by logMutex

long long mtimeOf(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The identity of an item, as the log records it: "device:inode:birth:owner:generation".
// Linux hands a freed inode number to the next new file at once, so device and
// inode alone may name a later item put in the Trash under the same name:
// the creation time (where the file system keeps one), the owner and the
// inode's generation number (where the file system has one) tell them apart.
// `legacy` is the form of older lines: "device:inode" and ":birth" where kept.
struct Identity {
  std::string legacy;
  std::string full;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identify(int folder, const std::string& name) {
  struct statx sx {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_UID | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  std::string birth;
  if (sx.stx_mask & STATX_BTIME)
    birth = std::to_string(static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec);
  const unsigned long long device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  std::string generation;
  if (S_ISREG(sx.stx_mode) || S_ISDIR(sx.stx_mode)) {
    // Only files and folders are opened: opening anything else could block or act.
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_dev != device || st.st_ino != sx.stx_ino) return std::nullopt;
    long number = 0;  // the kernel writes an int
    if (::ioctl(fd.get(), FS_IOC_GETVERSION, &number) == 0) generation = std::to_string(static_cast<unsigned>(number));
  }
  Identity id;
  id.legacy = std::to_string(device) + ":" + std::to_string(static_cast<unsigned long long>(sx.stx_ino));
  id.full = id.legacy + ":" + birth + ":" + std::to_string(sx.stx_uid) + ":" + generation;
  if (!birth.empty()) id.legacy += ":" + birth;
  return id;
}

// Whether the identity a log line records is the item found now. Lines
// written before the owner and generation were kept compare as they did then.
bool sameItem(const std::string& logged, const Identity& now) {
  return std::count(logged.begin(), logged.end(), ':') == 4 ? logged == now.full : logged == now.legacy;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t tab = line.find('\t', pos);
    out.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) return out;
    pos = tab + 1;
  }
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
    do r = ::flock(lock.get(), LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) return;
    folder_ = std::move(folder);
    lock_ = std::move(lock);
    name_ = parts->second;
    folderPath_ = parts->first;
  }
  explicit operator bool() const { return static_cast<bool>(lock_); }
  int folder() const { return folder_.get(); }
  const std::string& name() const { return name_; }
  // The log's folder as seen from the root.
  const std::string& folderPath() const { return folderPath_; }

 private:
  std::lock_guard<std::mutex> guard_;
  Fd folder_;
  Fd lock_;  // closing it releases the file lock
  std::string name_;
  std::string folderPath_;
};

// The log, open for reading and appending. `missing` when there is none, or
// only a link in its place, which holds no line of ours. Otherwise a log that
// cannot be opened (no descriptor free, an I/O error) or is not a regular
// file of ours is there but unusable now: its lines must stay as they are.
Fd openLog(const LogLock& lock, bool& missing) {
  missing = false;
  Fd fd(::openat(lock.folder(), lock.name().c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    missing = errno == ENOENT || errno == ELOOP;
    return Fd();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return Fd();
  return fd;
}

std::optional<std::string> readWhole(int fd) {
  std::string bytes;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

std::deque<std::string> splitLines(const std::string& bytes) {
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

// Brings logStamp up to the open log, reading it only when it is not the
// file last seen (the other daemon process, or a rewrite, changed it). False
// when it cannot be read.
bool current(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (logStamp.size >= 0 && logStamp.device == st.st_dev && logStamp.inode == st.st_ino &&
      logStamp.size == st.st_size && logStamp.mtimeNs == mtimeOf(st))
    return true;
  logStamp = {};
  auto bytes = readWhole(fd);
  if (!bytes) return false;
  LogStamp read;
  for (const auto& l : splitLines(*bytes)) read.ledger.take(l);
  read.device = st.st_dev;
  read.inode = st.st_ino;
  read.size = st.st_size;
  read.mtimeNs = mtimeOf(st);
  logStamp = std::move(read);
  return true;
}

// The number of lines of the open log; std::nullopt when it cannot be read.
std::optional<size_t> lineCount(int fd) {
  if (!current(fd)) return std::nullopt;
  return logStamp.ledger.lines();
}

// The log's lines in force, oldest first; std::nullopt when it is missing
// or cannot be read.
std::optional<std::deque<std::string>> readLog(const LogLock& lock) {
  bool missing = false;
  Fd fd = openLog(lock, missing);
  if (!fd || !current(fd.get())) return std::nullopt;
  return logStamp.ledger.inForce();
}

// Replaces the log with `lines` through a temporary file, synced, then
// syncs the folder so the rename survives a crash. False, with the old log
// as it was, when that fails.
bool rewrite(const LogLock& lock, const std::deque<std::string>& lines) {
  std::string tmp = lock.name() + ".tmp";
  ::unlinkat(lock.folder(), tmp.c_str(), 0);
  Fd fd(::openat(lock.folder(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  std::string bytes;
  for (const auto& l : lines) {
    bytes += l;
    bytes.push_back('\n');
  }
  bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  fd.reset();
  if (!ok || ::renameat(lock.folder(), tmp.c_str(), lock.folder(), lock.name().c_str()) != 0) {
    ::unlinkat(lock.folder(), tmp.c_str(), 0);
    return false;
  }
  ::fsync(lock.folder());
  logStamp = {};
  return true;
}

// Appends `count` whole lines, `bytes`, to the open log. False, leaving the
// log as it was, when they cannot be written.
bool append(int fd, const std::string& bytes) {
  if (!current(fd)) return false;
  const off_t before = logStamp.size;
  ssize_t w;
  do w = ::write(fd, bytes.data(), bytes.size());
  while (w < 0 && errno == EINTR);
  if (w != static_cast<ssize_t>(bytes.size())) {
    // A part of a line would join the next one: take it back.
    if (w > 0) ::ftruncate(fd, before);
    logStamp = {};
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    logStamp = {};
    return true;
  }
  for (const auto& l : splitLines(bytes)) logStamp.ledger.take(l);
  logStamp.size = st.st_size;
  logStamp.mtimeNs = mtimeOf(st);
  return true;
}

// Appends `line`. False, leaving the log as it was, when the log is there
// but cannot be read or written now.
bool note(const LogLock& lock, const std::string& line) {
  bool missing = false;
  Fd fd = openLog(lock, missing);
  if (!fd) return missing && rewrite(lock, {line});
  return append(fd.get(), line + "\n");
}

// Keeps the newest kMaxLogLines lines in force once the log has passed the
// limit, and makes the appends of a job durable.
void settle(const LogLock& lock) {
  bool missing = false;
  Fd fd = openLog(lock, missing);
  if (!fd) return;
  auto lines = lineCount(fd.get());
  if (!lines || *lines <= kMaxLogLines) {
    ::fdatasync(fd.get());
    return;
  }
  auto all = readLog(lock);
  if (!all) return;
  while (all->size() > kMaxLogLines) all->pop_front();
  rewrite(lock, *all);
}

// The identity recorded for the item at `trashed` that came from
// `original`, when a line of the log records it as the item `now`.
std::optional<std::string> noted(const LogLock& lock, const std::string& trashed, const std::string& original,
                                 const Identity& now) {
  bool missing = false;
  Fd fd = openLog(lock, missing);
  if (!fd || !current(fd.get())) return std::nullopt;
  const std::vector<std::string>* ids = logStamp.ledger.identities(trashed + "\t" + original);
  if (!ids) return std::nullopt;
  for (const auto& id : *ids)
    if (sameItem(id, now)) return id;
  return std::nullopt;
}

// Takes back every line in force equal to one of `gone` with a removal
// record each, synced; the log is rewritten with only the lines in force
// once the dead lines outnumber them. False when the log was left as it was.
bool forget(const LogLock& lock, const std::set<std::string>& gone) {
  bool missing = false;
  Fd fd = openLog(lock, missing);
  if (!fd || !current(fd.get())) return false;
  std::string removals;
  size_t removed = 0;
  for (const auto& g : gone) {
    for (size_t n = logStamp.ledger.count(g); n > 0; --n) {
      removals.append(kRemoved).append(g).push_back('\n');
      ++removed;
    }
  }
  if (removed == 0) return true;
  // Each removal makes two dead lines: the record and the line it takes back.
  if (logStamp.ledger.dead() + 2 * removed > logStamp.ledger.inForceCount() - removed) {
    auto lines = readLog(lock);
    if (!lines) return false;
    std::deque<std::string> kept;
    for (auto& l : *lines)
      if (!gone.count(l)) kept.push_back(std::move(l));
    return rewrite(lock, kept);
  }
  return append(fd.get(), removals) && ::fdatasync(fd.get()) == 0;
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

std::string stashPath(const std::string& log, const std::string& name) {
  auto parts = split(log);
  return (parts->first == "/" ? std::string() : parts->first) + "/restore/" + name;
}

std::string line2(const char* word, const std::string& a) { return std::string(word) + "\t" + a + "\n"; }
std::string line3(const char* word, const std::string& a, const std::string& b) {
  return std::string(word) + "\t" + a + "\t" + b + "\n";
}

// Whether the item `name` of `folder` is a folder holding a mount point (or
// anything that cannot be entered or read) anywhere inside, or is one
// itself: moved whole, it would carry the mount into the Trash, and emptying
// it would reach behind. The user's side refuses these too. Only folders are
// looked at, each opened and read once. A folder whose walk passes the bound
// of work counts as one: what was not looked at is not known to be free of
// mounts.
bool holdsMount(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISDIR(st.st_mode)) return false;
  Files::TreeVisit visit;
  const bool bounded = Files::visitTree(folder, name, st, st.st_dev, kMaxWalkWork, {}, &visit);
  return !bounded || !visit.complete;
}

std::string trashOne(const Tree& tree, const std::string& path, const std::string& home, const std::string& log) {
  const std::string fail = line2("FAIL", path);
  // A tab would make the log line ambiguous (rule 6).
  if (isProtectedIn(tree, path) || hasTabOrLineFeed(path)) return fail;
  auto parts = split(path);
  if (!parts) return fail;
  Fd folder = openFolder(tree, parts->first);
  if (!folder) return fail;
  // The item's identity before it moves: the owner of the Trash may swap
  // another item in under its name there at once.
  auto id = identify(folder.get(), parts->second);
  if (!id || holdsMount(folder.get(), parts->second)) return fail;

  std::string ownerHome = home;
  const std::string users = "/Users/";
  if (path.compare(0, users.size(), users) == 0) {
    std::string account = path.substr(users.size(), path.find('/', users.size()) - users.size());
    if (account != "Shared" && openFolder(tree, users + account)) ownerHome = users + account;
  } else if (auto account = tree.accountHolding(path)) {
    // Found by the user database: a home may lie anywhere, and not every
    // folder in /home is one.
    if (openFolder(tree, account->home)) ownerHome = account->home;
  }
  if (hasTabOrLineFeed(ownerHome)) return fail;
  auto trash = openTrash(tree, ownerHome, true);
  if (!trash) return fail;

  // Nothing moves while the log cannot take its line: a log that is there but
  // cannot be read now keeps every earlier item restorable (rule 6).
  LogLock lock(tree, log);
  if (!lock) return fail;
  {
    bool missing = false;
    Fd current = openLog(lock, missing);
    if (!missing && (!current || !lineCount(current.get()))) return fail;
  }

  const std::string info = trashInfo(path);
  std::string used, logged;
  for (int n = 1; n <= 10000; ++n) {
    std::string candidate = n == 1 ? parts->second : parts->second + " " + std::to_string(n);
    // A name taken in the Trash is passed over before anything is logged.
    struct stat taken {};
    if (::fstatat(trash->files.get(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    // The move's line goes into the log before its name is claimed and the
    // item moves (rule 10): a daemon cut short right after the move leaves
    // the item restorable, and one cut short before it leaves a claim that
    // clearClaims() finds by the line. A move that does not happen takes
    // its line back.
    const std::string line = trash->filesPath + "/" + candidate + "\t" + path + "\t" + id->full;
    if (!note(lock, line)) return fail;
    int r = claimName(*trash, candidate, info);
    if (r <= 0) {
      forget(lock, {line});
      if (r < 0) return fail;
      continue;
    }
    r = moveClaimed(folder.get(), parts->second, *trash, candidate);
    if (r != 1) forget(lock, {line});
    if (r < 0) return fail;
    if (r == 1) {
      used = candidate;
      logged = line;
      break;
    }
  }
  if (used.empty()) return fail;

  // What moved must be the item the line names: the folder's owner may have
  // swapped another in under its name. An unlogged move still answers OK; it
  // just cannot be restored later.
  if (identify(trash->files.get(), used) != id) forget(lock, {logged});
  return line3("OK", path, trash->filesPath + "/" + used);
}

// Moves the stashed item `stashName` back into `trash` under `name`, or the
// next free numbered name. False when it stays in the stash.
bool rollBack(int stash, const std::string& stashName, const TrashDirs& trash, const std::string& name) {
  for (int n = 1; n <= 10000; ++n) {
    std::string candidate = n == 1 ? name : name + " " + std::to_string(n);
    if (::renameat2(stash, stashName.c_str(), trash.files.get(), candidate.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

std::string restoreOne(const Tree& tree, const std::string& line, const std::string& home, const std::string& log) {
  auto f = fields(line);
  const std::string fail = line2("FAIL", f[0]);
  if (f.size() != 2) return fail;
  const std::string& trashed = f[0];
  const std::string& original = f[1];
  auto t = split(trashed);
  if (!t || t->first != trashFilesFolder(home)) return fail;
  if (isProtectedIn(tree, original)) return fail;
  auto target = split(original);
  if (!target) return fail;
  auto trash = openTrash(tree, home, false);
  if (!trash) return fail;
  auto id = identify(trash->files.get(), t->second);
  if (!id) return fail;

  // The lock is held for the whole item, so two restores of it cannot both pass the log.
  LogLock lock(tree, log);
  if (!lock) return fail;
  auto logged = noted(lock, trashed, original, *id);
  if (!logged) return fail;
  const std::string logLine = trashed + "\t" + original + "\t" + *logged;
  Fd targetFolder = openFolder(tree, target->first);
  Fd stash = openStash(tree, log);
  if (!targetFolder || !stash) return fail;
  // The stash is logged before the item enters it, so that a daemon cut
  // short between the two moves puts it back into the Trash at its next start.
  const std::string stashName = Uuid::random().string();
  const std::string stashLine = stashPath(log, stashName) + "\t" + trashed + "\t" + id->full;
  if (!note(lock, stashLine)) return fail;
  if (::renameat2(trash->files.get(), t->second.c_str(), stash.get(), stashName.c_str(), RENAME_NOREPLACE) != 0) {
    forget(lock, {stashLine});
    return fail;
  }

  // What reached the stash must be the very item the log names: the Trash's
  // owner may have swapped another in under the name since it was looked at.
  bool same = identify(stash.get(), stashName) == id;
  if (same &&
      ::renameat2(stash.get(), stashName.c_str(), targetFolder.get(), target->second.c_str(), RENAME_NOREPLACE) == 0) {
    // The record goes before the lines: a daemon cut short in between
    // leaves the item's line in force beside a record naming its original,
    // which clearClaims() takes away at the next start.
    ::unlinkat(trash->info.get(), (t->second + ".trashinfo").c_str(), 0);
    forget(lock, {logLine, stashLine});
    return line3("OK", trashed, original);
  }
  // An item whose roll-back fails stays in the stash, and its stash line in the log.
  if (rollBack(stash.get(), stashName, *trash, t->second)) forget(lock, {stashLine});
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

bool isProtected(const std::string& path, const std::string& root) { return isProtectedIn(treeFor(root), path); }

namespace {

bool isProtectedIn(const Tree& tree, const std::string& path) {
  auto lower = [](std::string l) {
    for (char& c : l)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return l;
  };
  const std::string l = lower(path);
  auto matches = [&l](const char* pattern) { return ::fnmatch(pattern, l.c_str(), 0) == 0; };
  auto begins = [&l](const char* prefix) { return l.rfind(prefix, 0) == 0; };
  auto ends = [&l](const std::string& suffix) {
    return l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (!begins("/")) return true;
  for (const char* p : {"*//*", "*/../*", "*/..", "*/./*", "*/."})
    if (matches(p)) return true;
  if (begins("/usr/local/")) return false;
  // Of /var only the installed package files and the rotated logs.
  if (Places::isSystemPackageFile(path, seenFromRoot()) || Places::isRotatedSystemLog(path, seenFromRoot()))
    return false;
  // The system's own folders; the second row is Linux's.
  for (const char* p :
       {"/system/", "/bin/",  "/sbin/",        "/usr/",     "/private/var/db/", "/private/var/vm/",
        "/var/",    "/etc/",  "/private/etc/", "/volumes/", "/library/apple/",  "/library/caches/com.apple.",
        "/boot/",   "/dev/",  "/lib/",         "/lib32/",   "/lib64/",          "/libx32/",
        "/proc/",   "/root/", "/run/",         "/sys/"})
    if (begins(p)) return true;
  if (ends("/.dropbox.cache") || ends("/.debris")) return false;
  // Cloud folders of every account: under "/Users", and in a home of the
  // user database wherever it lies, read as if it were under "/Users".
  std::string inHome = l;
  if (!begins("/users/")) {
    if (auto account = tree.accountHolding(path))
      inHome = "/users/" + lower(account->name) + lower(path.substr(account->home.size()));
  }
  for (const char* p : {"/users/*/library/cloudstorage*", "/users/*/library/mobile documents*", "/users/*/dropbox*",
                        "/users/*/onedrive*", "/users/*/mega*", "/users/*/google drive*", "/users/*/pcloud drive*",
                        "/users/*/box", "/users/*/box/*", "/users/*/box sync*", "/users/*/sync", "/users/*/sync/*"})
    if (::fnmatch(p, inHome.c_str(), 0) == 0) return true;
  if (!matches("/applications/*/*") && matches("/applications/?*.app")) return false;
  return ::fnmatch("*/*/*", l.c_str() + 1, 0) != 0;
}

}  // namespace

std::string trash(const std::vector<std::string>& paths, const std::string& home, const std::string& log,
                  const std::string& root) {
  Tree tree = treeFor(root);
  std::string reply;
  for (const auto& p : paths) reply += trashOne(tree, p, home, log);
  if (!paths.empty()) {
    LogLock lock(tree, log);
    if (lock) settle(lock);
  }
  return reply;
}

std::string restore(const std::vector<std::string>& lines, const std::string& home, const std::string& log,
                    const std::string& root) {
  Tree tree = treeFor(root);
  std::string reply;
  for (const auto& l : lines) reply += restoreOne(tree, l, home, log);
  return reply;
}

namespace {

// The home and the name of an item directly in a home's Trash
// ("<home>/.local/share/Trash/files/<name>").
std::optional<std::pair<std::string, std::string>> inTrash(const std::string& path) {
  static const std::string files = "/.local/share/Trash/files";
  auto t = split(path);
  if (!t || !t->first.ends_with(files)) return std::nullopt;
  std::string home = t->first.substr(0, t->first.size() - files.size());
  if (home.empty()) home = "/";
  return std::pair(std::move(home), std::move(t->second));
}

// Hands the log's lines, read under its lock, to `settle`, and forgets
// the lines it returns; nothing when the log can't be locked or read.
void settleLog(const Tree& tree, const std::string& log,
               const std::function<std::set<std::string>(const std::deque<std::string>&)>& settle) {
  // Nothing was ever moved: make no folder for it.
  auto parts = split(log);
  if (!parts || !openFolder(tree, parts->first)) return;
  LogLock lock(tree, log);
  if (!lock) return;
  auto lines = readLog(lock);
  if (!lines) return;
  const std::set<std::string> done = settle(*lines);
  if (!done.empty()) forget(lock, done);
}

}  // namespace

int recoverStash(const std::string& log, const std::string& root) {
  Tree tree = treeFor(root);
  int back = 0;
  settleLog(tree, log, [&](const std::deque<std::string>& lines) {
    std::set<std::string> done;
    Fd stash = openStash(tree, log);
    if (!stash) return done;
    const std::string prefix = stashPath(log, "");
    for (const auto& l : lines) {
      auto f = fields(l);
      if (f.size() != 3 || f[0].compare(0, prefix.size(), prefix) != 0) continue;
      const std::string name = f[0].substr(prefix.size());
      if (name.empty() || name.find('/') != std::string::npos) continue;
      struct stat st {};
      if (::fstatat(stash.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The restore ended (either way) before its line could go.
        if (errno == ENOENT) done.insert(l);
        continue;
      }
      auto id = identify(stash.get(), name);
      auto t = inTrash(f[1]);
      if (!id || !sameItem(f[2], *id) || !t) continue;
      auto trash = openTrash(tree, t->first, false);
      if (trash && rollBack(stash.get(), name, *trash, t->second)) {
        done.insert(l);
        ++back;
      }
    }
    return done;
  });
  return back;
}

int clearClaims(const std::string& log, const std::string& root) {
  Tree tree = treeFor(root);
  size_t cleared = 0;
  settleLog(tree, log, [&](const std::deque<std::string>& lines) {
    std::set<std::string> done;
    for (const auto& l : lines) {
      auto f = fields(l);
      auto t = f.size() == 3 ? inTrash(f[0]) : std::nullopt;
      if (!t) continue;
      auto trash = openTrash(tree, t->first, false);
      struct stat st {};
      // The item moved (or is there for another reason): its record is its own.
      if (!trash || ::fstatat(trash->files.get(), t->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        continue;
      const std::string record = t->second + ".trashinfo";
      Fd fd(::openat(trash->info.get(), record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // The claim's marks: still root's (cut short before it was handed
      // over), empty (before it was written), or the record of this line's
      // item; a record the owner wrote for another item stays.
      bool ours = (st.st_uid == 0 && trash->owner != 0) || st.st_size == 0;
      if (!ours && st.st_size < 8192) {
        std::string text(static_cast<size_t>(st.st_size), '\0');
        const ssize_t n = ::pread(fd.get(), text.data(), text.size(), 0);
        ours = n == st.st_size && text.find("\nPath=" + percentEncoded(f[1]) + "\n") != std::string::npos;
      }
      if (ours && ::unlinkat(trash->info.get(), record.c_str(), 0) == 0) done.insert(l);
    }
    cleared = done.size();
    return done;
  });
  return static_cast<int>(cleared);
}

std::optional<uint64_t> kilobytes(const std::string& path, const std::string& root) {
  Tree tree = treeFor(root);
  auto parts = split(path);
  if (!parts) return std::nullopt;
  Fd folder = openFolder(tree, parts->first);
  struct stat st {};
  if (!folder || ::fstatat(folder.get(), parts->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  uint64_t bytes = static_cast<uint64_t>(st.st_blocks) * 512;
  if (S_ISDIR(st.st_mode)) {
    std::set<std::pair<dev_t, ino_t>> linked;  // a file of several names counts once
    const bool whole =
        Files::visitTree(folder.get(), parts->second, st, st.st_dev, kMaxWalkWork, [&](const struct stat& cs) {
          if (cs.st_dev != st.st_dev) return;  // another file system is not measured
          if (!S_ISDIR(cs.st_mode) && cs.st_nlink > 1 && !linked.insert({cs.st_dev, cs.st_ino}).second) return;
          bytes += static_cast<uint64_t>(cs.st_blocks) * 512;
        });
    // A folder past the bound is not measured, and so never listed for a move the bound would refuse.
    if (!whole) return std::nullopt;
  }
  return (bytes + 1023) / 1024;
}

bool reaches(const std::string& path, const std::string& root) {
  Tree tree = treeFor(root);
  auto parts = split(path);
  if (!parts) return false;
  Fd folder = openFolder(tree, parts->first);
  struct stat st {};
  return folder && ::fstatat(folder.get(), parts->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

std::string emptyTrash(const std::vector<std::string>& paths, const std::string& home, const std::string& root) {
  Tree tree = treeFor(root);
  auto trash = openTrash(tree, home, false);
  struct stat st {};
  bool usable = trash && ::fstat(trash->files.get(), &st) == 0;
  std::string reply;
  for (const auto& p : paths) {
    auto parts = split(p);
    if (!usable || !parts || parts->first != trashFilesFolder(home) ||
        !Files::removeAt(trash->files.get(), parts->second, st.st_dev, kMaxWalkWork)) {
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
