// The state of the Maintenance tool: the tasks this system offers (of the
// five, as MaintenanceTools::offered() finds them at each refresh; the page
// lists them in its words), which of them run, the
// last outcome of each ("Done", "Failed", "Needs admin access", "Freed …"),
// and the two figures the page shows (bytes in the Trash, local snapshots).
// The application keeps one (AppStore); nothing is stored on disk.
//
// Lives on the main thread; every member is called there. Tasks and
// refreshes run on threads of the model's own (they mostly wait on tools and
// the helper) and publish on the main thread. Different tasks may run at
// once; the model does not refuse a task that runs already (the page does).
// Nothing is cancelled; the destructor waits for the workers.
#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Maintenance/MaintenanceTask.h"

class MaintenanceModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList tasks READ tasksList NOTIFY tasksChanged)
  Q_PROPERTY(QStringList running READ runningList NOTIFY runningChanged)
  Q_PROPERTY(QVariantMap results READ resultsMap NOTIFY resultsChanged)
  Q_PROPERTY(qint64 trashSize READ trashSize NOTIFY trashSizeChanged)
  Q_PROPERTY(int snapshots READ snapshots NOTIFY snapshotsChanged)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

 public:
  // The system's tools at their places.
  explicit MaintenanceModel(QObject* parent = nullptr);
  MaintenanceModel(MaintenanceTools::Paths tools, QObject* parent);
  ~MaintenanceModel() override;

  // The offered tasks: before the first refresh those found without asking the system.
  const std::vector<MaintenanceTask>& tasks() const { return tasks_; }
  const std::set<std::string>& running() const { return running_; }
  const std::map<std::string, std::string>& results() const { return results_; }
  qint64 trashSize() const { return trashSize_; }
  int snapshots() const { return snapshots_; }
  // Whether a refresh is on its way: from its call until all it found is published.
  bool refreshing() const { return refreshes_ > 0; }

  // Each task as a map: id, name, icon, detail, needsAdmin, confirm ("" for none).
  QVariantList tasksList() const;
  QStringList runningList() const;
  QVariantMap resultsMap() const;

  // Measures the Trash, then counts the snapshots and finds the tasks this
  // system offers, publishing each as it is known; `then` once all are.
  Q_INVOKABLE void refresh() { refresh({}); }
  void refresh(std::function<void()> then);
  // Runs the task of that id (as offered, else as the table has it); then
  // publishes its outcome and refreshes. Without the helper's approval a
  // helper task only gets "Needs admin access".
  Q_INVOKABLE void run(const QString& id);

  // "Freed 2 MB", "Freed 0 bytes · 2 skipped".
  static std::string freedText(int64_t freed, int64_t failed);

 signals:
  void tasksChanged();
  void runningChanged();
  void resultsChanged();
  void trashSizeChanged();
  void snapshotsChanged();
  void refreshingChanged();

 private:
  void finish(const std::string& id, const std::string& outcome);
  void keep(QFuture<void> work);

  MaintenanceTools::Paths tools_;
  std::vector<MaintenanceTask> tasks_;
  std::set<std::string> running_;
  std::map<std::string, std::string> results_;
  qint64 trashSize_ = 0;
  int snapshots_ = 0;
  int refreshes_ = 0;                   // refreshes called and not yet published
  QThreadPool pool_{this};              // the threads tasks and refreshes wait on; a child, so tests find it
  std::vector<QFuture<void>> workers_;  // waited for on destruction
};
