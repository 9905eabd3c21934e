#include "VantoroKit/Core/Parallel.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "Platform/Files/BulkDir.h"
#include "VantoroKit/Core/FolderWalk.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace Parallel {

int64_t width() {
  static const int64_t w = [] {
    // The processors this process may run on, not all that are online: a scan
    // pinned to two of eight would otherwise start eight workers on two.
    cpu_set_t set;
    int64_t n = sched_getaffinity(0, sizeof set, &set) == 0 ? int64_t(CPU_COUNT(&set))
                                                            : int64_t(std::thread::hardware_concurrency());
    return std::clamp<int64_t>(n, 2, kMostWidth);
  }();
  return w;
}

namespace detail {

ThreadClock threadClock() {
  rusage u{};
  if (getrusage(RUSAGE_THREAD, &u) != 0) return {{}, -1};  // unknown: the wall time serves
  using std::chrono::microseconds, std::chrono::seconds;
  const auto cpu =
      seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  return {cpu, u.ru_nvcsw};
}

namespace {

// The set a worker thread serves; null on other threads.
thread_local Workers* tServing = nullptr;
thread_local std::unique_ptr<Workers> tOwn;

}  // namespace

Workers& Workers::current() {
  if (tServing) return *tServing;
  if (!tOwn) tOwn = std::make_unique<Workers>();
  return *tOwn;
}

void Workers::count() {
  idleHint_.store(int64_t(idle_) - int64_t(asked_.size()), std::memory_order_relaxed);
  threadsHint_.store(int64_t(threads_.size()), std::memory_order_relaxed);
}

bool Workers::lend(Task& task, std::chrono::steady_clock::duration ran) {
  std::lock_guard g(m_);
  if (stop_) return false;
  if (idle_ > asked_.size()) {
    asked_.push_back(&task);
    count();
    wake_.notify_one();
    return true;
  }
  if (int64_t(threads_.size()) >= width() - 1 || ran < kPerThread * int64_t(threads_.size() + 1)) return false;
  asked_.push_back(&task);
  try {
    threads_.emplace_back([this] { loop(); });
  } catch (const std::system_error&) {
    asked_.pop_back();
    return false;
  }
  count();
  return true;
}

void Workers::release(Task& task) {
  std::unique_lock lk(m_);
  std::erase(asked_, &task);
  count();
  left_.wait(lk, [&] { return task.inside_ == 0; });
}

void Workers::loop() {
  tServing = this;
  std::unique_lock lk(m_);
  for (;;) {
    if (!asked_.empty()) {
      Task* task = asked_.front();
      asked_.erase(asked_.begin());
      ++task->inside_;
      count();
      lk.unlock();
      task->help();
      lk.lock();
      // The task may go as soon as the lock is let go: not touched after.
      if (--task->inside_ == 0) left_.notify_all();
      continue;
    }
    if (stop_) return;
    ++idle_;
    count();
    wake_.wait(lk);
    --idle_;
    count();
  }
}

Workers::~Workers() {
  {
    std::lock_guard g(m_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

namespace {

// Slices of [0, n) handed out to whoever comes, the caller first.
class Ranges final : public Task {
 public:
  Ranges(size_t n, size_t slice, const std::function<void(size_t, size_t)>& body) : n_(n), slice_(slice), body_(body) {}
  void help() override {
    for (size_t b; (b = next_.fetch_add(slice_)) < n_;) body_(b, std::min(n_, b + slice_));
  }

 private:
  const size_t n_, slice_;
  const std::function<void(size_t, size_t)>& body_;
  std::atomic<size_t> next_{0};
};

}  // namespace
}  // namespace detail

void forRanges(size_t n, size_t slice, const std::function<void(size_t, size_t)>& body) {
  slice = std::max<size_t>(slice, 1);
  const size_t slices = (n + slice - 1) / slice;
  if (slices < 2) {
    if (n > 0) body(0, n);
    return;
  }
  detail::Ranges ranges(n, slice, body);
  detail::Workers& workers = detail::Workers::current();
  const size_t helpers = std::min<size_t>(size_t(width()), slices) - 1;
  for (size_t t = 0; t < helpers && workers.lend(ranges); ++t) {
  }
  ranges.help();
  workers.release(ranges);
}

namespace {

// A seat's states: a worker sleeps on its seat's word while it reads
// kSleeping; a run asks by kAsked and takes back a seat not yet kJoined.
constexpr uint32_t kIdle = 0, kSleeping = 1, kAsked = 2, kJoined = 3, kStop = 4;
constexpr uint32_t kCallerWaits = 1u << 31;  // in busy_

// Returns at once when the word no longer holds `value`; callers look again
// after every return.
void sleepOn(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wake(std::atomic<uint32_t>& word) { syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace

Pool::~Pool() {
  for (size_t i = 0; i < threads_.size(); ++i)
    if (seats_[i].state.exchange(kStop) == kSleeping) wake(seats_[i].state);
  for (auto& t : threads_) t.join();
}

void Pool::work() {
  for (size_t b; (b = next_.fetch_add(slice_)) < n_;) (*body_)(b, std::min(n_, b + slice_));
}

// A worker sleeps until a run asks for it; one that is not asked stays asleep.
void Pool::loop(Seat& seat) {
  for (;;) {
    uint32_t s = seat.state.load(std::memory_order_acquire);
    if (s == kStop) return;
    if (s == kIdle) {
      seat.state.compare_exchange_strong(s, kSleeping);
      continue;
    }
    if (s == kSleeping) {
      sleepOn(seat.state, kSleeping);
      continue;
    }
    // Asked, unless the run's caller takes it back first.
    if (!seat.state.compare_exchange_strong(s, kJoined)) continue;
    const size_t i = size_t(&seat - seats_.data());
    if (i + 1 < asked_ && next_.load(std::memory_order_relaxed) < n_ && seats_[i + 1].asleep.exchange(false))
      wake(seats_[i + 1].state);
    work();
    seat.state.store(kIdle);
    const uint32_t was = busy_.fetch_sub(1);
    if ((was & ~kCallerWaits) == 1 && (was & kCallerWaits)) wake(busy_);
  }
}

void Pool::forRanges(size_t n, size_t slice, const std::function<void(size_t, size_t)>& body) {
  slice = std::max<size_t>(slice, 1);
  const size_t slices = (n + slice - 1) / slice;
  if (slices < 2) {
    if (n > 0) body(0, n);
    return;
  }
  const size_t want = std::min(most_, slices) - 1;
  while (threads_.size() < want) {
    Seat& seat = seats_[threads_.size()];
    try {
      threads_.emplace_back([this, &seat] { loop(seat); });
    } catch (const std::system_error&) {
      break;  // the threads there are do the rest
    }
  }
  body_ = &body, n_ = n, slice_ = slice;
  next_ = 0;
  const size_t asked = std::min(want, threads_.size());
  busy_.store(uint32_t(asked));
  // Each wake is a system call and a worker scheduled: the caller wakes the
  // first worker asked, and each worker woken the next while slices are
  // left, so a run wakes none for nothing; one still awake needs no wake.
  // Last seat first: a worker that joins at once finds the next one's mark.
  asked_ = asked;
  for (size_t i = asked; i-- > 0;) seats_[i].asleep.store(seats_[i].state.exchange(kAsked) == kSleeping);
  if (asked > 0 && seats_[0].asleep.exchange(false)) wake(seats_[0].state);
  work();
  // Workers not yet awake when the slices ran out are not waited for; one
  // nobody woke sleeps on.
  uint32_t back = 0;
  for (size_t i = 0; i < asked; ++i) {
    uint32_t s = kAsked;
    back += seats_[i].state.compare_exchange_strong(s, seats_[i].asleep.exchange(false) ? kSleeping : kIdle);
  }
  busy_.fetch_sub(back);
  for (;;) {
    uint32_t b = busy_.load();
    if ((b & ~kCallerWaits) == 0) break;
    if ((b & kCallerWaits) == 0 && !busy_.compare_exchange_weak(b, b | kCallerWaits)) continue;
    sleepOn(busy_, b | kCallerWaits);
  }
  busy_.store(0);
  body_ = nullptr;
}

int64_t allocatedSize(const std::string& path, ScanCounter* counter) { return allocatedSizes({path}, counter)[0]; }

namespace {

// Each folder carries its device, read when its parent listed it, so no
// folder needs a status call of its own to tell mounts below it apart.
struct SizeWalk {
  struct Folder {
    std::string path;
    size_t owner = 0;     // index of the path whose tree this is
    uint64_t device = 0;  // 0 for a path itself: read when it is opened
    int64_t entries = 0;  // listed entries that are not files
  };
  struct Acc {
    int64_t files = 0, bytes = 0;
  };
  const unsigned fileNeed = BulkDir::kFileSizes;
  const unsigned dirNeed = BulkDir::kMountFlag;
  ScanCounter* counter = nullptr;
  std::mutex m;
  std::vector<int64_t> sizes;  // guarded by m

  std::optional<int> open(Folder& f, uint64_t& device) {
    int fd = BulkDir::open(f.path.c_str());
    if (fd >= 0 && f.device == 0) f.device = BulkDir::device(fd);
    device = f.device;
    return fd;
  }
  std::vector<Folder> listed(Folder& f, bool, std::vector<DirEntry>& subs, int64_t others) {
    f.entries = int64_t(subs.size()) + others;
    std::vector<Folder> next;
    for (const DirEntry& e : subs) {
      if (e.mountPoint) continue;
      Folder sub{std::string(), f.owner, e.device, 0};
      sub.path.reserve(f.path.size() + 1 + e.name.size());
      sub.path.append(f.path).append(1, '/').append(e.name);
      next.push_back(std::move(sub));
    }
    return next;
  }
  void file(Acc& a, const BulkDir::Entry& e) {
    ++a.files;
    if (e.type == BulkDir::kRegular) a.bytes += e.allocated;
  }
  void done(Folder& f, bool ok, std::vector<Acc>& slices) {
    if (!ok) return;  // unreadable folders add nothing
    int64_t entries = f.entries, bytes = 0;
    for (const Acc& a : slices) {
      entries += a.files;
      bytes += a.bytes;
    }
    if (counter) counter->add(entries, bytes);
    std::lock_guard g(m);
    sizes[f.owner] += bytes;
  }
};

}  // namespace

std::vector<int64_t> allocatedSizes(const std::vector<std::string>& paths, ScanCounter* counter) {
  SizeWalk walk;
  walk.counter = counter;
  walk.sizes.assign(paths.size(), 0);
  std::vector<SizeWalk::Folder> roots;
  roots.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) roots.push_back({paths[i], i, 0, 0});
  FolderWalk::run(std::move(roots), walk);
  return std::move(walk.sizes);
}

}  // namespace Parallel
