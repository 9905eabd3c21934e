// The engines' job runner on its own: one run at a time or overlapping, the
// order every listener hears (a listener or another thread starting the next
// run), a wait refused on the run's own thread, a Job released on its own
// run's thread, a Job destroyed mid-run and a listener dropped from inside its
// own call. Runs are held by latches the test opens.
#include "VantoroKit/Core/Job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A generous bound on an event the test waits for: reached only when the
// runner is stuck, where the test fails instead of hanging.
constexpr auto kStuck = 60s;

// Holds runs until opened; a run also leaves when its Job asks it to stop.
struct Latch {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool open = false;
  int waiting = 0;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  // Whether it was opened, not stopped.
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex);
    ++waiting;
    cv.notify_all();
    return cv.wait(lock, stop, [&] { return open; });
  }
  bool waitForRuns(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kStuck, [&] { return waiting >= n; });
  }
};

// What one listener heard, in order: "s", "p<n>", "f<n>".
struct Heard {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return events;
  }
  Job<int>::Listener listener() {
    return {[this] { add("s"); }, [this](const int& n) { add("p" + std::to_string(n)); },
            [this](const int& n) { add("f" + std::to_string(n)); },
            [this](const int& n) { add("a" + std::to_string(n)); }};
  }
};

TEST(Job, ASecondStartWhileARunIsUnderWayIsRefusedOnlyWhenRunsAreOneAtATime) {
  struct Case {
    Job<int>::Mode mode;
    bool secondStarts;
  };
  for (const Case c : {Case{Job<int>::Mode::one, false}, Case{Job<int>::Mode::overlapping, true}}) {
    SCOPED_TRACE(c.secondStarts);
    Latch latch;
    Heard heard;
    Job<int> job(c.mode);
    auto listening = job.listen(heard.listener());
    ASSERT_TRUE(job.start([&](const Job<int>::Run& run) { return latch.wait(run.stop) ? 1 : -1; }));
    ASSERT_TRUE(latch.waitForRuns(1));
    EXPECT_TRUE(job.running());
    EXPECT_EQ(job.start([&](const Job<int>::Run& run) { return latch.wait(run.stop) ? 2 : -1; }), c.secondStarts);
    latch.release();
    job.wait();
    EXPECT_FALSE(job.running());
    const size_t runs = c.secondStarts ? 2 : 1;
    EXPECT_EQ(heard.get().size(), 2 * runs);
    EXPECT_EQ(heard.get().front(), "s");
    ASSERT_TRUE(job.last());
    EXPECT_GT(*job.last(), 0);
  }
}

// A listener starts the next run from its `finished`: the listener after it
// still hears that run's end before the next run's start, and so does the
// one that started it.
TEST(Job, AListenerThatStartsTheNextRunKeepsEveryListenerInOrder) {
  Job<int> job;
  Heard first, second;
  std::promise<bool> restarted;
  int starts = 0;
  auto a = job.listen({[&] { first.add("s"); },
                       {},
                       [&](const int& n) {
                         first.add("f" + std::to_string(n));
                         // Runs are over before their listeners hear it: the next may start.
                         if (++starts == 1)
                           restarted.set_value(job.start([](const Job<int>::Run& run) {
                             run.report(20);
                             return 2;
                           }));
                       },
                       {}});
  auto b = job.listen(second.listener());
  ASSERT_TRUE(job.start([](const Job<int>::Run& run) {
    run.report(10);
    return 1;
  }));
  auto started = restarted.get_future();
  ASSERT_EQ(started.wait_for(kStuck), std::future_status::ready);
  EXPECT_TRUE(started.get());
  job.wait();
  EXPECT_EQ(first.get(), (std::vector<std::string>{"s", "f1", "s", "f2"}));
  EXPECT_EQ(second.get(), (std::vector<std::string>{"s", "p10", "f1", "s", "p20", "f2"}));
  EXPECT_EQ(job.last(), 2);
}

// A tool changes what its last run found (a tick, a removal): readers of
// last() see the change and listeners hear it; a later run's end replaces it.
TEST(Job, AnAmendChangesTheLastResultAndIsHeard) {
  Job<int> job;
  Heard heard;
  auto listening = job.listen(heard.listener());
  job.amend([](int& n) { n += 100; });  // nothing has ended yet
  EXPECT_FALSE(job.last().has_value());

  ASSERT_TRUE(job.start([](const Job<int>::Run&) { return 1; }));
  job.wait();
  job.amend([](int& n) { n += 100; });
  EXPECT_EQ(job.last(), 101);

  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  ASSERT_TRUE(job.start([released](const Job<int>::Run&) {
    released.wait();
    return 2;
  }));
  job.amend([](int& n) { n += 5; });  // while a run is under way: the last one's
  EXPECT_EQ(job.last(), 106);
  go.set_value();
  job.wait();
  EXPECT_EQ(job.last(), 2);
  EXPECT_EQ(heard.get(), (std::vector<std::string>{"s", "f1", "a101", "s", "a106", "f2"}));
}

// Another thread starts each run as soon as the one before is over, as a
// page does from the main thread: every run's end is heard before the next
// run's start. Listeners come and go meanwhile, as models do, so the run's
// thread often waits for the listeners just when the start is made.
TEST(Job, ARunStartedFromAnotherThreadIsAnnouncedAfterTheEndBefore) {
  constexpr int kRuns = 1000;
  Job<int> job;
  Heard heard;
  auto listening = job.listen(heard.listener());
  std::atomic<bool> over{false};
  std::thread churn([&] {
    while (!over) auto passing = job.listen({});
  });
  std::thread starter([&] {
    for (int n = 1; n <= kRuns;) {
      if (job.running()) {
        std::this_thread::yield();
        continue;
      }
      ASSERT_TRUE(job.start([n](const Job<int>::Run&) { return n; }));
      ++n;
    }
  });
  starter.join();
  over = true;
  churn.join();
  job.wait();
  const std::vector<std::string> events = heard.get();
  ASSERT_EQ(events.size(), 2u * kRuns);
  int outOfOrder = 0;
  for (int n = 1; n <= kRuns; ++n) {
    if (events[2 * (n - 1)] != "s" || events[2 * (n - 1) + 1] != "f" + std::to_string(n)) ++outOfOrder;
  }
  EXPECT_EQ(outOfOrder, 0);
}

// A run's `done` or listener that waits for its own Job is refused at once
// instead of waiting for itself; a wait from elsewhere still waits.
TEST(Job, AWaitFromTheRunsOwnThreadIsRefused) {
  Job<int> job;
  std::promise<bool> fromListener, fromDone;
  auto listening = job.listen({{}, {}, [&](const int&) { fromListener.set_value(job.wait()); }, {}});
  ASSERT_TRUE(job.start([](const Job<int>::Run&) { return 1; }, [&](const int&) { fromDone.set_value(job.wait()); }));
  auto listener = fromListener.get_future();
  auto done = fromDone.get_future();
  ASSERT_EQ(listener.wait_for(kStuck), std::future_status::ready);
  ASSERT_EQ(done.wait_for(kStuck), std::future_status::ready);
  EXPECT_FALSE(listener.get());
  EXPECT_FALSE(done.get());
  EXPECT_TRUE(job.wait());
}

// The last reference goes on the run's own thread, from its `done` or from
// a listener: the Job goes without waiting for itself.
TEST(Job, AJobReleasedOnItsOwnRunsThreadDoesNotWaitForItself) {
  for (const bool fromListener : {false, true}) {
    SCOPED_TRACE(fromListener);
    // Owned by the run too: it outlives this test's frame.
    struct Shared {
      std::mutex mutex;
      std::shared_ptr<Job<int>> kept;  // guarded by mutex
      std::promise<void> gone;
      Latch latch;
      void release() {
        std::shared_ptr<Job<int>> last;
        {
          std::lock_guard lock(mutex);
          last = std::move(kept);
        }
        last.reset();  // the Job goes here, on the run's thread
        gone.set_value();
      }
    };
    auto shared = std::make_shared<Shared>();
    auto job = std::make_shared<Job<int>>();
    shared->kept = job;
    std::future<void> gone = shared->gone.get_future();
    Job<int>::Listening listening;
    if (fromListener) listening = job->listen({{}, {}, [shared](const int&) { shared->release(); }, {}});
    ASSERT_TRUE(job->start([shared](const Job<int>::Run& run) { return shared->latch.wait(run.stop) ? 1 : -1; },
                           [shared, fromListener](const int&) {
                             if (!fromListener) shared->release();
                           }));
    job.reset();
    shared->latch.release();
    EXPECT_EQ(gone.wait_for(kStuck), std::future_status::ready);
    listening.reset();
  }
}

// Destroyed mid-run from another thread: the run is asked to stop, and the
// destructor returns once it ended and was told.
TEST(Job, AJobDestroyedMidRunStopsTheRunAndWaitsForItsEnd) {
  Latch latch;
  Heard heard;
  bool doneCalled = false;
  Job<int>::Listening listening;  // outlives the Job
  {
    Job<int> job;
    listening = job.listen(heard.listener());
    ASSERT_TRUE(job.start([&](const Job<int>::Run& run) { return latch.wait(run.stop) ? 1 : -1; },
                          [&](const int&) { doneCalled = true; }));
    ASSERT_TRUE(latch.waitForRuns(1));
  }
  EXPECT_EQ(heard.get(), (std::vector<std::string>{"s", "f-1"}));
  EXPECT_TRUE(doneCalled);
}

// A listener that drops itself while it is being called is not called
// again, and the listeners after it still hear the event.
TEST(Job, AListenerDroppedFromInsideItsOwnCallIsNotCalledAgain) {
  Job<int> job;
  int selfCalls = 0;
  Heard other;
  Job<int>::Listening self;
  self = job.listen({{},
                     {},
                     [&](const int&) {
                       ++selfCalls;
                       self.reset();
                     },
                     {}});
  auto listening = job.listen(other.listener());
  for (int n = 1; n <= 2; ++n) {
    ASSERT_TRUE(job.start([n](const Job<int>::Run&) { return n; }));
    job.wait();
  }
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(other.get(), (std::vector<std::string>{"s", "f1", "s", "f2"}));
}

}  // namespace
