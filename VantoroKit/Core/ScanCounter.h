// Thread-safe progress record that a scan fills while it runs.
//
// One counter per scanning page model. Every operation takes the counter's own
// lock, so engine workers may add to it while the page reads snapshots.
// `ScanCounter::current()` is the counter bound to the calling thread (the
// stand-in for a task-local value): bind it with `ScanCounter::Binding` around
// an engine call; code that hands work to other threads passes it explicitly.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class ScanCounter {
 public:
  struct Snapshot {
    int64_t files = 0;          // entries seen so far (files and folders listed)
    int64_t bytes = 0;          // bytes counted so far
    int64_t done = 0;           // steps finished in the current phase
    int64_t steps = 0;          // steps the current phase has in all; 0 when unknown
    std::string phase{};        // what the scan is doing now; empty at the start
    int64_t expectedBytes = 0;  // bytes the current phase expects; 0 when unknown
    bool operator==(const Snapshot&) const = default;
  };

  void reset();
  // Starts a phase: `done` back to 0, `files` and `bytes` kept.
  void begin(std::string phase, int64_t steps = 0, int64_t expectedBytes = 0);
  void add(int64_t files, int64_t bytes);
  void step();
  Snapshot snapshot() const;

  // The counter bound to this thread, or nullptr.
  static ScanCounter* current();

  // Binds a counter as current for this thread for the binding's lifetime.
  class Binding {
   public:
    explicit Binding(ScanCounter* counter);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    ScanCounter* previous_;
  };

 private:
  mutable std::mutex lock_;
  Snapshot s_;  // guarded by lock_
};
