// A model's view of an engine's Job: the Job's events delivered on the
// model's own thread, and nothing delivered once the model is gone.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "VantoroKit/Core/Job.h"

// Calls queued to one QObject from any thread, dropped once the Mailbox
// goes. A model holds one as a member: members go before the QObject does,
// and a call queued earlier goes with the object.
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

  // The same as a callback of one argument that may outlive the Mailbox.
  template <class Arg>
  std::function<void(const Arg&)> later(std::type_identity_t<std::function<void(const Arg&)>> f) const {
    if (!f) return {};
    return [state = state_, f](const Arg& arg) { post(state, [f, arg] { f(arg); }); };
  }

  // Listens to `job`: `started` at once when the run starts on the owner's
  // thread (so a flag set there holds when start() returns), else queued;
  // `progressed` and `finished` queued.
  template <class Result>
  typename Job<Result>::Listening listen(Job<Result>& job, std::function<void()> started,
                                         std::function<void(const Result&)> progressed,
                                         std::function<void(const Result&)> finished) const {
    typename Job<Result>::Listener l;
    if (started)
      l.started = [state = state_, started] {
        if (onOwnersThread(*state))
          started();
        else
          post(state, started);
      };
    l.progressed = later<Result>(std::move(progressed));
    l.finished = later<Result>(std::move(finished));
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
    if (state->owner) QMetaObject::invokeMethod(state->owner, std::move(f), Qt::QueuedConnection);
  }

  std::shared_ptr<State> state_;
};
