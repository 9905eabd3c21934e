#include "VantoroKit/Components/FileItemList.h"

#include <algorithm>

void FileItemList::set(std::vector<FileItem> items) {
  const bool sized = items.size() != items_.size();
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
  if (sized) emit countChanged();
  emit picksChanged();
}

bool FileItemList::drop(const std::set<std::string>& gone) {
  bool ticked = false;
  const bool any = eachRunFromEnd(
      items_.size(), [&](size_t i) { return gone.count(items_[i].url) > 0; },
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ticked |= items_[i].selected;
        beginRemoveRows(QModelIndex(), static_cast<int>(begin), static_cast<int>(end) - 1);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(begin),
                     items_.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
      });
  if (!any) return false;
  emit countChanged();
  if (ticked) emit picksChanged();
  return true;
}

bool FileItemList::setSelected(const Uuid& id, bool on) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const FileItem& f) { return f.id == id; });
  if (it == items_.end()) return false;
  if (it->selected != on) {
    it->selected = on;
    const QModelIndex at = index(static_cast<int>(it - items_.begin()));
    emit dataChanged(at, at, {static_cast<int>(Role::selected)});
    emit picksChanged();
  }
  return true;
}

int FileItemList::selectedCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const FileItem& f) { return f.selected; }));
}

void FileItemList::setAllSelected(bool on) {
  bool changed = false;
  for (FileItem& f : items_) {
    changed |= f.selected != on;
    f.selected = on;
  }
  if (!changed) return;
  emit dataChanged(index(0), index(count() - 1), {static_cast<int>(Role::selected)});
  emit picksChanged();
}

int FileItemList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant FileItemList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const FileItem& f = items_[static_cast<size_t>(index.row())];
  const size_t slash = f.url.rfind('/');
  switch (static_cast<Role>(role)) {
    case Role::id:
      return QString::fromStdString(f.id.string());
    case Role::url:
      return QString::fromStdString(f.url);
    case Role::name:
      return QString::fromStdString(f.label ? *f.label : f.url.substr(slash + 1));
    case Role::folder:
      return QString::fromStdString(slash == std::string::npos ? std::string() : f.url.substr(0, slash));
    case Role::size:
      return QVariant::fromValue<qint64>(f.size);
    case Role::selected:
      return f.selected;
    case Role::label:
      return f.label ? QVariant(QString::fromStdString(*f.label)) : QVariant();
  }
  return {};
}

bool FileItemList::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= count() || role != static_cast<int>(Role::selected)) return false;
  return setSelected(items_[static_cast<size_t>(index.row())].id, value.toBool());
}

Qt::ItemFlags FileItemList::flags(const QModelIndex& index) const {
  return index.isValid() ? QAbstractListModel::flags(index) | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QHash<int, QByteArray> FileItemList::roleNames() const { return namesOf<Role>(); }
