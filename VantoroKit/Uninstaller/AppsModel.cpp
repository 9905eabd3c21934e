#include "VantoroKit/Uninstaller/AppsModel.h"

#include <algorithm>

#include "Platform/Files/Files.h"
#include "Platform/Text/Text.h"
#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Uninstaller/AppList.h"

AppsModel::AppsModel(QObject* parent) : AppsModel(AppsServices::standard(), parent) {}

AppsModel::AppsModel(AppsServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), filtered_(new AppList(this)), files_(new FileItemList(this)) {
  connect(files_, &FileItemList::picksChanged, this, &AppsModel::totalChanged);
}

// Continuations bound to this object are dropped with it; only the worker
// steps, which hold copies of what they need, are waited for.
AppsModel::~AppsModel() {
  for (QFuture<void>& w : workers_) w.waitForFinished();
}

void AppsModel::keep(QFuture<void> work) {
  std::erase_if(workers_, [](const QFuture<void>& w) { return w.isFinished(); });
  workers_.push_back(std::move(work));
}

const std::vector<FileItem>& AppsModel::files() const { return files_->items(); }
QObject* AppsModel::filesObject() const { return files_; }

std::vector<AppEntry> AppsModel::filtered() const {
  if (search_.isEmpty()) return apps_;
  const std::string part = search_.toStdString();
  std::vector<AppEntry> out;
  for (const AppEntry& e : apps_)
    if (Text::containsIgnoringCase(e.name, part)) out.push_back(e);
  return out;
}

qint64 AppsModel::total() const {
  if (!selected_) return 0;
  int64_t sum = selected_->size;
  for (const FileItem& f : files())
    if (f.selected) sum += f.size;
  return sum;
}

QVariantMap AppsModel::entryMap(const AppEntry& e) { return AppList::map(e); }

QVariant AppsModel::selectedMap() const { return selected_ ? QVariant(entryMap(*selected_)) : QVariant(); }

// ---- setters: each announces only a real change

void AppsModel::setApps(std::vector<AppEntry> apps) {
  apps_ = std::move(apps);
  filtered_->set(filtered());
  emit appsChanged();
}

void AppsModel::setSelected(std::optional<AppEntry> app) {
  if (app == selected_) return;
  selected_ = std::move(app);
  emit selectedChanged();
  emit totalChanged();
}

void AppsModel::setFiles(std::vector<FileItem> files) {
  if (files.empty() && files_->items().empty()) return;
  files_->set(std::move(files));
}

void AppsModel::setSearch(const QString& text) {
  if (text == search_) return;
  search_ = text;
  emit searchChanged();
  filtered_->set(filtered());
}

void AppsModel::setLoading(bool v) {
  if (v == loading_) return;
  loading_ = v;
  emit loadingChanged();
}

void AppsModel::setStatus(std::optional<QString> s) {
  trashed_.reset();
  if (s == status_) return;
  status_ = std::move(s);
  emit statusChanged();
}

void AppsModel::setFindingFiles(bool v) {
  if (v == findingFiles_) return;
  findingFiles_ = v;
  emit findingFilesChanged();
}

void AppsModel::setUninstalling(bool v) {
  if (v == uninstalling_) return;
  uninstalling_ = v;
  emit uninstallingChanged();
}

// ---- operations

void AppsModel::load() {
  if (loading_) return;
  setLoading(true);
  keep(inBackground(this, services_.scan, [this](std::vector<AppEntry> found) {
    // Put back (from the Cleaning History or the desktop's Trash): the line no longer holds.
    if (trashed_ && std::any_of(found.begin(), found.end(), [&](const AppEntry& e) { return e.url == *trashed_; }))
      setStatus(std::nullopt);
    setApps(std::move(found));
    setLoading(false);
  }));
}

void AppsModel::select(const QString& id) { select(id.isEmpty() ? std::nullopt : Uuid::parse(id.toStdString())); }

void AppsModel::select(std::optional<Uuid> id) {
  std::optional<AppEntry> found;
  if (id) {
    auto it = std::find_if(apps_.begin(), apps_.end(), [&](const AppEntry& e) { return e.id == *id; });
    if (it != apps_.end()) found = *it;
  }
  setSelected(std::move(found));
  setFiles({});
  setStatus(std::nullopt);
  if (!selected_) return;
  setFindingFiles(true);
  // Every copy of the selected app shares its identifier and leaves the set with it.
  std::set<std::string> others;
  for (const AppEntry& e : apps_)
    if (e.bundleID != selected_->bundleID) others.insert(e.bundleID);
  auto work = [leftovers = services_.leftovers, app = *selected_, others = std::move(others)] {
    return leftovers(app, others);
  };
  keep(inBackground(this, std::move(work), [this, wanted = selected_->id](std::vector<FileItem> rows) {
    // A result for an app that is no longer selected is dropped; a later search clears the flag.
    if (!selected_ || selected_->id != wanted) return;
    setFiles(std::move(rows));
    setFindingFiles(false);
  }));
}

void AppsModel::setFileSelected(const QString& id, bool on) {
  if (auto u = Uuid::parse(id.toStdString())) files_->setSelected(*u, on);
}

void AppsModel::uninstall() {
  if (!selected_) return;
  // The app and its ticked files are taken now: a prune or another selection
  // while the bundle moves must change neither what moves nor the messages.
  const AppEntry app = *selected_;
  std::vector<FileItem> ticked;
  for (const FileItem& f : files())
    if (f.selected) ticked.push_back(f);
  if (uninstalling_ || findingFiles_) return;
  const QString name = q(app.name);
  if (services_.running && services_.running(app)) {
    setStatus(QStringLiteral("Quit ") + name + QStringLiteral(" first"));
    return;
  }
  setUninstalling(true);
  const bool approved = services_.adminApproved && services_.adminApproved();

  struct Outcome {
    bool moved = false;
    size_t skipped = 0;                  // ticked files that did not move
    std::optional<std::string> refusal;  // what Flatpak said when it kept the app
  };
  auto work = [s = services_, app, ticked, approved] {
    Outcome out;
    if (app.kind == AppEntry::Kind::flatpak) {
      // Flatpak removes its own app (asking polkit for a system one); its files follow only once it is gone.
      out.refusal = s.removeFlatpak ? s.removeFlatpak(app) : std::optional<std::string>("Flatpak isn't available");
      out.moved = !out.refusal;
    } else {
      // An AppImage is the user's own file or link: never moved as root.
      const Removal::Route route =
          app.kind == AppEntry::Kind::bundle ? Removal::Route::userThenHelper : Removal::Route::userOnly;
      out.moved = Removal::toTrash(s.movers(approved), {{app.url, app.size, route}}).moved.count(app.url) > 0;
    }
    if (!out.moved) return out;
    std::vector<Removal::Item> files;
    for (const FileItem& f : ticked) files.push_back({f.url, f.size, Removal::Route::userOnly});
    out.skipped = Removal::toTrash(s.movers(approved), files).left.size();
    return out;
  };
  keep(inBackground(this, std::move(work), [this, app, name](Outcome out) {
    if (out.refusal) {
      setStatus(name + QStringLiteral(" wasn't removed: ") + q(*out.refusal));
      setUninstalling(false);
      return;
    }
    if (!out.moved) {
      const bool approvedNow = services_.adminApproved && services_.adminApproved();
      setStatus(approvedNow ? QStringLiteral("Couldn't remove ") + name
                            : QStringLiteral("Removing ") + name + QStringLiteral(" needs admin access"));
      setUninstalling(false);
      return;
    }
    QString text = app.kind == AppEntry::Kind::flatpak ? name + QStringLiteral(" removed")
                                                       : name + QStringLiteral(" moved to the Trash");
    if (out.skipped > 0)
      text += QStringLiteral(" · ") + QString::number(out.skipped) + QStringLiteral(" leftovers skipped");
    setStatus(text);
    if (app.kind != AppEntry::Kind::flatpak) trashed_ = app.url;
    std::vector<AppEntry> rest = apps_;
    if (std::erase_if(rest, [&](const AppEntry& e) { return e.id == app.id; }) > 0) setApps(std::move(rest));
    setSelected(std::nullopt);
    setFiles({});
    setUninstalling(false);
  }));
}

Removal::Movers AppsServices::movers(bool approved) const {
  Removal::Movers m = Removal::Movers::standard();
  m.user = [trash = trash](const std::vector<std::string>& urls,
                           const std::unordered_map<std::string, int64_t>& sizes) {
    Trashed t = trash(urls, sizes);
    return FS::TrashResult{t.freed, std::move(t.failed)};
  };
  m.approved = [approved] { return approved; };
  m.helper = adminTrash;
  m.rootPath = rootPath;
  return m;
}

void AppsModel::pruneMissing() {
  prune([](const std::string& url) { return Files::absent(url); });
}

void AppsModel::prune(const std::set<std::string>& missing) {
  prune([&](const std::string& url) { return missing.count(url) > 0; });
}

void AppsModel::prune(const std::function<bool(const std::string&)>& gone) {
  if (loading_) return;
  std::vector<AppEntry> apps = apps_;
  // A Flatpak app's folder may lie where we cannot look (another installation); Flatpak's list says whether it is
  // there.
  auto missing = [&](const AppEntry& e) { return e.kind != AppEntry::Kind::flatpak && gone(e.url); };
  if (std::erase_if(apps, missing) > 0) {
    setApps(std::move(apps));
    if (selected_ && std::find(apps_.begin(), apps_.end(), *selected_) == apps_.end()) {
      setSelected(std::nullopt);
      setFiles({});
    }
  }
  std::vector<FileItem> files = this->files();
  if (std::erase_if(files, [&](const FileItem& f) { return gone(f.url); }) > 0) setFiles(std::move(files));
}
