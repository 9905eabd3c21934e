// The state of the Startup tool: the launch jobs and login items of the last
// load, whether login items could be read, the jobs being switched, and the
// outcome line of the last switch or removal. Loads (with the helper's
// background-task dump when an administrator approved the helper), switches
// jobs on and off, moves a leftover job's file to the Trash and drops jobs
// whose file is gone. The application keeps one (AppStore).
//
// Lives on the main thread; every member is called there. Loads are runs of
// the engine's StartupJob, which the security checks and the smart scan may
// share: the model publishes each, whoever started it. The switches and the
// moves run on worker threads and publish here. Loads may overlap: each
// publishes its own result when it ends, and the first to end clears
// `loading`. Nothing is cancelled. QtCore only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/Startup/BackgroundItems.h"
#include "VantoroKit/Startup/StartupJob.h"

class BackgroundModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int itemCount READ itemCount NOTIFY listsChanged)
  Q_PROPERTY(int loginCount READ loginCount NOTIFY listsChanged)
  Q_PROPERTY(int worthALook READ worthALook NOTIFY listsChanged)
  Q_PROPERTY(bool loginKnown READ loginKnown NOTIFY loginKnownChanged)
  // Whether login items can be listed here at all; where they cannot, their
  // absence is no news and the page says nothing of it.
  Q_PROPERTY(bool loginItemsListable READ loginItemsListable CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
  Q_PROPERTY(QStringList busy READ busyList NOTIFY busyChanged)
  // The engine under the model, for a page that hands it to another tool's model.
  Q_PROPERTY(QVariant job READ jobValue CONSTANT)

 public:
  explicit BackgroundModel(QObject* parent = nullptr);
  // A model of its own job over `services`.
  BackgroundModel(BackgroundServices services, QObject* parent);
  // A model of a job others may share.
  BackgroundModel(std::shared_ptr<StartupJob> job, QObject* parent);
  ~BackgroundModel() override;

  const std::shared_ptr<StartupJob>& job() const { return job_; }
  QVariant jobValue() const { return QVariant::fromValue(job_); }

  const std::vector<BackgroundItem>& items() const { return items_; }
  const std::vector<LoginItem>& login() const { return login_; }
  bool loginKnown() const { return loginKnown_; }
  bool loginItemsListable() const { return loginItemsListable_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& status() const { return status_; }
  const std::set<std::string>& busy() const { return busy_; }

  int itemCount() const { return static_cast<int>(items_.size()); }
  int loginCount() const { return static_cast<int>(login_.size()); }
  // The jobs and login items worth a look, counted afresh on every read.
  int worthALook() const;
  QString statusText() const { return status_ ? QString::fromStdString(*status_) : QString(); }
  QStringList busyList() const;

  using Then = std::function<void()>;

  Q_INVOKABLE void load() { load(Then()); }
  // `then` runs on this thread once this load has published.
  void load(Then then);
  void toggle(const BackgroundItem& item, bool on) { toggle(item, on, Then()); }
  // `then` runs once the switch has ended, whatever its outcome.
  void toggle(const BackgroundItem& item, bool on, Then then);
  void remove(const BackgroundItem& item);
  // The same for the listed job with this id (its file's path).
  Q_INVOKABLE void toggle(const QString& id, bool on);
  Q_INVOKABLE void remove(const QString& id);
  Q_INVOKABLE void pruneMissing();
  // The same for the items whose files are at the paths of `missing`.
  void prune(const std::set<std::string>& missing);

 signals:
  void listsChanged();
  void loginKnownChanged();
  void loadingChanged();
  void statusChanged();
  void busyChanged();
  // A load published its result.
  void loaded();

 private:
  void setItems(std::vector<BackgroundItem> items);
  void setLoading(bool v);
  void setStatus(std::string s);
  void setBusy(const std::string& path, bool on);
  void dropItem(const std::string& plist, const std::string& name);
  const BackgroundItem* find(const QString& id) const;
  bool approved() const { return services_.adminApproved && services_.adminApproved(); }
  void keep(QFuture<void> work);
  void publish(const BackgroundItems::Scan& scan);

  std::shared_ptr<StartupJob> job_;
  const BackgroundServices& services_;  // the job's
  std::vector<BackgroundItem> items_;
  std::vector<LoginItem> login_;
  bool loginKnown_ = true;  // before any load
  bool loginItemsListable_ = true;
  bool loading_ = false;
  std::optional<std::string> status_;
  std::set<std::string> busy_;
  std::vector<QFuture<void>> workers_;  // waited for on destruction
  Mailbox mailbox_{this};
  StartupJob::Runs::Listening listening_;  // dropped first: no event follows the model's end
};
