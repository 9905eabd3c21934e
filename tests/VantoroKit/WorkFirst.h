// Gives the order a loaded machine gives only sometimes, every time: work
// handed to the shared thread pool ends before the call that handed it over
// returns. A model that publishes what its work found must still do so only
// from the event loop, never inside the call that started the work.
//
// Only a test program that links WorkFirst.cpp has it: that file stands in
// for the pool's QThreadPool::start (and hands on to Qt's own).
#pragma once

namespace testenv {

// While one lives, QThreadPool::start called on this thread returns once
// every job of its pool has ended. REQUIRES: jobs that wait for this
// thread's event loop are not started meanwhile (they would never end).
class WorkFirst {
 public:
  WorkFirst();
  ~WorkFirst();
  WorkFirst(const WorkFirst&) = delete;
  WorkFirst& operator=(const WorkFirst&) = delete;
};

}  // namespace testenv
