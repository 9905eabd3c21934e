#include "VantoroKit/Core/Parallel.h"

#include <sched.h>
#include <sys/resource.h>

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
    return std::clamp<int64_t>(n, 2, 8);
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

Pool::~Pool() {
  {
    std::lock_guard g(m_);
    stop_ = true;
  }
  start_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::work() {
  for (size_t b; (b = next_.fetch_add(slice_)) < n_;) (*body_)(b, std::min(n_, b + slice_));
}

// A worker sleeps until a run asks for it; one that is not asked stays asleep.
void Pool::loop() {
  std::unique_lock lk(m_);
  for (;;) {
    start_.wait(lk, [&] { return stop_ || asked_ > 0; });
    if (stop_) return;
    --asked_;
    lk.unlock();
    work();
    lk.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void Pool::forRanges(size_t n, size_t slice, const std::function<void(size_t, size_t)>& body) {
  slice = std::max<size_t>(slice, 1);
  const size_t slices = (n + slice - 1) / slice;
  if (slices < 2) {
    if (n > 0) body(0, n);
    return;
  }
  size_t asked = 0;
  {
    std::lock_guard g(m_);
    const size_t want = std::min(most_, slices) - 1;
    while (threads_.size() < want) {
      try {
        threads_.emplace_back([this] { loop(); });
      } catch (const std::system_error&) {
        break;  // the threads there are do the rest
      }
    }
    body_ = &body, n_ = n, slice_ = slice;
    next_ = 0;
    asked = std::min(want, threads_.size());
    asked_ = busy_ = asked;
  }
  // Each wake is a system call and a worker scheduled: a run of two slices wakes one.
  for (size_t i = 0; i < asked; ++i) start_.notify_one();
  work();
  std::unique_lock lk(m_);
  // Workers not yet awake when the slices ran out are not waited for.
  busy_ -= asked_;
  asked_ = 0;
  done_.wait(lk, [&] { return busy_ == 0; });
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
