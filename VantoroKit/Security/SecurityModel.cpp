/*
 * Turns the runs of a shared scan job into state the page can bind to, and carries out removals of
 * adware findings. The job's events drive a scan: its start resets the count of published checks,
 * progress publishes those that are new, and the end adds the profiles and runs the caller's
 * continuation. scanning_ follows these events, not the call to scan(), so a run started elsewhere
 * shows too. A removal works on a background worker; its end updates the list here and in the
 * job's last result, then has the startup items loaded again.
 */
#include "VantoroKit/Security/SecurityModel.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

#include "Platform/Text/Words.h"
#include "VantoroKit/Components/HandOff.h"
#include "VantoroKit/Components/InBackground.h"

namespace {

// The Startup engine the page's Startup model runs on.
std::shared_ptr<StartupJob> startupOf(QObject* startup) {
  // A property that is absent or holds another type gives a null pointer as well, and scan() and
  // remove() drop a call with a null engine.
  return startup ? startup->property("job").value<std::shared_ptr<StartupJob>>() : nullptr;
}

QStringList strings(const std::vector<std::string>& list) {
  QStringList out;
  for (const std::string& s : list) out.push_back(QString::fromStdString(s));
  return out;
}

// The settings program starts off the main thread, and a failure says so in the window.
SecurityServices handingOff(SecurityServices s) {
  s.openPane = [](const std::string& pane) { HandOff::openSettings(QString::fromStdString(pane)); };
  return s;
}

}  // namespace

SecurityModel::SecurityModel(QObject* parent) : SecurityModel(handingOff(SecurityServices::standard()), parent) {}

SecurityModel::SecurityModel(SecurityServices services, QObject* parent)
    : SecurityModel(std::make_shared<SecurityJob>(std::move(services)), parent) {}

// services_ is a reference into the job, so job_ must be initialised first, which its place before
// services_ in the class ensures. It is read through job_ because the parameter has been moved
// from by then.
SecurityModel::SecurityModel(std::shared_ptr<SecurityJob> job, QObject* parent)
    : QObject(parent), job_(std::move(job)), services_(job_->services()) {
  listening_ = mailbox_.listen<SecurityJob::Found>(
      job_->runs(), [this] { started(); }, [this](const SecurityJob::Found& found) { arrived(found); },
      [this](const SecurityJob::Found& found) { finishScan(found); });
}

// The wait comes in the destructor's body, while the members still exist.
SecurityModel::~SecurityModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

void SecurityModel::keep(QFuture<void> work) {
  // Finished work needs no waiting for, so it is dropped here and the list does not grow with the
  // number of removals.
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

// The optional `on` becomes a word: absent gives "unknown", true "on" and false "off". A row
// without a pane gets an empty string.
QVariantList SecurityModel::settingsList() const {
  QVariantList out;
  for (const MacSetting& s : settings_) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(s.id)},
                              {"name", QString::fromStdString(s.name)},
                              {"detail", QString::fromStdString(s.detail)},
                              {"state", QString::fromLatin1(!s.on   ? "unknown"
                                                            : *s.on ? "on"
                                                                    : "off")},
                              {"pane", QString::fromStdString(s.pane.value_or(""))},
                              {"counts", s.counts}});
  }
  return out;
}

QVariantList SecurityModel::permissionKinds() const {
  QVariantList out;
  // Unreadable permissions and an empty list look the same from here; permissionsKnown tells them
  // apart.
  if (!permissions_) return out;
  for (Permission::Kind kind : Permission::kinds()) {
    QVariantList apps;
    for (const Permission& p : *permissions_) {
      if (p.kind != kind) continue;
      // A client without an appURL is never looked up on disk. It counts as missing when it is an
      // identifier, but not when it is a path; one with an appURL counts as missing when nothing
      // is at that place.
      const bool found = p.appURL && services_.exists(*p.appURL);
      apps.push_back(QVariantMap{{"id", QString::fromStdString(p.id())},
                                 {"name", QString::fromStdString(p.name)},
                                 {"client", QString::fromStdString(p.client)},
                                 {"icon", found ? QString::fromStdString(*p.appURL) : QString()},
                                 // The grant outlives the app: its file is gone, or no app has the identifier.
                                 {"appMissing", p.appURL ? !found : !p.isPath}});
    }
    if (apps.isEmpty()) continue;
    // The full pane name serves only the canOpen check, while the row carries the bare anchor:
    // "Privacy_Camera" is checked as "com.apple.preference.security?Privacy_Camera".
    const std::string pane = std::string("com.apple.preference.security?") + Permission::anchor(kind);
    out.push_back(QVariantMap{{"title", QString::fromStdString(Words::say(Permission::title(kind)))},
                              {"symbol", QString::fromUtf8(Permission::symbol(kind))},
                              {"description", QString::fromStdString(Words::say(Permission::description(kind)))},
                              {"anchor", QString::fromUtf8(Permission::anchor(kind))},
                              {"canOpen", services_.canOpenPane && services_.canOpenPane(pane)},
                              {"apps", apps}});
  }
  return out;
}

QVariantList SecurityModel::extensionsList() const {
  QVariantList out;
  for (const BrowserExtension& e : extensions_) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(e.id())},
                              {"browser", QString::fromStdString(e.browser)},
                              {"profile", QString::fromStdString(e.profile)},
                              {"name", QString::fromStdString(e.name)},
                              {"version", QString::fromStdString(e.version)},
                              {"folder", QString::fromStdString(e.folder)}});
  }
  return out;
}

QVariantList SecurityModel::profilesList() const {
  QVariantList out;
  for (const ConfigProfile& p : profiles_) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(p.id())},
                              {"level", QString::fromStdString(p.level)},
                              {"identifier", QString::fromStdString(p.identifier)},
                              {"removal", QString::fromStdString(p.removal)},
                              {"path", QString::fromStdString(p.path)},
                              {"finding", p.finding}});
  }
  return out;
}

void SecurityModel::openPane(const QString& pane) const {
  if (services_.openPane) services_.openPane(pane.toStdString());
}

QVariantList SecurityModel::adwareList() const {
  QVariantList out;
  for (const Adware::Finding& f : adware_) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(f.id())},
                              {"family", QString::fromStdString(f.family)},
                              {"name", QString::fromStdString(f.name)},
                              {"files", strings(f.files)},
                              {"labels", strings(f.labels)}});
  }
  return out;
}

// ---- setters

void SecurityModel::setAdware(std::vector<Adware::Finding> adware) {
  adware_ = std::move(adware);
  emit adwareChanged();
  // The findings count is computed from the settings, profiles and adware, so a change to one of
  // these lists must signal it too.
  emit findingsChanged();
}

void SecurityModel::setScanning(bool v) {
  if (v == scanning_) return;
  scanning_ = v;
  emit scanningChanged();
}

void SecurityModel::setRemoving(bool v) {
  if (v == removing_) return;
  removing_ = v;
  emit removingChanged();
}

void SecurityModel::setStatus(std::string s) {
  // Signals even when the text is the same, unlike the two setters above, so a repeated message is
  // announced again.
  status_ = std::move(s);
  emit statusChanged();
}

// ---- scan

void SecurityModel::scan(QObject* startup) { scan(startupOf(startup)); }

void SecurityModel::scan(const std::shared_ptr<StartupJob>& startup, Then then) {
  if (scanning_ || !startup) return;
  // The continuation is kept only when this call started the run. A refused call leaves scanThen_
  // as it was.
  if (job_->scan(startup)) scanThen_ = std::move(then);
}

// A scan started, here or by the smart scan.
void SecurityModel::started() {
  // The last scan's results stay visible until arrived() replaces them one by one.
  published_ = 0;
  setScanning(true);
}

void SecurityModel::arrived(const SecurityJob::Found& found) {
  // `found` is cumulative, so only the part past published_ is new. With published_ at 1 and
  // found.arrived at 3, permissions and extensions go out and published_ ends at 3; the same
  // report again does nothing. The case numbers must keep the order that Found::arrived counts in.
  for (; published_ < found.arrived; ++published_) {
    switch (published_) {
      case 0:
        settings_ = found.settings;
        emit settingsChanged();
        emit findingsChanged();
        break;
      case 1:
        permissions_ = found.permissions;
        emit permissionsChanged();
        break;
      case 2:
        extensions_ = found.extensions;
        emit extensionsChanged();
        break;
      case 3:
        if (found.managed != managed_) {
          managed_ = found.managed;
          emit managedChanged();
        }
        break;
      case 4:
        setAdware(found.adware);
        break;
    }
  }
}

void SecurityModel::finishScan(const SecurityJob::Found& found) {
  // Catches up on checks not yet published, so the profiles come after them.
  arrived(found);
  // A scan given up before its checks (its job went) publishes nothing more.
  if (found.arrived == SecurityJob::kChecks) {
    profiles_ = found.profiles;
    profilesNeedAdmin_ = found.profilesNeedAdmin;
    emit profilesChanged();
    emit findingsChanged();
    // Enrolment can only turn managed_ on here; the next scan's own check sets it afresh.
    if (found.enrolled && !managed_) {
      managed_ = true;
      emit managedChanged();
    }
  }
  setScanning(false);
  // Set by the first scan to end, even one given up early, and not cleared again.
  if (!done_) {
    done_ = true;
    emit doneChanged();
  }
  // Emptied before the call, so the continuation may start a scan with one of its own, and a later
  // run started elsewhere does not repeat this one.
  if (Then then = std::exchange(scanThen_, nullptr)) then();
}

// ---- removal

void SecurityModel::remove(const QString& id, QObject* startup) {
  const std::string wanted = id.toStdString();
  auto it = std::find_if(adware_.begin(), adware_.end(), [&](const Adware::Finding& f) { return f.id() == wanted; });
  // Passes a copy, so the finding does not refer into adware_ while remove() emits its signal and
  // fills its captures. An unknown id does nothing.
  if (it != adware_.end()) remove(Adware::Finding(*it), startupOf(startup));
}

void SecurityModel::remove(const Adware::Finding& finding, const std::shared_ptr<StartupJob>& startup, Then then) {
  // A dropped call never runs its `then`.
  if (removing_ || !startup) return;
  setRemoving(true);
  removeThen_ = std::move(then);
  // Approval is asked here, on the calling thread, and handed to the worker as a plain value. The
  // worker has its own copies of the services and the finding, and shares ownership of the startup
  // engine.
  keep(inBackground(
      this,
      [s = services_, finding, startup, approved = approved()] {
        return SecurityJob::removeAdware(s, finding, *startup, approved);
      },
      [this, finding, startup](std::vector<std::string> left) { finishRemoval(finding, left, startup); }));
}

void SecurityModel::finishRemoval(const Adware::Finding& finding, const std::vector<std::string>& unmoved,
                                  const std::shared_ptr<StartupJob>& startup) {
  // Clears removing_ before the continuation runs, so that it may start another removal.
  auto end = [this] {
    setRemoving(false);
    if (Then then = std::exchange(removeThen_, nullptr)) then();
  };
  if (!unmoved.empty()) {
    // Approval is asked again, so the message fits the state at the end of the removal. The
    // finding stays listed and can be removed again.
    setStatus(approved() ? "Couldn't remove all of " + finding.name
                         : "Removing all of " + finding.name + " needs admin access");
    end();
    return;
  }
  // Starts from the list as it is now, which a scan may have replaced while the files moved. Only
  // entries equal to the removed finding go.
  std::vector<Adware::Finding> adware = adware_;
  std::erase(adware, finding);
  setAdware(std::move(adware));
  // Gone for the job's readers (the Overview) too.
  job_->runs().amend([finding](SecurityJob::Found& last) { std::erase(last.adware, finding); });
  // The message shows at once, but removing_ stays true until the reload has ended.
  setStatus(finding.name + " moved to the Trash");
  // Heard on the load's thread: the end is told here, unless the model went.
  startup->load(mailbox_.later<BackgroundItems::Scan>([end](const BackgroundItems::Scan&) { end(); }));
}
