// The state of the App Updates tool: the last check's four lists, installing
// one update or all through the source each came from, and what the last
// install of each update said. The application keeps one (AppStore).
//
// Lives on the main thread; every member is called there. A check is a run of
// the engine's UpdatesJob, which the smart scan may share: the model
// publishes each, whoever started it. The installs run the engines on worker
// threads and publish on the main thread. A second check() while one runs
// returns at once. Installs run one at a
// time: an update waiting its turn is already in `installing`, so neither a
// second press nor the same app listed by its feed and by Homebrew starts a
// second replacement. QtCore only.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/Updates/UpdateRows.h"
#include "VantoroKit/Updates/Updates.h"

class UpdatesModel : public QObject {
  Q_OBJECT
  // The lists as rows (UpdateRows, BundleRows), changed by row.
  Q_PROPERTY(QObject* updates READ updatesObject CONSTANT)
  Q_PROPERTY(QObject* upToDate READ upToDateObject CONSTANT)
  Q_PROPERTY(QObject* cantCheck READ cantCheckObject CONSTANT)
  Q_PROPERTY(QObject* failed READ failedObject CONSTANT)
  Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
  Q_PROPERTY(bool done READ done NOTIFY doneChanged)
  Q_PROPERTY(QDateTime lastCheck READ lastCheckTime NOTIFY lastCheckChanged)
  Q_PROPERTY(QStringList installing READ installingList NOTIFY installingChanged)
  Q_PROPERTY(QVariantMap results READ resultsMap NOTIFY resultsChanged)
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
  Q_PROPERTY(int systemPackages READ systemPackagesCount NOTIFY systemPackagesChanged)

 public:
  // A Homebrew upgrade may run this long.
  static constexpr double kBrewTimeout = 900;

  explicit UpdatesModel(QObject* parent = nullptr);
  // A model of its own checks over `services`.
  UpdatesModel(UpdatesServices services, QObject* parent);
  // A model of checks others may share.
  UpdatesModel(std::shared_ptr<UpdatesJob> job, QObject* parent);
  ~UpdatesModel() override;

  const std::shared_ptr<UpdatesJob>& job() const { return job_; }

  const std::vector<AppUpdate>& updates() const { return updates_; }
  const std::vector<AppBundle>& upToDate() const { return upToDate_; }
  const std::vector<AppBundle>& cantCheck() const { return cantCheck_; }
  const std::vector<AppBundle>& failed() const { return failed_; }
  bool checking() const { return checking_; }
  bool done() const { return done_; }
  const std::optional<SettingsDate>& lastCheck() const { return lastCheck_; }
  const std::set<std::string>& installing() const { return installing_; }
  const std::map<std::string, std::string>& results() const { return results_; }
  const std::optional<std::string>& status() const { return status_; }
  // The Debian packages the last check found upgradable; absent before it or without apt.
  const std::optional<int>& systemPackages() const { return systemPackages_; }
  int systemPackagesCount() const { return systemPackages_.value_or(-1); }

  UpdateRows* updateRows() const { return updateRows_; }
  QObject* updatesObject() const { return updateRows_; }
  QObject* upToDateObject() const { return upToDateRows_; }
  QObject* cantCheckObject() const { return cantCheckRows_; }
  QObject* failedObject() const { return failedRows_; }
  QDateTime lastCheckTime() const;
  QStringList installingList() const;
  QVariantMap resultsMap() const;
  QString statusText() const { return status_ ? QString::fromStdString(*status_) : QString(); }

  // Runs one check; checkFinished() when it is published.
  Q_INVOKABLE void check();
  // Installs the listed update with this id through its source.
  Q_INVOKABLE void install(const QString& id);
  void install(const AppUpdate& update);
  // Installs every listed update not from the store, one after another, then
  // opens the store's updates page once if a store update is still listed.
  Q_INVOKABLE void installAll();
  // Opens a link (release notes, a store page) with the desktop.
  Q_INVOKABLE void open(const QString& url);

  // Whether a cask name may be handed to Homebrew: letters, digits and
  // "@._+-", beginning with a letter or digit (never an option).
  static bool caskNameIsSafe(const std::string& cask);

 signals:
  void updatesChanged();
  void upToDateChanged();
  void cantCheckChanged();
  void failedChanged();
  void checkingChanged();
  void doneChanged();
  void lastCheckChanged();
  void installingChanged();
  void resultsChanged();
  void statusChanged();
  void systemPackagesChanged();
  void checkFinished();
  // An install of `id` ended, whatever its outcome.
  void installFinished(const QString& id);

 private:
  // The updates as rows, with what installs now and the last installs' messages.
  std::vector<UpdateRows::Row> updateRowsNow() const;
  static std::vector<BundleRows::Row> bundleRows(const std::vector<AppBundle>& apps);
  void publish(Updates::Checked checked);
  void startNext();
  void finishInstall(const AppUpdate& update);
  void removeUpdate(const std::string& id);
  void setResult(const std::string& id, std::string message);
  void walkStep(const std::string& id);

  void started();

  std::shared_ptr<UpdatesJob> job_;
  const UpdatesServices& services_;  // the job's
  std::vector<AppUpdate> updates_;
  std::vector<AppBundle> upToDate_, cantCheck_, failed_;
  bool checking_ = false;
  bool done_ = false;
  std::optional<SettingsDate> lastCheck_;
  std::set<std::string> installing_;
  std::map<std::string, std::string> results_;
  std::optional<std::string> status_;
  std::optional<int> systemPackages_;
  UpdateRows* updateRows_ = nullptr;  // children of this model: the lists as the page reads them
  BundleRows* upToDateRows_ = nullptr;
  BundleRows* cantCheckRows_ = nullptr;
  BundleRows* failedRows_ = nullptr;

  std::deque<AppUpdate> queue_;                // feed and Homebrew installs waiting their turn
  bool busy_ = false;                          // one of them runs now
  std::optional<std::set<std::string>> walk_;  // ids installAll() still waits for
  QFuture<void> installWork_;                  // waited for on destruction
  Mailbox mailbox_{this};
  UpdatesJob::Runs::Listening listening_;  // dropped first: no event follows the model's end
};
