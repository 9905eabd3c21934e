// One kind of an area's long work, owned by the area's engine: it runs on a
// thread of its own, keeps the result of its last run, and tells whoever
// listens when a run starts, how it progresses and when it ends. The page's
// model and the smart scan drive the same Job, so a run that either started
// shows on both, and a guard against a second run holds for both.
//
// Thread-safe. A run ends before its Job goes: the destructor asks the runs
// still under way to stop (a run that waits on something else gives up its
// wait) and waits for them, except when the Job goes on one of its own runs'
// threads (a `done` or listener holding the last reference): it then waits
// for nothing, and the runs end on their own with what they were handed.
// Listeners are called without the Job's lock held: `started` on the thread
// that started the run, `progressed` and `finished` on the run's thread, in
// the order they were added, and a run's own `done` after them. Every
// listener hears the events in one order, whatever thread starts a run: a
// run's `finished` reaches every listener before the next run's `started`.
// A run started from a listener's `finished` is announced once every
// listener has heard that `finished` (then on the thread that delivered it,
// after start() returned); one started elsewhere as soon as running() turns
// false waits in start() until they have, so a listener never waits for a
// thread that may start a run. A listener
// whose Listening has been dropped is never called once the drop returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

template <class Result>
class Job {
  struct State;  // declared ahead: Listening names it

 public:
  // Publishes a part of the result while the run goes on (Security's checks
  // as they come in); listeners see it through `progressed`.
  using Report = std::function<void(const Result& sofar)>;
  // What a run is handed: where to report, and the request to stop early
  // (the Job is going), which work that waits should heed.
  struct Run {
    Report report;
    std::stop_token stop;
  };
  // Must not throw: failures are part of the Result.
  using Work = std::function<Result(const Run& run)>;
  using Done = std::function<void(const Result&)>;

  struct Listener {
    std::function<void()> started;
    std::function<void(const Result&)> progressed;
    std::function<void(const Result&)> finished;
    std::function<void(const Result&)> amended;  // the last result, changed by amend()
  };

 private:
  struct Entry {
    Listener listener;
    bool alive;  // false once its Listening dropped it during a call
  };

 public:
  // One run at a time, or (overlapping) each start its own run; `running`
  // then holds while any does.
  enum class Mode { one, overlapping };

  explicit Job(Mode mode = Mode::one) : state_(std::make_shared<State>()) { state_->mode = mode; }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    state_->stop.request_stop();
    // Gone on one of its own runs' threads, it waits for nothing (wait()
    // refuses there).
    wait();
  }

  Mode mode() const { return state_->mode; }

  // Starts `work` on a thread of its own; false, and nothing started, while a
  // run is under way and runs are one at a time. A run is over once its work
  // returns, before its listeners' `finished`, so they may start the next;
  // `done` follows them.
  bool start(Work work, Done done = {}) {
    std::shared_ptr<State> s = state_;
    {
      std::lock_guard lock(s->mutex);
      if (s->mode == Mode::one && s->running > 0) return false;
      ++s->running;
      ++s->threads;
    }
    s->call(Event::started, nullptr);
    std::thread([s, work = std::move(work), done = std::move(done)] {
      State::current = s.get();
      Run run;
      run.report = [s](const Result& sofar) { s->call(Event::progressed, &sofar); };
      run.stop = s->stop.get_token();
      Result result = work(run);
      {
        // Over before anyone hears of it, so a listener may start the next
        // run; the listeners are held meanwhile, so a start made elsewhere
        // as soon as the run is over is announced after its end.
        std::lock_guard calling(s->calling);
        {
          std::lock_guard lock(s->mutex);
          s->last = result;
          --s->running;
        }
        s->call(Event::finished, &result);
      }
      if (done) done(result);
      State::current = nullptr;
      std::lock_guard lock(s->mutex);
      if (--s->threads == 0) s->idle.notify_all();
    }).detach();
    return true;
  }

  bool running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running > 0;
  }

  // The result of the last run that ended; none before the first.
  std::optional<Result> last() const {
    std::lock_guard lock(state_->mutex);
    return state_->last;
  }

  // Changes the result of the last run that ended as its tool changed what
  // it shows since (ticks, removals, installs), so whoever reads last()
  // reads what the tool shows; then tells the listeners' `amended` on this
  // thread. Nothing before the first run has ended. `change` runs under the
  // Job's lock: it must not call the Job.
  void amend(const std::function<void(Result&)>& change) {
    std::shared_ptr<State> s = state_;
    // Held across the change and its telling: a run's end is told before
    // or after both.
    std::lock_guard calling(s->calling);
    std::optional<Result> now;
    {
      std::lock_guard lock(s->mutex);
      if (!s->last) return;
      change(*s->last);
      now = s->last;
    }
    s->call(Event::amended, &*now);
  }

  // Blocks until no run is under way and every run has told its listeners;
  // true then. Refused (false at once) on a run's own thread, which would
  // wait for itself.
  bool wait() const {
    if (State::current == state_.get()) return false;
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->threads == 0; });
    return true;
  }

  // Keeps a listener while it lives.
  class Listening {
   public:
    Listening() = default;
    Listening(Listening&& other) noexcept { *this = std::move(other); }
    Listening& operator=(Listening&& other) noexcept {
      reset();
      state_ = std::move(other.state_);
      it_ = other.it_;
      return *this;
    }
    ~Listening() { reset(); }
    void reset() {
      if (!state_) return;
      // Taken after any call under way on another thread: none is made once
      // this returns. Dropped from inside a call, the entry is only marked,
      // since the listener being called may be this one.
      // The State may go with this reference: after the lock is let go.
      const std::shared_ptr<State> state = std::move(state_);
      std::lock_guard calling(state->calling);
      it_->alive = false;
      if (state->depth == 0) state->listeners.erase(it_);
    }

   private:
    friend class Job;
    std::shared_ptr<State> state_;
    typename std::list<Entry>::iterator it_;
  };

  [[nodiscard]] Listening listen(Listener listener) {
    Listening l;
    std::lock_guard calling(state_->calling);
    l.state_ = state_;
    l.it_ = state_->listeners.insert(state_->listeners.end(), Entry{std::move(listener), true});
    return l;
  }

 private:
  enum class Event { started, progressed, finished, amended };

  struct State {
    // The run whose thread this is, if any.
    static inline thread_local const State* current = nullptr;

    mutable std::mutex mutex;
    std::condition_variable idle;
    Mode mode = Mode::one;
    int running = 0;             // runs whose work has not ended; guarded by mutex
    int threads = 0;             // runs still telling their listeners too; guarded by mutex
    std::optional<Result> last;  // guarded by mutex
    std::stop_source stop;
    // Held while listeners are called and while one is added or dropped.
    std::recursive_mutex calling;
    std::list<Entry> listeners;  // guarded by calling
    int depth = 0;               // calls under way on the thread holding `calling`
    // Events raised by a listener while the one before is still being told.
    std::deque<std::pair<Event, std::optional<Result>>> pending;  // guarded by calling

    // Tells every listener of `event`, after the events raised before it.
    void call(Event event, const Result* result) {
      std::lock_guard lock(calling);
      if (depth > 0) {
        // Raised from inside a listener: the others still have the event
        // under way to hear first.
        pending.emplace_back(event, result ? std::optional<Result>(*result) : std::nullopt);
        return;
      }
      ++depth;
      tell(event, result);
      while (!pending.empty()) {
        std::pair<Event, std::optional<Result>> next = std::move(pending.front());
        pending.pop_front();
        tell(next.first, next.second ? &*next.second : nullptr);
      }
      --depth;
      std::erase_if(listeners, [](const Entry& e) { return !e.alive; });
    }

    void tell(Event event, const Result* result) {
      for (const Entry& e : listeners) {
        if (!e.alive) continue;
        const Listener& l = e.listener;
        switch (event) {
          case Event::started:
            if (l.started) l.started();
            break;
          case Event::progressed:
            if (l.progressed) l.progressed(*result);
            break;
          case Event::finished:
            if (l.finished) l.finished(*result);
            break;
          case Event::amended:
            if (l.amended) l.amended(*result);
            break;
        }
      }
    }
  };

  std::shared_ptr<State> state_;
};
