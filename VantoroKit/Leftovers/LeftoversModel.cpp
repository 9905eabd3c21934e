#include "VantoroKit/Leftovers/LeftoversModel.h"

#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Core/FS.h"

LeftoversModel::LeftoversModel(QObject* parent)
    : LeftoversModel([] { return Leftovers::find(FS::home() + "/Library", Leftovers::installedIDs()); }, parent) {}

LeftoversModel::LeftoversModel(Find find, QObject* parent) : FinderModel("Leftovers", parent), find_(std::move(find)) {}

std::vector<LeftoverGroup> LeftoversModel::groups() const {
  std::vector<LeftoverGroup> out;
  for (const Shown& g : groups_) out.push_back({g.id, g.items->items()});
  return out;
}

int LeftoversModel::count() const {
  int n = 0;
  for (const Shown& g : groups_) n += g.items->count();
  return n;
}

int LeftoversModel::selectedCount() const {
  int n = 0;
  for (const Shown& g : groups_) n += g.items->selectedCount();
  return n;
}

void LeftoversModel::setAllSelected(bool on) {
  for (const Shown& g : groups_) g.items->setAllSelected(on);
}

std::vector<FileItem> LeftoversModel::ticked() const {
  std::vector<FileItem> out;
  for (const Shown& g : groups_)
    for (const FileItem& item : g.items->items())
      if (item.selected) out.push_back(item);
  return out;
}

std::function<FinderModel::Publish()> LeftoversModel::finder() {
  return [this, find = find_] { return Publish([this, found = find()]() mutable { setGroups(std::move(found)); }); };
}

void LeftoversModel::setGroups(std::vector<LeftoverGroup> groups) {
  // The page may still hold the old lists until it has read the new groups.
  for (Shown& g : groups_) g.items->deleteLater();
  groups_.clear();
  groupsList_.clear();
  for (LeftoverGroup& g : groups) {
    auto* items = new FileItemList(this);
    connect(items, &FileItemList::picksChanged, this, &LeftoversModel::totalChanged);
    int64_t size = 0;
    for (const FileItem& item : g.items) size += item.size;
    groupsList_.append(QVariantMap{{"id", QString::fromStdString(g.id)},
                                   {"name", QString::fromStdString(g.name())},
                                   {"size", QVariant::fromValue<qint64>(size)},
                                   {"items", QVariant::fromValue<QObject*>(items)}});
    items->set(std::move(g.items));
    groups_.push_back({std::move(g.id), items});
  }
  emit groupsChanged();
  emit totalChanged();
}
