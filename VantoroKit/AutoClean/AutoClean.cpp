/*
 * Runs cleans and previews for the page without blocking the main thread. A call sets its busy
 * flag there, hands the engine's static functions to a worker through onWorker, and gets the
 * result back as a queued call that updates the properties and emits their signals. Because the
 * flags and published values are touched only on the main thread, they need no lock; the count of
 * unfinished jobs is shared with the workers and has its own mutex. A busy flag turns a second
 * request away instead of queueing it, and the destructor blocks until no worker still uses the
 * instance.
 */
#include "VantoroKit/AutoClean/AutoClean.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Platform/Services/Background.h"
#include "Platform/Services/Settings.h"
#include "Platform/Text/Calendar.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Widget/WidgetFeed.h"

// Work handed to worker threads that has not finished yet.
struct AutoClean::Jobs {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;  // guarded by m

  void begin() {
    std::lock_guard g(m);
    ++count;
  }
  void end() {
    std::lock_guard g(m);
    // Reaching zero wakes the destructor; the count can rise again later, so wait() tests it under
    // the mutex instead of relying on the wake-up.
    if (--count == 0) cv.notify_all();
  }
  void wait() {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return count == 0; });
  }
};

AutoClean* AutoClean::shared() {
  static AutoClean* instance = new AutoClean();  // lives as long as the process
  return instance;
}

AutoClean::AutoClean(QObject* parent) : AutoClean(Sources{}, parent) {}

AutoClean::AutoClean(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), jobs_(std::make_shared<Jobs>()) {
  if (!sources_.junk) sources_.junk = [] { return JunkScanner::scan(); };
  if (!sources_.feedWidget) sources_.feedWidget = [] { WidgetFeed::update(0, std::nullopt, std::nullopt); };
}

AutoClean::~AutoClean() {
  // Results still queued for this instance are dropped with it.
  jobs_->wait();
}

double AutoClean::now() const {
  if (sources_.now) return sources_.now();
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

template <class Work, class Done>
void AutoClean::onWorker(bool lowered, Work work, Done done) {
  // Counted here, before the job is queued, so a destructor that runs before the worker starts
  // still waits for it.
  jobs_->begin();
  // The job holds its own reference to the counter, because the instance may be gone as soon as
  // end() lets the destructor continue.
  auto job = [this, jobs = jobs_, work = std::move(work), done = std::move(done)]() mutable {
    auto result = work();
    // Posting must come before end(): until then the destructor is still waiting, so `this` is a
    // live receiver. Swapping the two could post to a destroyed object.
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
        Qt::QueuedConnection);
    jobs->end();
  };
  if (lowered)
    Background::run(std::move(job));
  else
    QThreadPool::globalInstance()->start(std::move(job));
}

void AutoClean::run(bool /*manual: every caller passes true*/, std::function<void()> done) {
  auto finish = [this, done = std::move(done)] {
    emit ran();
    if (done) done();
  };
  if (running_) {
    // A request made during a clean still gets `ran` and its callback, so a caller waiting for
    // either is not left hanging.
    finish();
    return;
  }
  setRunning(true);
  // Clearing the old line first means that two cleans ending in the same text, such as "Nothing to
  // clean", both emit messageChanged.
  setMessage(std::nullopt);
  auto work = [junk = sources_.junk, clock = [this] { return now(); }] {
    return pass(::Settings::standard(), clock, junk);
  };
  onWorker(true, std::move(work), [this, finish = std::move(finish)](std::optional<int64_t> freed) {
    // Cleared before finish(), so a slot of `ran` or the callback can start the next clean
    // straight away.
    setRunning(false);
    // Another clean held the lock: this one did nothing and says nothing.
    if (!freed) return finish();
    // The measured total described items that this clean may have just removed.
    setPreview(std::nullopt);
    wrote();
    setMessage(QString::fromStdString(outcome(*freed)));
    finish();
  });
}

void AutoClean::cleanSafeJunk(std::function<void(int64_t)> done) {
  if (running_) {
    if (done) done(0);
    return;
  }
  setRunning(true);
  auto work = [junk = sources_.junk, clock = [this] { return now(); }] {
    return AutoCleaner::cleanSafeJunk(::Settings::standard(), clock, junk);
  };
  // At normal priority: the user asked for it and waits.
  onWorker(false, std::move(work), [this, done = std::move(done)](int64_t freed) {
    setRunning(false);
    sources_.feedWidget();
    if (done) done(freed);
  });
}

void AutoClean::computePreview() {
  if (previewing_) return;
  previewing_ = true;
  emit previewingChanged();
  // The inherited Settings is a plain copy of the switches, taken on the main thread; ::Settings
  // is the store. Switches changed while the preview runs do not affect it.
  const Settings settings = Settings::load(::Settings::standard());
  auto work = [settings, junk = sources_.junk, t = now()] { return plan(settings, t, junk).total(); };
  onWorker(true, std::move(work), [this](int64_t total) {
    setPreview(total);
    previewing_ = false;
    emit previewingChanged();
  });
}

void AutoClean::clearPreview() { setPreview(std::nullopt); }

void AutoClean::turnedOn() {
  if (AutoCleaner::turnedOn(::Settings::standard(), now())) wrote();
}

QStringList AutoClean::frequencies() {
  QStringList out;
  for (AutoCleanRules::Frequency f : AutoCleanRules::allFrequencies) {
    const std::string_view raw = AutoCleanRules::rawValue(f);
    out << QString::fromUtf8(raw.data(), qsizetype(raw.size()));
  }
  return out;
}

AutoCleanRules::Frequency AutoClean::frequency() const { return frequency(::Settings::standard()); }

std::optional<double> AutoClean::nextRun() const { return nextRun(::Settings::standard(), Calendar::current()); }

QVariant AutoClean::nextRunDate() const {
  std::optional<double> t = nextRun();
  if (!t) return {};
  // Seconds become whole milliseconds, the fraction below that being cut: 1.5 gives 1500.
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*t * 1000.0));
}

void AutoClean::setRunning(bool v) {
  if (running_ == v) return;
  running_ = v;
  emit runningChanged();
}

void AutoClean::setPreview(std::optional<int64_t> v) {
  if (preview_ == v) return;
  preview_ = v;
  emit previewChanged();
}

void AutoClean::setMessage(std::optional<QString> v) {
  if (message_ == v) return;
  message_ = std::move(v);
  emit messageChanged();
}

void AutoClean::wrote() {
  ++revision_;
  emit revisionChanged();
}
