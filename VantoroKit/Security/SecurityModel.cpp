#include "VantoroKit/Security/SecurityModel.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

#include "Platform/Text/Words.h"
#include "VantoroKit/Components/InBackground.h"

namespace {

QStringList strings(const std::vector<std::string>& list) {
  QStringList out;
  for (const std::string& s : list) out.push_back(QString::fromStdString(s));
  return out;
}

// The facility behind a protection row, where the row stands for one that not every system has.
std::optional<Words::Facility> facilityOf(const std::string& id) {
  if (id == "gatekeeper") return Words::Facility::gatekeeper;
  if (id == "xprotect") return Words::Facility::xprotect;
  return std::nullopt;
}

}  // namespace

std::vector<MacSetting> SecurityModel::shown(std::vector<MacSetting> rows) const {
  std::erase_if(rows, [](const MacSetting& row) {
    auto facility = facilityOf(row.id);
    return facility && !Words::has(*facility);
  });
  for (MacSetting& row : rows) {
    row.name = Words::say(row.name);
    row.detail = Words::say(row.detail);
    if (row.pane && !(services_.canOpenPane && services_.canOpenPane(*row.pane))) row.pane.reset();
  }
  return rows;
}

SecurityModel::SecurityModel(QObject* parent) : SecurityModel(SecurityServices::standard(), parent) {}

SecurityModel::SecurityModel(SecurityServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

SecurityModel::~SecurityModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

void SecurityModel::keep(QFuture<void> work) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

int SecurityModel::findings() const {
  auto off =
      std::count_if(settings_.begin(), settings_.end(), [](const MacSetting& s) { return s.counts && s.on == false; });
  auto forced = std::count_if(profiles_.begin(), profiles_.end(), [](const ConfigProfile& p) { return p.finding; });
  return static_cast<int>(off + forced + adware_.size());
}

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
  if (!permissions_) return out;
  for (Permission::Kind kind : Permission::kinds()) {
    QVariantList apps;
    for (const Permission& p : *permissions_) {
      if (p.kind != kind) continue;
      const bool found = p.appURL && services_.exists(*p.appURL);
      apps.push_back(QVariantMap{{"id", QString::fromStdString(p.id())},
                                 {"name", QString::fromStdString(p.name)},
                                 {"client", QString::fromStdString(p.client)},
                                 {"icon", found ? QString::fromStdString(*p.appURL) : QString()},
                                 // The grant outlives the app: its file is gone, or no app has the identifier.
                                 {"appMissing", p.appURL ? !found : !p.isPath}});
    }
    if (apps.isEmpty()) continue;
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
  status_ = std::move(s);
  emit statusChanged();
}

// ---- scan

void SecurityModel::scan(QObject* startup) { scan(qobject_cast<BackgroundModel*>(startup)); }

void SecurityModel::scan(BackgroundModel* startup, Then then) {
  if (scanning_ || !startup) return;
  setScanning(true);
  scanThen_ = std::move(then);
  if (startup->items().empty() && startup->login().empty() && !startup->loading()) {
    // The Startup model may outlive this one: its answer then reaches nobody.
    startup->load([self = QPointer(this), startup] {
      if (self) self->runChecks(startup);
    });
  } else {
    runChecks(startup);
  }
}

void SecurityModel::runChecks(BackgroundModel* startup) {
  // Every check starts now; each result is published once those before it are.
  arrived_.assign(5, nullptr);
  published_ = 0;
  keep(inBackground(
      this, [s = services_] { return s.settings(); },
      [this](std::vector<MacSetting> r) {
        arrive(0, [this, r = std::move(r)]() mutable {
          settings_ = shown(std::move(r));
          emit settingsChanged();
          emit findingsChanged();
        });
      }));
  keep(inBackground(
      this, [s = services_] { return s.permissions(); },
      [this](std::optional<std::vector<Permission>> r) {
        arrive(1, [this, r = std::move(r)]() mutable {
          permissions_ = std::move(r);
          emit permissionsChanged();
        });
      }));
  keep(inBackground(
      this, [s = services_] { return s.extensions(); },
      [this](std::vector<BrowserExtension> r) {
        arrive(2, [this, r = std::move(r)]() mutable {
          extensions_ = std::move(r);
          emit extensionsChanged();
        });
      }));
  keep(inBackground(
      this, [s = services_] { return s.managed(); },
      [this](bool r) {
        arrive(3, [this, r] {
          if (r == managed_) return;
          managed_ = r;
          emit managedChanged();
        });
      }));
  keep(inBackground(
      this,
      [s = services_, jobs = startup->items(), login = startup->login()] {
        return Adware::find(s.apps(), jobs, login);
      },
      [this](std::vector<Adware::Finding> found) {
        arrive(4, [this, found = std::move(found)]() mutable { setAdware(std::move(found)); });
      }));
}

void SecurityModel::arrive(size_t index, std::function<void()> publish) {
  arrived_[index] = std::move(publish);
  while (published_ < arrived_.size() && arrived_[published_]) arrived_[published_++]();
  if (published_ == arrived_.size()) listProfiles();
}

// After the checks: the helper's listing of every account and the machine,
// else the user's own, which may miss the machine's.
void SecurityModel::listProfiles() {
  struct Listed {
    std::vector<ConfigProfile> profiles;
    bool needAdmin = false;
    bool enrolled = false;
  };
  keep(inBackground(
      this,
      [s = services_, approved = approved(), extensions = extensions_]() -> Listed {
        // Linux keeps them where the user may read them all: no admin needed.
        if (s.forced)
          if (auto forced = s.forced(extensions)) return {std::move(forced->profiles), false, forced->enrolled};
        if (approved) {
          if (auto text = s.adminProfiles()) return {ConfigProfiles::parse(*text), false, false};
        }
        return {ConfigProfiles::parse(s.userProfiles()), true, false};
      },
      [this](Listed listed) {
        profiles_ = std::move(listed.profiles);
        profilesNeedAdmin_ = listed.needAdmin;
        emit profilesChanged();
        emit findingsChanged();
        if (listed.enrolled && !managed_) {
          managed_ = true;
          emit managedChanged();
        }
        finishScan();
      }));
}

void SecurityModel::finishScan() {
  arrived_.clear();
  setScanning(false);
  if (!done_) {
    done_ = true;
    emit doneChanged();
  }
  if (Then then = std::exchange(scanThen_, nullptr)) then();
}

// ---- removal

void SecurityModel::remove(const QString& id, QObject* startup) {
  const std::string wanted = id.toStdString();
  auto it = std::find_if(adware_.begin(), adware_.end(), [&](const Adware::Finding& f) { return f.id() == wanted; });
  if (it != adware_.end()) remove(Adware::Finding(*it), qobject_cast<BackgroundModel*>(startup));
}

void SecurityModel::remove(const Adware::Finding& finding, BackgroundModel* startup, Then then) {
  if (removing_ || !startup) return;
  setRemoving(true);
  removeThen_ = std::move(then);
  switchOff(finding.labels, startup, [this, finding, startup] { moveFiles(finding, startup); });
}

// The jobs one after another; a label without a job, or a job already off, is passed over.
void SecurityModel::switchOff(std::vector<std::string> labels, BackgroundModel* startup, Then next) {
  while (!labels.empty()) {
    const std::string label = labels.front();
    labels.erase(labels.begin());
    const auto& items = startup->items();
    auto job = std::find_if(items.begin(), items.end(), [&](const BackgroundItem& i) { return i.label == label; });
    if (job == items.end() || !job->enabled) continue;
    startup->toggle(BackgroundItem(*job), false,
                    [self = QPointer(this), labels = std::move(labels), startup, next = std::move(next)] {
                      if (self) self->switchOff(labels, startup, next);
                    });
    return;
  }
  next();
}

void SecurityModel::moveFiles(const Adware::Finding& finding, BackgroundModel* startup) {
  // Files already gone are neither moved nor failures.
  std::vector<std::string> present;
  for (const std::string& f : finding.files)
    if (services_.exists(f)) present.push_back(f);
  if (present.empty()) {
    finishRemoval(finding, {}, startup);
    return;
  }
  keep(inBackground(
      this, [s = services_, present] { return s.trash(present); },
      [this, finding, startup](std::vector<std::string> unmoved) {
        if (unmoved.empty() || !approved()) {
          finishRemoval(finding, unmoved, startup);
          return;
        }
        keep(inBackground(
            this,
            [s = services_, unmoved] {
              std::vector<std::string> left = unmoved;
              // Without an answer from the helper nothing more moved.
              if (auto moved = s.adminTrash(unmoved)) {
                std::erase_if(left, [&](const std::string& p) { return moved->count(s.rootPath(p)) > 0; });
              }
              return left;
            },
            [this, finding, startup](std::vector<std::string> left) { finishRemoval(finding, left, startup); }));
      }));
}

void SecurityModel::finishRemoval(const Adware::Finding& finding, const std::vector<std::string>& unmoved,
                                  BackgroundModel* startup) {
  auto end = [this] {
    setRemoving(false);
    if (Then then = std::exchange(removeThen_, nullptr)) then();
  };
  if (!unmoved.empty()) {
    setStatus(approved() ? "Couldn't remove all of " + finding.name
                         : "Removing all of " + finding.name + " needs admin access");
    end();
    return;
  }
  std::vector<Adware::Finding> adware = adware_;
  std::erase(adware, finding);
  setAdware(std::move(adware));
  setStatus(finding.name + " moved to the Trash");
  startup->load([self = QPointer(this), end] {
    if (self) end();
  });
}
