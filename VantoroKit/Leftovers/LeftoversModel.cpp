#include "VantoroKit/Leftovers/LeftoversModel.h"

#include <set>
#include <unordered_map>

#include "VantoroKit/Core/FS.h"

LeftoversModel::LeftoversModel(QObject* parent)
    : LeftoversModel(
          [] {
            const auto installed = InstalledSoftware::Snapshot::read();
            return Leftovers::find(FS::home() + "/Library",
                                   Leftovers::installedIDs(Leftovers::defaultRoots(), installed), installed);
          },
          parent) {}

LeftoversModel::LeftoversModel(Find find, QObject* parent)
    : FinderModel("Leftovers", parent),
      find_(std::move(find)),
      rows_(new FileGroups<Shown>(
          [](const Shown& g) {
            int64_t size = 0;
            for (const FileItem& item : g.files) size += item.size;
            return QVariantMap{{"id", QString::fromStdString(g.app)},
                               {"name", QString::fromStdString(LeftoverGroup{g.app, {}, g.title}.name())},
                               {"size", QVariant::fromValue<qint64>(size)}};
          },
          this, 1)) {
  connect(rows_, &GroupRows::picksChanged, this, &LeftoversModel::totalChanged);
  connect(rows_, &GroupRows::groupsChanged, this, &LeftoversModel::groupsChanged);
}

std::vector<LeftoverGroup> LeftoversModel::groups() const {
  std::vector<LeftoverGroup> out;
  for (const Shown& g : rows_->all()) out.push_back({g.app, g.files, g.title});
  return out;
}

int LeftoversModel::count() const { return rows_->countFrom(0); }

int LeftoversModel::selectedCount() const { return rows_->selectedFrom(0); }

void LeftoversModel::setAllSelected(bool on) { rows_->setSelectedFrom(0, on); }

std::vector<FileItem> LeftoversModel::ticked() const {
  std::vector<FileItem> out;
  for (const Shown& g : rows_->all())
    for (const FileItem& item : g.files)
      if (item.selected) out.push_back(item);
  return out;
}

std::function<FinderModel::Publish()> LeftoversModel::finder() {
  return [this, find = find_] { return Publish([this, found = find()]() mutable { setGroups(std::move(found)); }); };
}

bool LeftoversModel::shrinks(const std::vector<LeftoverGroup>& fresh) const {
  const std::vector<Shown>& shown = rows_->all();
  size_t g = 0;
  for (const LeftoverGroup& f : fresh) {
    while (g < shown.size() && shown[g].app != f.id) ++g;
    if (g == shown.size()) return false;
    size_t i = 0;
    for (const FileItem& item : f.items) {
      while (i < shown[g].files.size() && shown[g].files[i].url != item.url) ++i;
      // A size that changed is news the rows would not show.
      if (i == shown[g].files.size() || shown[g].files[i].size != item.size) return false;
      ++i;
    }
    ++g;
  }
  return true;
}

void LeftoversModel::setGroups(std::vector<LeftoverGroup> groups) {
  if (!rows_->all().empty() && shrinks(groups)) {
    // Entries moved away: their rows go, the rest take the scan's ticks in place.
    std::set<std::string> stay;
    std::unordered_map<std::string, bool> ticks;
    for (const LeftoverGroup& g : groups)
      for (const FileItem& item : g.items) {
        stay.insert(item.url);
        ticks[item.url] = item.selected;
      }
    std::set<std::string> gone;
    for (const Shown& g : rows_->all())
      for (const FileItem& item : g.files)
        if (stay.count(item.url) == 0) gone.insert(item.url);
    rows_->drop(gone);
    std::vector<std::pair<QString, QString>> flips;
    for (const Shown& g : rows_->all())
      for (const FileItem& item : g.files)
        if (item.selected != ticks[item.url])
          flips.emplace_back(QString::fromStdString(g.id.string()), QString::fromStdString(item.id.string()));
    for (const auto& [group, file] : flips) rows_->pick(group, file, !rows_->isPicked(group, file));
    emit totalChanged();
    return;
  }
  std::vector<Shown> shown;
  for (LeftoverGroup& g : groups)
    shown.push_back({Uuid::random(), std::move(g.id), std::move(g.items), std::move(g.title)});
  rows_->set(std::move(shown));
  emit totalChanged();
}
