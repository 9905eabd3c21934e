#include "VantoroKit/Updates/UpdatesModel.h"

#include <chrono>
#include <utility>

#include "VantoroKit/Components/HandOff.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/QtText.h"

namespace {

// The app's links open off the main thread, and a failure says so in the window.
UpdatesServices handingOff(UpdatesServices s) {
  s.open = [](const std::string& url) { HandOff::openUrl(q(url)); };
  return s;
}

}  // namespace

UpdatesModel::UpdatesModel(QObject* parent) : UpdatesModel(handingOff(UpdatesServices::standard()), parent) {}

UpdatesModel::UpdatesModel(UpdatesServices services, QObject* parent)
    : UpdatesModel(std::make_shared<UpdatesJob>(std::move(services)), parent) {}

UpdatesModel::UpdatesModel(std::shared_ptr<UpdatesJob> job, QObject* parent)
    : QObject(parent),
      job_(std::move(job)),
      services_(job_->services()),
      updateRows_(new UpdateRows(this)),
      upToDateRows_(new BundleRows(this)),
      cantCheckRows_(new BundleRows(this)),
      failedRows_(new BundleRows(this)) {
  // Anything but a date counts as never checked.
  if (services_.settings) lastCheck_ = Updates::lastCheck(*services_.settings);
  // Each change of the lists reaches the rows, which announce only the rows that changed.
  auto updates = [this] { updateRows_->set(updateRowsNow()); };
  connect(this, &UpdatesModel::updatesChanged, this, updates);
  connect(this, &UpdatesModel::installingChanged, this, updates);
  connect(this, &UpdatesModel::resultsChanged, this, updates);
  connect(this, &UpdatesModel::upToDateChanged, this, [this] { upToDateRows_->set(bundleRows(upToDate_)); });
  connect(this, &UpdatesModel::cantCheckChanged, this, [this] { cantCheckRows_->set(bundleRows(cantCheck_)); });
  connect(this, &UpdatesModel::failedChanged, this, [this] { failedRows_->set(bundleRows(failed_)); });
  listening_ = mailbox_.listen<Updates::Checked>(
      job_->runs(), [this] { started(); }, {}, [this](const Updates::Checked& c) { publish(c); });
}

UpdatesModel::~UpdatesModel() { installWork_.waitForFinished(); }

std::vector<UpdateRows::Row> UpdatesModel::updateRowsNow() const {
  std::vector<UpdateRows::Row> out;
  for (const AppUpdate& u : updates_) {
    UpdateRows::Row r;
    const std::string id = u.id();
    r.id = q(id);
    r.name = q(u.name);
    r.source = q(std::string(rawValue(u.source)));
    r.store = u.source == AppUpdate::Source::appStore;
    r.hasApp = u.app.has_value();
    r.appPath = u.app ? q(u.app->url) : QString();
    r.installed = q(u.installed);
    r.available = q(u.available);
    r.notes = u.item && u.item->notes ? q(*u.item->notes) : QString();
    r.storeURL = u.storeURL ? q(*u.storeURL) : QString();
    r.installing = installing_.count(id) > 0;
    if (auto it = results_.find(id); it != results_.end()) {
      r.hasResult = true;
      r.result = q(it->second);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<BundleRows::Row> UpdatesModel::bundleRows(const std::vector<AppBundle>& apps) {
  std::vector<BundleRows::Row> out;
  for (const AppBundle& a : apps) out.push_back({q(a.id()), q(a.url), q(a.name), q(a.version)});
  return out;
}

QDateTime UpdatesModel::lastCheckTime() const {
  if (!lastCheck_) return {};
  using namespace std::chrono;
  return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(lastCheck_->time_since_epoch()).count());
}

QStringList UpdatesModel::installingList() const {
  QStringList out;
  for (const std::string& id : installing_) out.push_back(q(id));
  return out;
}

QVariantMap UpdatesModel::resultsMap() const {
  QVariantMap out;
  for (const auto& [id, message] : results_) out[q(id)] = q(message);
  return out;
}

bool UpdatesModel::caskNameIsSafe(const std::string& cask) {
  auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (cask.empty() || !plain(cask.front())) return false;
  for (char c : cask) {
    if (!plain(c) && c != '@' && c != '.' && c != '_' && c != '+' && c != '-') return false;
  }
  return true;
}

// ---- checking ----

void UpdatesModel::check() {
  if (checking_) return;
  job_->check();
}

// A check started, here or by the smart scan.
void UpdatesModel::started() {
  checking_ = true;
  emit checkingChanged();
  if (status_) {
    status_.reset();
    emit statusChanged();
  }
}

void UpdatesModel::publish(Updates::Checked c) {
  UpdateChecker::Result& r = c.result;
  updates_ = std::move(r.updates);
  emit updatesChanged();
  upToDate_ = std::move(r.upToDate);
  emit upToDateChanged();
  cantCheck_ = std::move(r.cantCheck);
  emit cantCheckChanged();
  failed_ = std::move(r.failed);
  emit failedChanged();
  if (r.systemPackages != systemPackages_) {
    systemPackages_ = r.systemPackages;
    emit systemPackagesChanged();
  }
  if (c.stamped) {
    lastCheck_ = c.stamped;
    emit lastCheckChanged();
  }
  checking_ = false;
  emit checkingChanged();
  if (!done_) {
    done_ = true;
    emit doneChanged();
  }
  emit checkFinished();
}

// ---- installing ----

void UpdatesModel::install(const QString& id) {
  const std::string wanted = id.toStdString();
  for (const AppUpdate& u : updates_) {
    if (u.id() == wanted) {
      const AppUpdate copy = u;  // install() may change the list
      install(copy);
      return;
    }
  }
}

void UpdatesModel::install(const AppUpdate& u) {
  const std::string id = u.id();
  if (!installing_.insert(id).second) return;
  emit installingChanged();
  if (u.source != AppUpdate::Source::appStore) {
    queue_.push_back(u);
    startNext();
    return;
  }
  // The store installs its own apps; the row says where it went.
  if (u.storeURL && services_.open) services_.open(*u.storeURL);
  setResult(id, "Opened in the App Store");
  installing_.erase(id);
  emit installingChanged();
  emit installFinished(q(id));
}

void UpdatesModel::startNext() {
  if (busy_ || queue_.empty()) return;
  const AppUpdate u = queue_.front();
  queue_.pop_front();
  busy_ = true;
  const std::string id = u.id();

  if (u.source == AppUpdate::Source::sparkle) {
    auto work = [install = services_.install, u]() -> std::optional<UpdateInstaller::Failure> {
      try {
        return install(u);
      } catch (const std::exception&) {
        return UpdateInstaller::Failure{UpdateInstaller::Failure::Kind::downloadFailed, {}};
      }
    };
    installWork_ = inBackground(this, std::move(work), [this, u, id](std::optional<UpdateInstaller::Failure> failure) {
      if (failure) {
        setResult(id, failure->message());
      } else {
        removeUpdate(id);
        status_ = u.name + " updated to " + u.available + " \u00B7 the old version is in the Trash";
        emit statusChanged();
      }
      finishInstall(u);
    });
    return;
  }

  if (u.source == AppUpdate::Source::flatpak) {
    auto work = [update = services_.updateFlatpak, u]() -> std::optional<std::string> {
      if (!update) return "Flatpak isn't available";
      try {
        return update(u);
      } catch (const std::exception&) {
        return "Flatpak couldn't update " + u.name;
      }
    };
    installWork_ = inBackground(this, std::move(work), [this, u, id](std::optional<std::string> failure) {
      if (failure) {
        setResult(id, *failure);
      } else {
        removeUpdate(id);
        status_ = u.name + " updated to " + u.available;
        emit statusChanged();
      }
      finishInstall(u);
    });
    return;
  }

  // Homebrew: only a cask name that cannot pass for anything else is handed over.
  const std::optional<std::string> brew = services_.brew ? services_.brew() : std::nullopt;
  if (!brew || !u.cask || !caskNameIsSafe(*u.cask)) {
    finishInstall(u);
    return;
  }
  auto work = [run = services_.runBrew, path = *brew, cask = *u.cask] {
    try {
      return run(path, {"upgrade", "--cask", cask}, kBrewTimeout).ok;
    } catch (const std::exception&) {
      return false;
    }
  };
  installWork_ = inBackground(this, std::move(work), [this, u, id](bool ok) {
    if (ok)
      removeUpdate(id);
    else
      setResult(id, "Homebrew couldn't update it");
    finishInstall(u);
  });
}

void UpdatesModel::finishInstall(const AppUpdate& u) {
  const std::string id = u.id();
  installing_.erase(id);
  busy_ = false;
  emit installingChanged();
  emit installFinished(q(id));
  walkStep(id);
  startNext();
}

void UpdatesModel::removeUpdate(const std::string& id) {
  const size_t before = updates_.size();
  std::erase_if(updates_, [&](const AppUpdate& u) { return u.id() == id; });
  if (updates_.size() == before) return;
  emit updatesChanged();
  // Gone for the job's readers (the Overview) too.
  job_->runs().amend([id](Updates::Checked& last) {
    std::erase_if(last.result.updates, [&](const AppUpdate& u) { return u.id() == id; });
  });
}

void UpdatesModel::setResult(const std::string& id, std::string message) {
  results_[id] = std::move(message);
  emit resultsChanged();
}

void UpdatesModel::installAll() {
  if (walk_) return;  // one walk at a time
  walk_.emplace();
  std::vector<AppUpdate> todo;
  for (const AppUpdate& u : updates_) {
    if (u.source == AppUpdate::Source::appStore) continue;
    // One already being installed is not waited for, as a second press returns at once.
    if (installing_.count(u.id())) continue;
    if (walk_->insert(u.id()).second) todo.push_back(u);
  }
  // Every id is in the walk before the first install, which may end at once.
  for (const AppUpdate& u : todo) install(u);
  walkStep({});
}

void UpdatesModel::walkStep(const std::string& id) {
  if (!walk_) return;
  walk_->erase(id);
  if (!walk_->empty()) return;
  walk_.reset();
  // The store shows its own updates page for the store apps still listed.
  for (const AppUpdate& u : updates_) {
    if (u.source == AppUpdate::Source::appStore) {
      if (services_.open) services_.open("macappstore://showUpdatesPage");
      return;
    }
  }
}

void UpdatesModel::open(const QString& url) {
  if (services_.open && !url.isEmpty()) services_.open(url.toStdString());
}
