// The state of the Security tool: what the last scan found (the protection
// settings, the privacy permissions, the browser extensions, enrolment in
// device management, known adware and the configuration profiles), whether a
// scan or a removal runs, and the message of the last removal. One scan runs its checks side by side and publishes
// their results in a fixed order; a removal switches a finding's jobs off through the Startup model and moves its files
// to the Trash, through the helper for files of other owners. The application keeps one (AppStore); the Overview's
// smart scan shares it.
//
// Lives on the main thread; every member is called there. A scan is a run of
// the engine's SecurityJob, which the smart scan may share: the model
// publishes each, whoever started it, as its checks come in. The moves run on
// worker threads and publish here. A second scan or removal while one runs
// is dropped, not queued. QtCore only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/Security/SecurityJob.h"
#include "VantoroKit/Startup/StartupJob.h"

class SecurityModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList settings READ settingsList NOTIFY settingsChanged)
  Q_PROPERTY(bool permissionsKnown READ permissionsKnown NOTIFY permissionsChanged)
  Q_PROPERTY(int permissionCount READ permissionCount NOTIFY permissionsChanged)
  Q_PROPERTY(QVariantList permissionKinds READ permissionKinds NOTIFY permissionsChanged)
  Q_PROPERTY(QVariantList extensions READ extensionsList NOTIFY extensionsChanged)
  Q_PROPERTY(QVariantList profiles READ profilesList NOTIFY profilesChanged)
  Q_PROPERTY(bool profilesNeedAdmin READ profilesNeedAdmin NOTIFY profilesChanged)
  Q_PROPERTY(bool managed READ managed NOTIFY managedChanged)
  Q_PROPERTY(QVariantList adware READ adwareList NOTIFY adwareChanged)
  Q_PROPERTY(int findings READ findings NOTIFY findingsChanged)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(bool done READ done NOTIFY doneChanged)
  Q_PROPERTY(bool removing READ removing NOTIFY removingChanged)
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)

 public:
  using Then = std::function<void()>;

  explicit SecurityModel(QObject* parent = nullptr);
  // A model of its own scans over `services`.
  SecurityModel(SecurityServices services, QObject* parent);
  // A model of scans others may share.
  SecurityModel(std::shared_ptr<SecurityJob> job, QObject* parent);
  ~SecurityModel() override;

  const std::shared_ptr<SecurityJob>& job() const { return job_; }

  // The protection rows this system has, as a person reads them: rows of
  // facilities it lacks are left out, and a pane is kept only where a
  // settings program here can open it.
  const std::vector<MacSetting>& settings() const { return settings_; }
  // Absent before the first scan and when no privacy database could be read.
  const std::optional<std::vector<Permission>>& permissions() const { return permissions_; }
  const std::vector<BrowserExtension>& extensions() const { return extensions_; }
  const std::vector<ConfigProfile>& profiles() const { return profiles_; }
  // The profiles were listed without the helper: the machine's may be missing.
  bool profilesNeedAdmin() const { return profilesNeedAdmin_; }
  bool managed() const { return managed_; }
  const std::vector<Adware::Finding>& adware() const { return adware_; }
  bool scanning() const { return scanning_; }
  bool done() const { return done_; }
  bool removing() const { return removing_; }
  const std::optional<std::string>& status() const { return status_; }
  // What needs the user's attention (SecurityJob::findings) as shown.
  int findings() const { return SecurityJob::findings(settings_, profiles_, adware_); }

  QVariantList settingsList() const;
  bool permissionsKnown() const { return permissions_.has_value(); }
  int permissionCount() const { return permissions_ ? static_cast<int>(permissions_->size()) : 0; }
  // The kinds that have a permission, in the kinds' order, each with its
  // permissions in the list's order.
  QVariantList permissionKinds() const;
  QVariantList extensionsList() const;
  QVariantList profilesList() const;
  QVariantList adwareList() const;
  QString statusText() const { return status_ ? QString::fromStdString(*status_) : QString(); }

  // Runs every check once over the startup items of the Startup engine
  // `startup`; `then` runs when the scan has ended (not when the call was
  // dropped). The startup items load first when they hold nothing and none
  // is loading.
  void scan(const std::shared_ptr<StartupJob>& startup, Then then = Then());
  // Switches the finding's jobs off through the Startup engine, then moves
  // its files to the Trash; drops it from the list when nothing of it is
  // left, and has the startup items loaded again. `then` runs at the end.
  void remove(const Adware::Finding& finding, const std::shared_ptr<StartupJob>& startup, Then then = Then());

  // The page's forms, with the shared Startup model: its engine is the
  // model's "job" property.
  Q_INVOKABLE void scan(QObject* startup);
  // The listed finding with this id.
  Q_INVOKABLE void remove(const QString& id, QObject* startup);
  // Opens a System Settings pane ("com.apple.preference.security?Privacy_Camera").
  Q_INVOKABLE void openPane(const QString& pane) const;

 signals:
  void settingsChanged();
  void permissionsChanged();
  void extensionsChanged();
  void profilesChanged();
  void managedChanged();
  void adwareChanged();
  void findingsChanged();
  void scanningChanged();
  void doneChanged();
  void removingChanged();
  void statusChanged();

 private:
  void started();
  // Publishes the checks of `found` not published yet, in their order.
  void arrived(const SecurityJob::Found& found);
  void finishScan(const SecurityJob::Found& found);
  void finishRemoval(const Adware::Finding& finding, const std::vector<std::string>& unmoved,
                     const std::shared_ptr<StartupJob>& startup);
  void setAdware(std::vector<Adware::Finding> adware);
  void setScanning(bool v);
  void setRemoving(bool v);
  void setStatus(std::string s);
  bool approved() const { return services_.adminApproved && services_.adminApproved(); }
  void keep(QFuture<void> work);

  std::shared_ptr<SecurityJob> job_;
  const SecurityServices& services_;  // the job's
  std::vector<MacSetting> settings_;
  std::optional<std::vector<Permission>> permissions_;
  std::vector<BrowserExtension> extensions_;
  std::vector<ConfigProfile> profiles_;
  bool profilesNeedAdmin_ = false;
  bool managed_ = false;
  std::vector<Adware::Finding> adware_;
  bool scanning_ = false;
  bool done_ = false;
  bool removing_ = false;
  std::optional<std::string> status_;

  int published_ = 0;  // checks of the running scan published
  Then scanThen_;
  Then removeThen_;
  std::vector<QFuture<void>> workers_;  // waited for on destruction
  Mailbox mailbox_{this};
  SecurityJob::Runs::Listening listening_;  // dropped first: no event follows the model's end
};
