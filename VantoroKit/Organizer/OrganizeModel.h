// The state of the Organize tool: the plan of the last scan of Downloads and
// the Desktop with the user's ticks, the moves of the last organize run (read
// back from the last-run file when the model is made), and the result line.
//
// Lives on the main thread; every member is called there. scan(), organize()
// and undo() run the engine on worker threads and publish on the main thread.
// A scan refuses to start while one runs; organize and undo share one busy
// flag, so neither starts while either runs (a second run would replace the
// first run's record before it could be undone). Nothing is cancelled.
#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Organizer/Organizer.h"

class OrganizeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList plan READ planList NOTIFY planChanged)
  Q_PROPERTY(QStringList kinds READ kinds CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY planChanged)
  // Files of a kind the last scan left out only for their age: created less
  // than a day ago, or with no creation time at all (never old enough).
  Q_PROPERTY(int tooNew READ tooNew NOTIFY tooNewChanged)
  Q_PROPERTY(int undated READ undated NOTIFY tooNewChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY planChanged)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(bool scanned READ scanned NOTIFY scannedChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY lastChanged)

 public:
  using Clock = std::function<Organizer::Date()>;

  // The folders of folders() as they are now, the system clock.
  explicit OrganizeModel(QObject* parent = nullptr);
  // REQUIRES: `clock` may be called from any thread.
  OrganizeModel(Clock clock, QObject* parent);
  ~OrganizeModel() override;

  // The folders sorted: ~/Downloads, the XDG download folder when it is
  // another one (Places), then ~/Desktop.
  static std::vector<std::string> folders();

  const std::vector<Organizer::Planned>& plan() const { return plan_; }
  const std::vector<Organizer::Move>& last() const { return last_; }
  bool scanning() const { return scanning_; }
  bool scanned() const { return scanned_; }
  bool busy() const { return busy_; }
  QString status() const { return status_.value_or(QString()); }
  bool hasStatus() const { return status_.has_value(); }
  bool canUndo() const { return !last_.empty(); }
  int count() const { return int(plan_.size()); }
  int tooNew() const { return tooNew_.young; }
  int undated() const { return tooNew_.undated; }
  int selectedCount() const;

  // The plan as maps: id, url, size, selected, label, kind (raw value), destination.
  QVariantList planList() const { return planList_; }
  // Every kind's raw value, in declaration order.
  QStringList kinds() const;

  Q_INVOKABLE void scan();
  Q_INVOKABLE void organize();
  Q_INVOKABLE void undo();
  // Ticks one entry by its item id; an unknown id changes nothing.
  Q_INVOKABLE void setSelected(const QString& id, bool on);
  Q_INVOKABLE void setAllSelected(bool on);

  // "Moved 3 files into folders", "Put back 1 file".
  static QString movedText(int n);
  static QString putBackText(int n);

 signals:
  void planChanged();
  void tooNewChanged();
  void scanningChanged();
  void scannedChanged();
  void busyChanged();
  void statusChanged();
  void lastChanged();

 private:
  // Starts a scan and calls `then` when it is published; when a scan already
  // runs, calls `then` at once.
  void scanThen(std::function<void()> then);
  void setPlan(std::vector<Organizer::Planned> plan);
  void setScanning(bool v);
  void setBusy(bool v);
  void setStatus(std::optional<QString> s);
  void setLast(std::vector<Organizer::Move> moves);

  Clock clock_;
  std::vector<std::string> folders_;
  std::vector<Organizer::Planned> plan_;
  Organizer::TooNew tooNew_;
  QVariantList planList_;  // plan_ as the page reads it, rebuilt on every change
  std::vector<Organizer::Move> last_;
  bool scanning_ = false;
  bool scanned_ = false;
  bool busy_ = false;
  std::optional<QString> status_;
  QFuture<void> scanWorker_;  // worker steps in flight, waited for on destruction
  QFuture<void> moveWorker_;
};
