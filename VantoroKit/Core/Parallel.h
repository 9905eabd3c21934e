// Parallel workers: a bounded pool that drains a work list whose items may
// produce further items (one item is one directory, the items it produces
// its subdirectories), and the allocated size of a whole tree built on it.
//
// Every function may be called from any thread, also from inside a drain
// body. The threads that help are kept by the thread that hands out work and
// serve each of its calls in turn, and the calls its helpers make: a scan of
// many small parallel steps starts its threads once, not once a step (a
// thread's start and end cost as much as listing a few folders). They
// inherit that thread's priorities and stop when it ends.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class ScanCounter;

namespace Parallel {

// The most workers width() gives.
inline constexpr int64_t kMostWidth = 8;
// The number of workers: the active processors clamped to 2..kMostWidth; computed once.
int64_t width();

// Given to a drain body that takes it as its second argument: hands items to
// the other workers at once, before the body returns (a body that has more
// work of its own to do lets idle workers start on them meanwhile).
template <class T>
class Handoff {
 public:
  virtual void operator()(std::vector<T>& items) = 0;  // moves the items out
  // Whether a worker is idle or could still be started: when none is, items
  // handed off wait for a worker as they would if returned. Without a lock:
  // a hint, possibly a moment old.
  virtual bool wanted() const = 0;

 protected:
  ~Handoff() = default;
};

// Processes every item of `items` and every item that any call of `body`
// returns or hands off, each exactly once, on up to width() threads (the
// caller is one of them), and returns when all are done. The list is a stack:
// the most recently added item is taken first. Helpers join only while there
// is work waiting for them, one more for every kPerHelper the drain has run,
// and a kept thread is started only for every kPerThread (see Workers::lend):
// a small drain (a few folders) stays on the calling thread, where a thread's
// start and the wake-ups would cost more than the work. While the caller has
// waited for nothing but a processor, how long the drain has run is the
// caller's processor time: on a busy machine a small drain's wall time grows
// with every other program's, and threads started for it would wait as long.
// REQUIRES: `body` is callable as std::vector<T>(T) or as
// std::vector<T>(T, Handoff<T>&), safe to call from several threads at once,
// and does not throw.
template <class T, class Body>
void drain(std::vector<T> items, Body&& body);
inline constexpr std::chrono::microseconds kPerHelper{200};
inline constexpr std::chrono::microseconds kPerThread{1000};

// The sum of the allocated sizes (blocks * 512) of all regular files below
// `path`, following no symbolic link and not crossing into other mounted file
// systems; a hard-linked file counts once per link. Every entry listed adds 1
// to `counter`'s files and every file's allocated size to its bytes, merged
// once per directory. 0 when `path` is not a readable directory; unreadable
// folders below it add nothing and are not reported.
int64_t allocatedSize(const std::string& path, ScanCounter* counter);

// allocatedSize of each path, all trees walked by one pool of workers, so many
// small folders (a caches folder's children) keep every worker busy. The
// result has one size per path, in order.
std::vector<int64_t> allocatedSizes(const std::vector<std::string>& paths, ScanCounter* counter);

// Runs body(begin, end) over consecutive slices of [0, n) of `slice` items
// each, handed out as workers come free, on up to width() threads (the caller
// among them; it alone when there are fewer than two slices). Returns when all
// are done. REQUIRES: `body` is safe to call from several threads at once.
void forRanges(size_t n, size_t slice, const std::function<void(size_t, size_t)>& body);

// Workers kept for a run of forRanges calls, one after another from one
// thread, so that what a worker keeps per thread (decoding buffers, working
// planes) serves every call. Workers start when a call has the slices for
// them, up to `most` with the caller (clamped to 1..kMostWidth: a caller may
// ask for more workers than there are processors); a call wakes only as many
// as it has slices for beside the caller's own. They stop when the pool goes.
class Pool {
 public:
  explicit Pool(int64_t most = width()) : most_(size_t(std::clamp<int64_t>(most, 1, kMostWidth))) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();
  // As Parallel::forRanges, on the pool's workers.
  void forRanges(size_t n, size_t slice, const std::function<void(size_t, size_t)>& body);

 private:
  // A worker's seat: whether a run has asked it, and whether it sleeps on it.
  // No lock: workers woken together would queue on it, each a further wake.
  struct alignas(64) Seat {
    std::atomic<uint32_t> state{0};
    std::atomic<bool> asleep{false};  // asked while asleep, and nobody has woken it yet
  };
  static constexpr size_t kSeats = size_t(kMostWidth);  // most_ at most

  void work();
  void loop(Seat& seat);

  // Set before a run asks anyone.
  const std::function<void(size_t, size_t)>* body_ = nullptr;
  size_t n_ = 0, slice_ = 1, asked_ = 0;
  std::atomic<size_t> next_{0};
  // Workers asked or joined, not yet done, with a flag while the caller sleeps on it.
  alignas(64) std::atomic<uint32_t> busy_{0};
  std::array<Seat, kSeats> seats_;
  std::vector<std::thread> threads_;  // threads_[i] sits on seats_[i]
  const size_t most_;                 // workers with the caller
};

// ---- implementation of drain ----

namespace detail {

// The calling thread's processor time and how often it has waited for
// something other than a processor (the disk, a lock, a sleep); -1 when unknown.
struct ThreadClock {
  std::chrono::steady_clock::duration cpu{};
  long waits = 0;
};
ThreadClock threadClock();

// How long a drain has run for its helpers' sake, given its wall time and
// its caller's clock when it began and now: the caller's processor time
// while it has waited for nothing but a processor, else the wall time.
inline std::chrono::steady_clock::duration worked(std::chrono::steady_clock::duration wall, const ThreadClock& begun,
                                                  const ThreadClock& now) {
  if (begun.waits < 0 || now.waits < 0 || now.waits != begun.waits) return wall;
  return std::min(wall, now.cpu - begun.cpu);
}

// Work that kept workers can help with.
class Task {
 public:
  // Takes part in the work until nothing is left for a helper. Must not throw.
  virtual void help() = 0;

 protected:
  ~Task() = default;

 private:
  friend class Workers;
  int inside_ = 0;  // guarded by the Workers' mutex: helpers in help()
};

// The threads kept for one thread that hands out work, at most width() - 1.
// A worker waits for a task, helps with it, and waits again.
class Workers {
 public:
  // The set the calling thread works for, else its own (made on first use;
  // its workers stop when the thread ends).
  static Workers& current();
  // Asks for one more helper of `task`, which has run for `ran`: an idle
  // worker, or a new one while fewer than width() - 1 are kept and `ran` is
  // at least kPerThread for each kept thread and the new one (starting one
  // costs more than waking one). False when none can be had now.
  bool lend(Task& task, std::chrono::steady_clock::duration ran = std::chrono::hours(1));
  // Whether lend would find a worker now for a task that has run for `ran`.
  // Without a lock: a hint.
  bool available(std::chrono::steady_clock::duration ran) const {
    const int64_t threads = threadsHint_.load(std::memory_order_relaxed);
    return idleHint_.load(std::memory_order_relaxed) > 0 ||
           (threads < width() - 1 && ran >= kPerThread * (threads + 1));
  }
  // Takes back what was asked for `task` that no worker started, and waits
  // for the helpers still in its help(): no worker touches it afterwards.
  void release(Task& task);

  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

 private:
  void loop();
  void count();  // REQUIRES: m_ held

  std::mutex m_;
  std::condition_variable wake_, left_;
  std::vector<Task*> asked_;             // guarded by m_: one entry per helper asked for, oldest first
  size_t idle_ = 0;                      // guarded by m_
  bool stop_ = false;                    // guarded by m_
  std::vector<std::thread> threads_;     // guarded by m_
  std::atomic<int64_t> idleHint_{0};     // idle workers not yet asked for
  std::atomic<int64_t> threadsHint_{0};  // threads_.size()
};

template <class T, class Body>
class Drain final : public Handoff<T>, public Task {
 public:
  Drain(std::vector<T> items, Body& body, ThreadClock (*clock)())
      : body_(body),
        extra_(int(width()) - 1),
        list_(std::move(items)),
        workers_(Workers::current()),
        clock_(clock),
        clockBegun_(clock()) {}

  void run() {
    work();
    workers_.release(*this);
  }

  void help() override { work(); }

  void operator()(std::vector<T>& items) override {
    if (items.empty()) return;
    const size_t n = items.size();
    std::unique_lock lk(m_);
    for (auto& x : items) list_.push_back(std::move(x));
    items.clear();
    // Called from a body, so this worker is active: the drain cannot end
    // before a helper asked for here is released or recorded as inside.
    if (waiting_ > 0) {
      if (n == 1)
        cv_.notify_one();
      else
        cv_.notify_all();
    } else if (spawned_ < extra_) {
      // Handed off: the body has more work of its own, so a thread may start now.
      setSpawned(spawned_ + 1);
      lk.unlock();
      spawn(std::chrono::hours(1));
    }
  }

  bool wanted() const override {
    return waitingHint_.load(std::memory_order_relaxed) > 0 ||
           (spawnedHint_.load(std::memory_order_relaxed) < extra_ && due() &&
            workers_.available(worked(std::chrono::steady_clock::now() - begun_)));
  }

 private:
  void spawn(std::chrono::steady_clock::duration ran) {
    if (workers_.lend(*this, ran)) return;
    // None to be had now (busy with other calls, or no thread to start): the
    // workers already here finish the list, and a later item may ask again.
    std::lock_guard lk(m_);
    setSpawned(spawned_ - 1);
  }

  // The worker loop; it starts further workers while items wait with nobody to take them.
  void work() {
    std::unique_lock lk(m_);
    for (;;) {
      while (list_.empty() && active_ > 0) {
        setWaiting(waiting_ + 1);
        cv_.wait(lk);
        setWaiting(waiting_ - 1);
      }
      if (list_.empty()) break;
      T item = std::move(list_.back());
      list_.pop_back();
      ++active_;
      // Asked for while this worker is active, so the drain cannot end
      // before the helper is either released or recorded as inside.
      const bool more = !list_.empty() && waiting_ == 0 && spawned_ < extra_ && due();
      if (more) setSpawned(spawned_ + 1);
      lk.unlock();
      if (more) spawn(worked(std::chrono::steady_clock::now() - begun_));
      std::vector<T> found;
      if constexpr (std::is_invocable_v<Body&, T&&, Handoff<T>&>)
        found = body_(std::move(item), *this);
      else
        found = body_(std::move(item));
      lk.lock();
      for (auto& x : found) list_.push_back(std::move(x));
      --active_;
      if (waiting_ > 0 && (!found.empty() || (list_.empty() && active_ == 0))) cv_.notify_all();
    }
    // Wake the others: the list is empty and nothing is being processed.
    cv_.notify_all();
  }

  // Whether the drain has run long enough for one more helper. Reads
  // spawned_ without the lock where it serves as a hint.
  bool due() const {
    const auto need = kPerHelper * (spawnedHint_.load(std::memory_order_relaxed) + 1);
    const auto wall = std::chrono::steady_clock::now() - begun_;
    // The wall time first: it is never less than the caller's processor time, and costs no system call.
    return wall >= need && worked(wall) >= need;
  }

  // How long the drain has run, given its wall time: on the caller, its
  // processor time while it has waited for nothing else; a drain that waits
  // for the disk is worth helping for its wall time.
  std::chrono::steady_clock::duration worked(std::chrono::steady_clock::duration wall) const {
    if (std::this_thread::get_id() != owner_) return wall;
    return detail::worked(wall, clockBegun_, clock_());
  }

  // REQUIRES: m_ held.
  void setWaiting(int n) {
    waiting_ = n;
    waitingHint_.store(n, std::memory_order_relaxed);
  }
  void setSpawned(int n) {
    spawned_ = n;
    spawnedHint_.store(n, std::memory_order_relaxed);
  }

  Body& body_;
  const int extra_;  // workers besides the caller
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<T> list_;                               // guarded by m_
  int active_ = 0;                                    // guarded by m_: items being processed
  int waiting_ = 0;                                   // guarded by m_: workers waiting for work
  int spawned_ = 0;                                   // guarded by m_: helpers asked for besides the caller
  std::atomic<int> waitingHint_{0}, spawnedHint_{0};  // copies of the two, read without m_
  Workers& workers_;
  const std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
  const std::thread::id owner_ = std::this_thread::get_id();
  ThreadClock (*const clock_)();  // the caller's clock
  const ThreadClock clockBegun_;
};

// drain, with the caller's clock read from `clock`.
template <class T, class Body>
void drain(std::vector<T> items, Body& body, ThreadClock (*clock)()) {
  Drain<T, Body> d(std::move(items), body, clock);
  d.run();
}

}  // namespace detail

template <class T, class Body>
void drain(std::vector<T> items, Body&& body) {
  detail::drain(std::move(items), body, &detail::threadClock);
}

}  // namespace Parallel
