// A model's view of an engine's Job: a busy flag that follows the runs even
// when a start on the model's thread overtakes the end of the run before,
// overlapping runs that each end, and a Mailbox that goes before its owner
// or with it.
#include "VantoroKit/Components/JobEvents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

// Runs that end when the test says; every run returns the number it was given.
struct Gate {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  Job<int>::Work work(int n) {
    return [this, n](const Job<int>::Run& run) {
      std::unique_lock lock(mutex);
      return cv.wait(lock, run.stop, [&] { return open; }) ? n : -1;
    };
  }
};

// A page's model: a busy flag and the results it published.
struct Page {
  QObject owner;
  bool busy = false;
  std::vector<int> results;
  std::unique_ptr<Mailbox> mailbox = std::make_unique<Mailbox>(&owner);
  Job<int>::Listening listening;
  explicit Page(Job<int>& job) {
    testenv::app();
    listening = mailbox->listen<int>(
        job, [this] { busy = true; }, {},
        [this](const int& n) {
          busy = false;
          results.push_back(n);
        });
  }
};

// Run 1 ends and its `finished` waits in the queue; run 2 starts on the
// model's thread before the queue turns: the flag holds while run 2 goes.
TEST(JobEvents, AnEndOlderThanTheLatestStartIsDropped) {
  Job<int> job;
  Page page(job);
  ASSERT_TRUE(job.start([](const Job<int>::Run&) { return 1; }));
  EXPECT_TRUE(page.busy);
  job.wait();  // run 1's end is queued, not yet heard

  Gate gate;
  ASSERT_TRUE(job.start(gate.work(2)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(page.busy);
  EXPECT_TRUE(page.results.empty());

  gate.release();
  ASSERT_TRUE(testenv::waitUntil([&] { return !page.results.empty(); }));
  EXPECT_FALSE(page.busy);
  EXPECT_EQ(page.results, std::vector<int>{2});
}

// The model's thread starts each run as soon as running() turns false, as a
// page's button does: the end of the run before never clears the flag of
// the run under way. The window is narrow, so many runs are made.
TEST(JobEvents, AStartAsSoonAsTheRunBeforeIsOverKeepsTheFlag) {
  constexpr int kRuns = 2000;
  Job<int> job;
  Page page(job);
  int clearedMidRun = 0;
  for (int n = 1; n <= kRuns; ++n) {
    while (job.running()) std::this_thread::yield();
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE(job.start([gate, n](const Job<int>::Run& run) { return gate->work(n)(run); }));
    QCoreApplication::processEvents();  // the end of run n - 1 arrives now
    if (!page.busy) ++clearedMidRun;
    gate->release();
  }
  job.wait();
  ASSERT_TRUE(testenv::waitUntil([&] { return !page.results.empty() && page.results.back() == kRuns; }));
  EXPECT_EQ(clearedMidRun, 0);
  EXPECT_FALSE(page.busy);
}

// Overlapping runs each end: every one is heard, in the order they ended.
TEST(JobEvents, OverlappingRunsAreEachHeard) {
  Job<int> job(Job<int>::Mode::overlapping);
  Page page(job);
  Gate first, second;
  ASSERT_TRUE(job.start(first.work(1)));
  ASSERT_TRUE(job.start(second.work(2)));
  second.release();
  ASSERT_TRUE(testenv::waitUntil([&] { return page.results.size() == 1; }));
  first.release();
  ASSERT_TRUE(testenv::waitUntil([&] { return page.results.size() == 2; }));
  EXPECT_EQ(page.results, (std::vector<int>{2, 1}));
}

// A start from another thread reaches the model queued, before the end.
TEST(JobEvents, AStartFromAnotherThreadIsQueuedInOrder) {
  Job<int> job;
  Page page(job);
  std::thread([&] { ASSERT_TRUE(job.start([](const Job<int>::Run&) { return 7; })); }).join();
  EXPECT_FALSE(page.busy);
  job.wait();
  ASSERT_TRUE(testenv::waitUntil([&] { return !page.results.empty(); }));
  EXPECT_FALSE(page.busy);
  EXPECT_EQ(page.results, std::vector<int>{7});
}

// The Mailbox goes while its owner stays: nothing reaches the owner any
// more, neither what was queued before nor what comes after, nor a
// callback made with later().
TEST(JobEvents, NothingArrivesOnceTheMailboxIsGone) {
  Job<int> job;
  Page page(job);
  ASSERT_TRUE(job.start([](const Job<int>::Run&) { return 1; }));
  job.wait();  // queued
  int late = 0;
  std::function<void(const int&)> callback = page.mailbox->later<int>([&](const int& n) { late += n; });
  callback(1);  // queued too
  Gate gate;
  ASSERT_TRUE(job.start(gate.work(2)));
  page.busy = false;
  page.mailbox.reset();
  gate.release();
  job.wait();
  callback(1);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(page.busy);
  EXPECT_TRUE(page.results.empty());
  EXPECT_EQ(late, 0);
}

// The owner goes with its Mailbox (a model deleted) while a run goes on,
// its listening kept elsewhere: the run's end reaches nobody.
TEST(JobEvents, ARunOutlivingTheModelReachesNobody) {
  Job<int> job;
  Gate gate;
  auto page = std::make_unique<Page>(job);
  ASSERT_TRUE(job.start(gate.work(1)));
  Job<int>::Listening kept = std::move(page->listening);
  std::function<void(const int&)> callback = page->mailbox->later<int>([](const int&) { FAIL(); });
  page.reset();
  gate.release();
  job.wait();
  callback(1);
  QCoreApplication::processEvents();
  ASSERT_TRUE(job.last());
  EXPECT_EQ(*job.last(), 1);
}

}  // namespace
