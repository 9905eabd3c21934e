#include "Platform/Files/ChangeWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <functional>
#include <utility>

#include "Platform/Files/BulkDir.h"

std::atomic<bool> ChangeWatcher::holdReaders_{false};

namespace {

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// File systems stamp times from a clock that may lag the wall clock by a tick
// (and some keep only 2-second times): a folder changed just after `since`
// may carry a slightly earlier time. Reading a folder again costs little.
constexpr double kSlack = 2.0;

// The change time a listing reports is this same double; allow for rounding only.
constexpr double kSameTime = 1e-6;

std::string child(const std::string& dir, std::string_view name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p = dir;
  if (p != "/") p += '/';
  p.append(name.data(), name.size());
  return p;
}

// A watch that failed because the folder went away or cannot be read any
// more: the folder changed, nothing was lost.
bool gone(int err) { return err == ENOENT || err == ENOTDIR || err == EACCES || err == ELOOP; }

double seconds(const statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

// Runs body(begin, end) over consecutive slices of [0, n) on a few threads
// (the caller among them) when n is large; slices are handed out as threads
// come free, so a slow part of the range does not hold up the rest.
void split(size_t n, const std::function<void(size_t, size_t)>& body) {
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
  if (n < 4096) threads = 1;
  if (threads == 1) {
    body(0, n);
    return;
  }
  constexpr size_t kSlice = 128;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t b; (b = next.fetch_add(kSlice)) < n;) body(b, std::min(n, b + kSlice));
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

// The folder part and the last name of an absolute path; nothing for "/" or
// a path without a "/".
std::optional<std::pair<std::string_view, std::string_view>> lastPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) return std::nullopt;
  return std::pair{slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

uint64_t ChangeWatcher::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

void ChangeWatcher::holdReadersForTesting(bool hold) { holdReaders_ = hold; }

std::unique_ptr<ChangeWatcher> ChangeWatcher::start(const std::string& path, uint64_t since,
                                                    std::optional<std::string> strip, Baseline baseline, Watch watch) {
  std::unique_ptr<ChangeWatcher> w(new ChangeWatcher);
  w->strip_ = std::move(strip);
  w->lastEvent_ = since;
  w->skip_.insert(baseline.skip.begin(), baseline.skip.end());
  // Known files grouped by folder, so a folder's files are looked at with it.
  auto byDir = [](const KnownFile& a, const KnownFile& b) { return a.dir < b.dir; };
  if (!std::is_sorted(baseline.files.begin(), baseline.files.end(), byDir))
    std::stable_sort(baseline.files.begin(), baseline.files.end(), byDir);
  const size_t nd = baseline.dirs.size();
  w->filesFrom_.assign(nd + 1, baseline.files.size());
  for (size_t i = baseline.files.size(); i-- > 0;)
    if (baseline.files[i].dir < nd) w->filesFrom_[baseline.files[i].dir] = i;
  for (size_t d = nd; d-- > 0;) w->filesFrom_[d] = std::min(w->filesFrom_[d], w->filesFrom_[d + 1]);
  w->baseline_ = std::move(baseline);

  if (auto self = BulkDir::attributes(path.c_str(), true)) w->rootDevice_ = self->device;
  w->fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->fd_ < 0) return nullptr;
  w->wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w->wake_ < 0) return nullptr;
  {
    std::lock_guard g(w->readMutex_);
    if (!w->addWatch(path, true)) return nullptr;
    w->rootWd_ = w->pathWd_[path];
  }
  if (watch == Watch::now) {
    // Watches first, then the look at times: a change after a folder's watch
    // is an event, one before it shows in the folder's or a known file's times.
    if (!w->watchAll()) return nullptr;
    w->followNew(w->lookAtTimes(since));
    w->known_ = {};  // needed no more: no reader runs yet
    w->note({}, kHistoryDone);
    w->releaseBaseline();
    w->reader_ = std::thread([p = w.get()] { p->readerLoop(); });
  } else {
    // The look now; the watches after it, each followed by a second look at
    // its folder, so a change between the two is not lost.
    const uint64_t lookedAt = now();
    w->lookedAt_ = lookedAt;
    w->followNew(w->lookAtTimes(since));
    w->reader_ = std::thread([p = w.get(), lookedAt] {
      p->watchInBackground(lookedAt);
      p->readerLoop();
    });
  }
  return w;
}

ChangeWatcher::~ChangeWatcher() {
  if (reader_.joinable()) {
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    reader_.join();
  }
  if (fd_ >= 0) ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

bool ChangeWatcher::watchAll() {
  const auto& dirs = baseline_.dirs;
  std::vector<int> wds(dirs.size(), -1);
  std::atomic<bool> lost{false};
  split(dirs.size(), [&](size_t b, size_t e) {
    for (size_t i = b; i < e && !lost; ++i) {
      int wd = inotify_add_watch(fd_, dirs[i].c_str(), kFolderMask);
      if (wd >= 0)
        wds[i] = wd;
      else if (gone(errno))
        note(dirs[i], 0);
      else
        lost = true;  // out of watches or memory: this tree cannot be followed
    }
  });
  if (lost) return false;
  std::lock_guard g(readMutex_);
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (wds[i] < 0) continue;
    wdPath_[wds[i]] = dirs[i];
    pathWd_[dirs[i]] = wds[i];
  }
  return true;
}

ChangeWatcher::Parent::~Parent() {
  if (fd >= 0) ::close(fd);
}

// Whether folder `dir` of the baseline, or one of its known files, changed
// after `after` (seconds since 1970); a folder that cannot be examined did.
// With `parent`, names are looked up from their folder's descriptor, kept
// open for the siblings that follow (a record's siblings are stored
// together), instead of from the root every time; only for one quick pass,
// as a folder moved meanwhile keeps its descriptor.
bool ChangeWatcher::changedSince(size_t dir, double after, Parent* parent) const {
  const std::string& path = baseline_.dirs[dir];
  // The descriptor and the path relative to it: the same item as `path`.
  int at = AT_FDCWD;
  std::string_view name = path;
  if (auto parts = parent ? lastPart(path) : std::nullopt) {
    if (parent->path != parts->first) {
      if (parent->fd >= 0) ::close(parent->fd);
      parent->path.assign(parts->first);
      // O_PATH needs no read permission, only what a lookup through it needs.
      parent->fd = ::open(parent->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (parent->fd >= 0) {
      at = parent->fd;
      name = parts->second;
    }
  }
  struct statx sx;
  auto look = [&](const std::string& p, unsigned mask) {
    return ::statx(at, p.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) == 0;
  };
  std::string p(name);
  if (!look(p, STATX_MTIME | STATX_CTIME) || seconds(sx.stx_mtime) > after || seconds(sx.stx_ctime) > after)
    return true;
  for (size_t i = filesFrom_[dir]; i < filesFrom_[dir + 1]; ++i) {
    const KnownFile& f = baseline_.files[i];
    p.resize(name.size());
    if (p != "/") p += '/';
    p += f.name;
    if (!look(p, STATX_SIZE | STATX_CTIME) || int64_t(sx.stx_size) != f.size ||
        std::fabs(seconds(sx.stx_ctime) - f.changed) > kSameTime)
      return true;
  }
  return false;
}

std::vector<size_t> ChangeWatcher::lookAtTimes(uint64_t since) {
  const double after = double(since) / 1e9 - kSlack;
  std::mutex m;
  std::vector<size_t> changed;
  split(baseline_.dirs.size(), [&](size_t b, size_t e) {
    Parent parent;
    for (size_t i = b; i < e; ++i)
      if (changedSince(i, after, &parent)) {
        note(baseline_.dirs[i], 0);
        std::lock_guard g(m);
        changed.push_back(i);
      }
  });
  return changed;
}

void ChangeWatcher::followNew(const std::vector<size_t>& changed) {
  std::lock_guard g(readMutex_);
  for (size_t i : changed) followNew(baseline_.dirs[i]);
}

void ChangeWatcher::followNew(const std::string& dir) {
  if (known_.empty()) known_.insert(baseline_.dirs.begin(), baseline_.dirs.end());
  int fd = BulkDir::open(dir.c_str(), -1, true);
  if (fd < 0) return;
  std::vector<std::string> fresh;
  auto sink = [&](const BulkDir::Entry& e) {
    if (e.type != BulkDir::kDirectory || e.mountPoint) return;
    std::string sub = child(dir, e.name);
    if (!known_.count(sub) && !pathWd_.count(sub) && !skip_.count(sub)) fresh.push_back(std::move(sub));
  };
  BulkDir::list(fd, BulkDir::kMountFlag, BulkDir::device(fd), sink);
  BulkDir::close(fd);
  for (const std::string& sub : fresh) {
    note(sub, kMustScanSubDirs);
    addTree(sub);
  }
}

void ChangeWatcher::watchInBackground(uint64_t lookedAt) {
  const double after = double(lookedAt) / 1e9 - kSlack;
  while (holdReaders_ && !stopping_) ::usleep(10'000);
  const auto& dirs = baseline_.dirs;
  constexpr size_t kBatch = 256;
  for (size_t i = 0; i < dirs.size();) {
    // A mutex is not fair: without stepping aside, this loop could take it
    // back batch after batch while a take() waits for all of them. A take()
    // waits for one folder at most.
    while (takers_ > 0 && !stopping_) std::this_thread::yield();
    if (stopping_) return;
    std::lock_guard g(readMutex_);
    for (const size_t end = std::min(dirs.size(), i + kBatch); i < end && takers_ == 0; ++i) {
      if (pathWd_.count(dirs[i])) continue;  // the root, or followed already after an event
      if (!addWatch(dirs[i], false)) {
        note({}, kUserDropped);
        return;
      }
      if (changedSince(i, after)) {
        note(dirs[i], 0);
        followNew(dirs[i]);
      }
    }
  }
  {
    std::lock_guard g(readMutex_);
    known_ = {};  // needed only until every folder is watched
  }
  note({}, kHistoryDone);
}

bool ChangeWatcher::addWatch(const std::string& dir, bool mustSucceed) {
  int wd = inotify_add_watch(fd_, dir.c_str(), kFolderMask);
  if (wd < 0) {
    if (!mustSucceed && gone(errno)) return true;
    return false;
  }
  // A folder renamed over this path leaves the old watch to its IN_IGNORED.
  wdPath_[wd] = dir;
  pathWd_[dir] = wd;
  return true;
}

// A folder that appeared (created, moved in, or readable again): watch it,
// then list it, so a subfolder made meanwhile is either listed or an event.
void ChangeWatcher::addTree(const std::string& top) {
  if (skip_.count(top)) return;
  // Never into another file system: the walk does not enter mounts either.
  auto self = BulkDir::attributes(top.c_str());
  if (!self || self->type != BulkDir::kDirectory || self->device != rootDevice_) return;
  std::vector<std::string> stack{top};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    if (!addWatch(dir, false)) {
      note({}, kUserDropped);
      return;
    }
    int fd = BulkDir::open(dir.c_str(), -1, true);
    if (fd < 0) continue;
    auto sink = [&](const BulkDir::Entry& e) {
      if (e.type != BulkDir::kDirectory || e.mountPoint) return;
      std::string sub = child(dir, e.name);
      if (!skip_.count(sub)) stack.push_back(std::move(sub));
    };
    BulkDir::list(fd, BulkDir::kMountFlag, BulkDir::device(fd), sink);
    BulkDir::close(fd);
  }
}

// A folder that went away or moved: forget the watches at and below its old path.
void ChangeWatcher::dropTree(const std::string& top) {
  auto drop = [&](std::map<std::string, int>::iterator it) {
    inotify_rm_watch(fd_, it->second);  // fails harmlessly when the folder is already gone
    wdPath_.erase(it->second);
    return pathWd_.erase(it);
  };
  if (auto it = pathWd_.find(top); it != pathWd_.end()) drop(it);
  // Paths below `top` sort together, but after siblings such as "a b" or "a.x" of "a".
  const std::string below = top == "/" ? top : top + "/";
  for (auto it = pathWd_.lower_bound(below); it != pathWd_.end() && it->first.starts_with(below);) it = drop(it);
}

void ChangeWatcher::readerLoop() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, holdReaders_ ? 10 : -1);
    if (n < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (holdReaders_) {
      ::usleep(10'000);
      continue;
    }
    if (fds[0].revents) {
      std::lock_guard g(readMutex_);
      drainQueue();
    }
  }
}

bool ChangeWatcher::drainQueue() {
  alignas(inotify_event) char buf[64 * 1024];
  bool any = false;
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return any;  // EAGAIN: the queue is empty
    any = true;
    for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + off);
      std::string_view name = ev->len ? std::string_view(ev->name) : std::string_view();
      handle(ev->wd, ev->mask, name);
      off += ssize_t(sizeof(inotify_event)) + ev->len;
    }
  }
}

void ChangeWatcher::handle(int wd, uint32_t mask, std::string_view name) {
  if (mask & IN_Q_OVERFLOW) {
    note({}, kKernelDropped);
    return;
  }
  auto found = wdPath_.find(wd);
  if (found == wdPath_.end()) return;  // a watch already dropped
  const std::string dir = found->second;
  if (mask & IN_IGNORED) {
    auto p = pathWd_.find(dir);
    if (p != pathWd_.end() && p->second == wd) pathWd_.erase(p);
    wdPath_.erase(found);
    if (wd == rootWd_) note({}, kRootChanged);
    return;
  }
  if (mask & IN_UNMOUNT) {
    note({}, kRootChanged);
    return;
  }
  if (name.empty()) {
    // The root itself deleted or moved away: its paths mean nothing any more.
    if (wd == rootWd_ && (mask & (IN_DELETE_SELF | IN_MOVE_SELF))) note({}, kRootChanged);
    return;  // other folders' own events reach their parents by name too
  }
  note(dir, 0);
  if (!(mask & IN_ISDIR)) return;
  std::string sub = child(dir, name);
  if (mask & (IN_MOVED_FROM | IN_DELETE)) {
    dropTree(sub);
  } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
    // A folder may take the name of one that was there before: whatever is
    // known under that name is stale.
    note(sub, kMustScanSubDirs);
    addTree(sub);
  } else if (mask & IN_ATTRIB) {
    // Its permissions may have changed: read it again, and follow it if it became readable.
    note(sub, 0);
    if (!pathWd_.count(sub)) addTree(sub);
  }
}

void ChangeWatcher::note(std::string path, uint32_t flags) {
  std::lock_guard g(lock_);
  if (flags & kHistoryDone) {
    historyDone_ = true;
    return;
  }
  if (flags & (kUserDropped | kKernelDropped | kIdsWrapped | kRootChanged)) {
    rebuild_ = true;
    return;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (strip_ && path.size() > strip_->size() && path.starts_with(*strip_) && path[strip_->size()] == '/')
    path.erase(0, strip_->size());
  bool& deep = changes_[std::move(path)];
  deep = deep || (flags & kMustScanSubDirs);
}

ChangeWatcher::Changes ChangeWatcher::take() {
  const uint64_t at = now();
  {
    ++takers_;
    std::lock_guard g(readMutex_);
    --takers_;
    drainQueue();
  }
  std::lock_guard g(lock_);
  Changes out;
  out.changes.swap(changes_);
  out.rebuild = rebuild_;
  rebuild_ = false;
  // Until every folder is watched, one still unwatched may have changed since
  // the look at times without being reported yet: claim no later id than that look.
  lastEvent_ = std::max(lastEvent_, historyDone_ ? at : std::min(at, lookedAt_));
  return out;
}

uint64_t ChangeWatcher::lastEvent() const {
  std::lock_guard g(lock_);
  return lastEvent_;
}

bool ChangeWatcher::following() const {
  std::lock_guard g(lock_);
  return historyDone_;
}

void ChangeWatcher::report(const std::string& path) { note(path, 0); }

void ChangeWatcher::reportLost() { note({}, kUserDropped); }

void ChangeWatcher::releaseBaseline() {
  baseline_ = {};
  filesFrom_ = {};
}
