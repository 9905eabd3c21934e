// Auto Clean's model: the page's view of the clean that runs on a schedule
// or on request (AutoCleaner), whether one runs here, the preview of what
// it would remove and the line of its last outcome. It inherits the
// engine's names (keys, records, rules), so the page and tests read them
// as AutoClean's.
//
// An instance lives on the main thread and every member is called there:
// operations run the engine on worker threads (runs and previews at a
// lowered priority) and publish on the main thread. Nothing is cancelled
// once started; the destructor waits for work still running. QtCore only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/AutoClean/AutoCleaner.h"

class AutoClean : public QObject, public AutoCleaner {
  Q_OBJECT
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
  Q_PROPERTY(bool previewing READ previewing NOTIFY previewingChanged)
  Q_PROPERTY(QVariant preview READ previewValue NOTIFY previewChanged)  // null, or bytes
  Q_PROPERTY(QVariant message READ messageValue NOTIFY messageChanged)  // null, or text
  // Goes up whenever this instance writes the schedule keys (a run, switching on).
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
  // The raw values of the schedules, in the order the page offers them.
  Q_PROPERTY(QStringList frequencies READ frequencies CONSTANT)

 public:
  // What an instance calls outside itself; tests replace them.
  struct Sources {
    std::function<double()> now;       // seconds since 1970; the system clock when empty
    JunkSource junk;                   // JunkScanner::scan when empty (worker thread)
    std::function<void()> feedWidget;  // the widget with junk 0; WidgetFeed when empty (main thread)
  };

  // The instance of this process, created on first use.
  static AutoClean* shared();

  explicit AutoClean(QObject* parent = nullptr);
  AutoClean(Sources sources, QObject* parent = nullptr);
  ~AutoClean() override;

  bool running() const { return running_; }
  bool previewing() const { return previewing_; }
  const std::optional<int64_t>& preview() const { return preview_; }
  const std::optional<QString>& message() const { return message_; }
  int revision() const { return revision_; }
  static QStringList frequencies();
  QVariant previewValue() const { return preview_ ? QVariant(qint64(*preview_)) : QVariant(); }
  QVariant messageValue() const { return message_ ? QVariant(*message_) : QVariant(); }

  // A clean under the lock, then the outcome in the settings and `message`.
  // Returns at once while a clean of this instance runs. `ran` follows
  // either way, and `done` is called with it on the main thread.
  void run(bool manual, std::function<void()> done = {});
  Q_INVOKABLE void run() { run(true); }
  // The safe junk alone, whatever the switches; `done` gets the bytes freed
  // (0 at once while a clean of this instance runs, 0 when the lock is held).
  void cleanSafeJunk(std::function<void(int64_t)> done = {});
  // Measures the plan without the lock; returns at once while a preview runs.
  Q_INVOKABLE void computePreview();
  // Makes the preview stale: the what-to-clean settings changed.
  Q_INVOKABLE void clearPreview();
  // Stamps the first schedule point when Auto Clean is switched on for the first time.
  Q_INVOKABLE void turnedOn();

  // The engine's next run and frequency over the standard domain and the current calendar.
  std::optional<double> nextRun() const;
  Q_INVOKABLE QVariant nextRunDate() const;  // null, or a date
  AutoCleanRules::Frequency frequency() const;
  using AutoCleaner::frequency;
  using AutoCleaner::nextRun;

 signals:
  void runningChanged();
  void previewingChanged();
  void previewChanged();
  void messageChanged();
  void revisionChanged();
  void ran();

 private:
  double now() const;
  // Runs `work` on a worker thread and `done` with its result on this
  // instance's thread; `lowered` for the priority of the platform's utility queue.
  template <class Work, class Done>
  void onWorker(bool lowered, Work work, Done done);
  void setRunning(bool v);
  void setPreview(std::optional<int64_t> v);
  void setMessage(std::optional<QString> v);
  void wrote();

  struct Jobs;
  Sources sources_;
  std::shared_ptr<Jobs> jobs_;
  bool running_ = false;
  bool previewing_ = false;
  std::optional<int64_t> preview_;
  std::optional<QString> message_;
  int revision_ = 0;
};
