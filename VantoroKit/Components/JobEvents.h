// A model's view of an engine's Job: the Job's events delivered on the
// model's own thread, and nothing delivered once the model is gone.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "VantoroKit/Core/Job.h"

// Calls queued to one QObject from any thread, dropped once the Mailbox
// goes, those queued before included. A model holds one as a member:
// members go before the QObject does.
class Mailbox {
 public:
  explicit Mailbox(QObject* owner) : state_(std::make_shared<State>()) { state_->owner = owner; }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  ~Mailbox() {
    std::lock_guard lock(state_->mutex);
    state_->owner = nullptr;
  }

  QObject* owner() const { return state_->owner; }

  // Runs `f` on the owner's thread through its event loop.
  void post(std::function<void()> f) const { post(state_, std::move(f)); }

  // Runs `f` at once when called on the owner's thread, else as post() does.
  void deliver(std::function<void()> f) const {
    if (onOwnersThread(*state_))
      f();
    else
      post(state_, std::move(f));
  }

  // The same as a callback of one argument that may outlive the Mailbox.
  template <class Arg>
  std::function<void(const Arg&)> later(std::type_identity_t<std::function<void(const Arg&)>> f) const {
    if (!f) return {};
    return [state = state_, f](const Arg& arg) { post(state, [f, arg] { f(arg); }); };
  }

  // Listens to `job`: `started` at once when the run starts on the owner's
  // thread (so a flag set there holds when start() returns), else queued;
  // `progressed` and `finished` queued. The owner hears a run's events in
  // the Job's order; with runs one at a time, an event of a run older than
  // the latest `started` it heard is dropped (a start on the owner's thread
  // overtakes the end of the run before, still queued). `amended` (the last
  // result changed by its tool) is queued too.
  template <class Result>
  typename Job<Result>::Listening listen(Job<Result>& job, std::function<void()> started,
                                         std::function<void(const Result&)> progressed,
                                         std::function<void(const Result&)> finished,
                                         std::function<void(const Result&)> amended = {}) const {
    struct Runs {
      std::atomic<uint64_t> raised{0};  // starts the Job announced
      uint64_t heard = 0;               // the latest start the owner heard; owner's thread only
    };
    auto runs = std::make_shared<Runs>();
    const bool ordered = job.mode() == Job<Result>::Mode::one;
    typename Job<Result>::Listener l;
    l.started = [state = state_, runs, started] {
      const uint64_t run = ++runs->raised;
      auto deliver = [runs, started, run] {
        runs->heard = std::max(runs->heard, run);
        if (started) started();
      };
      if (onOwnersThread(*state))
        deliver();
      else
        post(state, deliver);
    };
    auto current = [state = state_, runs, ordered](std::function<void(const Result&)> f) {
      if (!f) return std::function<void(const Result&)>();
      return std::function<void(const Result&)>([state, runs, ordered, f](const Result& result) {
        // The Job tells a run's events before the next run's `started`.
        const uint64_t run = runs->raised.load();
        post(state, [runs, ordered, f, run, result] {
          if (!ordered || run >= runs->heard) f(result);
        });
      });
    };
    l.progressed = current(std::move(progressed));
    l.finished = current(std::move(finished));
    l.amended = current(std::move(amended));
    return job.listen(std::move(l));
  }

 private:
  struct State {
    std::mutex mutex;
    QObject* owner = nullptr;  // guarded by mutex after construction
  };

  static bool onOwnersThread(State& state) {
    std::lock_guard lock(state.mutex);
    return state.owner && QThread::currentThread() == state.owner->thread();
  }

  static void post(const std::shared_ptr<State>& state, std::function<void()> f) {
    std::lock_guard lock(state->mutex);
    if (!state->owner) return;
    QMetaObject::invokeMethod(
        state->owner,
        [state, f = std::move(f)] {
          // Queued before the Mailbox went: dropped all the same.
          if (onOwnersThread(*state)) f();
        },
        Qt::QueuedConnection);
  }

  std::shared_ptr<State> state_;
};
