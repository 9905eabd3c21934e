#include "Platform/Services/Background.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace Background {
namespace {

struct State {
  std::mutex m;
  std::condition_variable cv;
  int running = 0;  // guarded by m
};

State& state() {
  // Never destroyed: jobs may still finish while static objects are torn down.
  static State* s = [] {
    auto* st = new State;
    std::atexit(waitIdle);
    return st;
  }();
  return *s;
}

}  // namespace

void beginWork() {
  State& s = state();
  std::lock_guard g(s.m);
  ++s.running;
}

void endWork() {
  State& s = state();
  std::lock_guard g(s.m);
  if (--s.running == 0) s.cv.notify_all();
}

void run(std::function<void()> job) {
  beginWork();
  std::thread([job = std::move(job)] {
    // A lower priority for this thread only; failure leaves it as it is.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    job();
    endWork();
  }).detach();
}

void lowestPriority() {
  sched_param none{};
  (void)sched_setscheduler(0, SCHED_IDLE, &none);  // 0: this thread only
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  constexpr int kWhoThread = 1, kClassIdle = 3, kClassShift = 13;  // IOPRIO_WHO_PROCESS, IOPRIO_CLASS_IDLE
  (void)syscall(SYS_ioprio_set, kWhoThread, 0, kClassIdle << kClassShift);
}

void waitIdle() {
  State& s = state();
  std::unique_lock lk(s.m);
  s.cv.wait(lk, [&] { return s.running == 0; });
}

}  // namespace Background
