// Auto Clean: the engine and the model of the clean that runs on a schedule
// or on request. It removes the safe junk, items kept in the Trash for a set
// number of days (deleted for good) and Downloads left untouched for a set
// number of days (moved to the Trash), one clean at a time across the app and
// the agent (ProcessLock on lockPath()), and records the outcome in the
// settings for the page, the agent and the widget.
//
// The static engine (Settings::load, plan, execute) is callable from any
// thread; plan and execute are slow and run off the main thread. An instance
// lives on the main thread and every member is called there: operations run
// their file work on worker threads (runs and previews at a lowered priority)
// and publish on the main thread. Nothing is cancelled once started; the
// destructor waits for work still running. QtCore only, for the agent.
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

#include "VantoroKit/AutoClean/AutoCleanRules.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/JunkCategory.h"

class Settings;

class AutoClean : public QObject {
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
  // Settings keys, shared by the page, the engine and the agent.
  static constexpr const char* kEnabled = "autoClean.enabled";
  static constexpr const char* kFrequency = "autoClean.frequency";
  static constexpr const char* kJunk = "autoClean.junk";
  static constexpr const char* kEmptyTrash = "autoClean.emptyTrash";
  static constexpr const char* kEmptyTrashDays = "autoClean.emptyTrashDays";
  static constexpr const char* kDownloads = "autoClean.downloads";
  static constexpr const char* kDownloadsDays = "autoClean.downloadsDays";
  static constexpr const char* kLastRun = "autoClean.lastRun";      // seconds since 1970
  static constexpr const char* kLastFreed = "autoClean.lastFreed";  // bytes
  static constexpr const char* kRanOnce = "autoClean.ranOnce";
  static constexpr const char* kSource = "Auto Clean";  // the history's name for these moves

  // The day counts the page offers; stored counts are kept within them.
  static constexpr int64_t kTrashDaysMin = 1, kTrashDaysMax = 365;
  static constexpr int64_t kDownloadsDaysMin = 7, kDownloadsDaysMax = 730;

  // What to clean, as stored.
  struct Settings {
    bool junk = true;
    bool trash = false;
    int64_t trashDays = 30;
    bool downloads = false;
    int64_t downloadsDays = 90;

    // A stored count of the wrong type reads as its default; one outside the
    // page's range is clamped into it, so a count of 0 or below never
    // empties the whole Trash.
    static Settings load(const ::Settings& domain);
  };

  struct Plan {
    std::vector<FileItem> junk;       // moved to the Trash
    std::vector<FileItem> trash;      // deleted for good
    std::vector<FileItem> downloads;  // moved to the Trash
    int64_t total() const;
  };

  using JunkSource = std::function<std::vector<JunkCategory>()>;

  // The folder whose old items are deleted: the home Trash's "files".
  static std::string trashFolder();
  // "Downloads" of the home folder.
  static std::string downloadsFolder();
  // "clean.lock" in the application-support folder, the same for app and agent.
  static std::string lockPath();

  // What a clean would remove now, measured (a link counts 0 bytes). Runs
  // `junk` only when the junk switch is on. Slow.
  static Plan plan(const Settings& settings, double now, const JunkSource& junk);
  // Deletes the old Trash items lying directly in trashFolder() with their
  // records, then moves the junk and the downloads to the Trash in one
  // FS::trash call recorded under kSource. Returns the bytes freed; what
  // could not be removed counts nothing. Slow.
  static int64_t execute(const Plan& plan);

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

  // The next scheduled run: the last run plus one period, in local calendar
  // terms; none while switched off or never stamped.
  std::optional<double> nextRun() const;
  Q_INVOKABLE QVariant nextRunDate() const;  // null, or a date
  AutoCleanRules::Frequency frequency() const;
  // The same over any domain and calendar (the agent's due rule): an
  // unknown or absent frequency is weekly; a date the calendar cannot
  // produce is the last run itself.
  static std::optional<double> nextRun(const ::Settings& domain, const Calendar& calendar);
  static AutoCleanRules::Frequency frequency(const ::Settings& domain);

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
