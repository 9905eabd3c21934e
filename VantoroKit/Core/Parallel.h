// Parallel workers: a bounded pool that drains a work list whose items may
// produce further items (one item is one directory, the items it produces
// its subdirectories), and the allocated size of a whole tree built on it.
//
// Stateless; every function may be called from any thread, also from inside
// a drain body (each call has its own workers).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

class ScanCounter;

namespace Parallel {

// The number of workers: the active processors clamped to 2..8; computed once.
int64_t width();

// Processes every item of `items` and every item that any call of `body`
// returns, each exactly once, on up to width() threads (the caller is one of
// them), and returns when all are done. The list is a stack: the most recently
// added item is taken first. Workers start only while there is work waiting
// for them, so a small drain stays on the calling thread.
// REQUIRES: `body` is callable as std::vector<T>(T), safe to call from several
// threads at once, and does not throw.
template <class T, class Body>
void drain(std::vector<T> items, Body&& body);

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

// ---- implementation of drain ----

template <class T, class Body>
void drain(std::vector<T> items, Body&& body) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<T> list;  // guarded by m
    int active = 0;       // guarded by m: items being processed
    int waiting = 0;      // guarded by m: workers waiting for work
    int spawned = 0;      // guarded by m: workers started besides the caller
    std::mutex threadsMutex;
    std::vector<std::thread> threads;  // guarded by threadsMutex
  } s;
  s.list = std::move(items);
  const int extra = int(width()) - 1;

  // The worker loop; it starts further workers while items wait with nobody to take them.
  auto worker = [&s, &body, extra](auto& self) -> void {
    std::unique_lock lk(s.m);
    for (;;) {
      while (s.list.empty() && s.active > 0) {
        ++s.waiting;
        s.cv.wait(lk);
        --s.waiting;
      }
      if (s.list.empty()) break;
      T item = std::move(s.list.back());
      s.list.pop_back();
      ++s.active;
      // Started while this worker is active, so the drain cannot end before
      // the new thread is recorded for joining.
      const bool spawn = !s.list.empty() && s.waiting == 0 && s.spawned < extra;
      if (spawn) ++s.spawned;
      lk.unlock();
      if (spawn) {
        std::lock_guard tg(s.threadsMutex);
        try {
          s.threads.emplace_back([&self] { self(self); });
        } catch (const std::system_error&) {
          // No thread to be had: the workers already running finish the list.
        }
      }
      std::vector<T> more = body(std::move(item));
      lk.lock();
      for (auto& x : more) s.list.push_back(std::move(x));
      --s.active;
      if (s.waiting > 0 && (!more.empty() || (s.list.empty() && s.active == 0))) s.cv.notify_all();
    }
    // Wake the others: the list is empty and nothing is being processed.
    s.cv.notify_all();
  };
  worker(worker);
  std::lock_guard tg(s.threadsMutex);
  for (auto& t : s.threads) t.join();
}

}  // namespace Parallel
