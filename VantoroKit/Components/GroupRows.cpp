#include "VantoroKit/Components/GroupRows.h"

#include <algorithm>

QObject* GroupRows::filesOf(int row) {
  if (row < 0 || row >= rows_ || locate(row).second >= 0) return nullptr;
  return new GroupFiles(this, row);  // no parent: the script engine that asked owns it
}

int GroupRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

std::pair<size_t, int> GroupRows::locate(int row) const {
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), row);
  const size_t group = static_cast<size_t>(next - starts_.begin()) - 1;
  return {group, row - starts_[group] - 1};
}

QVariant GroupRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || role < static_cast<int>(Role::kind)) return {};
  const auto [group, file] = locate(index.row());
  const std::vector<FileItem>& files = filesAt(group);
  switch (static_cast<Role>(role)) {
    case Role::kind:
      return file < 0 ? QStringLiteral("header") : QStringLiteral("file");
    case Role::groupId:
      return QString::fromStdString(groupIdAt(group).string());
    case Role::fileCount:
      return static_cast<int>(files.size());
    case Role::info:
      return infoAt(group);
    default:
      break;
  }
  // Every role has a value on every row: a delegate takes them all.
  if (file < 0) return static_cast<Role>(role) == Role::selected ? QVariant(false) : QVariant(QString());
  const FileItem& f = files[static_cast<size_t>(file)];
  switch (static_cast<Role>(role)) {
    case Role::fileId:
      return QString::fromStdString(f.id.string());
    case Role::url:
      return QString::fromStdString(f.url);
    case Role::size:
      return QVariant::fromValue<qint64>(f.size);
    case Role::selected:
      return f.selected;
    case Role::label:
      return f.label ? QString::fromStdString(*f.label) : QString();
    default:
      return {};
  }
}

bool GroupRows::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rows_ || role != static_cast<int>(Role::selected)) return false;
  const auto [group, file] = locate(index.row());
  if (file < 0) return false;
  if (tick(group, static_cast<size_t>(file), value.toBool())) {
    emit dataChanged(index, index, {role});
    emit picksChanged();
  }
  return true;
}

Qt::ItemFlags GroupRows::flags(const QModelIndex& index) const {
  return index.isValid() ? QAbstractListModel::flags(index) | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QHash<int, QByteArray> GroupRows::roleNames() const { return namesOf<Role>(); }

void GroupRows::recount() {
  starts_.clear();
  starts_.reserve(groupCount());
  int row = 0;
  for (size_t g = 0; g < groupCount(); ++g) {
    starts_.push_back(row);
    row += 1 + static_cast<int>(filesAt(g).size());
  }
  rows_ = row;
}

void GroupRows::changed(int first, int last, Role role) {
  if (first > last) return;
  emit dataChanged(index(first), index(last), {static_cast<int>(role)});
}

GroupFiles::GroupFiles(GroupRows* rows, int header) : rows_(rows), header_(rows->index(header)) {
  connect(rows, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            if (!header_.isValid()) return;
            const int first = std::max(from.row(), header_.row() + 1) - header_.row() - 1;
            const int last = std::min(to.row(), header_.row() + rowCount()) - header_.row() - 1;
            if (first <= last) emit dataChanged(index(first), index(last), roles);
          });
  connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
    if (!overlaps(first, last)) return;
    beginResetModel();
    restarting_ = true;
  });
  connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] {
    if (!restarting_) return;
    restarting_ = false;
    endResetModel();
  });
  connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(rows, &QAbstractItemModel::modelReset, this, [this] {
    header_ = QPersistentModelIndex();  // the groups were replaced: this one is gone
    endResetModel();
  });
}

bool GroupFiles::overlaps(int first, int last) const {
  if (!header_.isValid()) return false;
  const int h = header_.row();
  return first <= h + rowCount() && last >= h;
}

QModelIndex GroupFiles::outer(int row) const {
  if (!rows_ || !header_.isValid() || row < 0 || row >= rowCount()) return {};
  return rows_->index(header_.row() + 1 + row);
}

int GroupFiles::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !rows_ || !header_.isValid() || restarting_) return 0;
  return rows_->data(header_, static_cast<int>(GroupRows::Role::fileCount)).toInt();
}

QVariant GroupFiles::data(const QModelIndex& index, int role) const {
  const QModelIndex at = outer(index.row());
  return at.isValid() ? rows_->data(at, role) : QVariant();
}

bool GroupFiles::setData(const QModelIndex& index, const QVariant& value, int role) {
  const QModelIndex at = outer(index.row());
  return at.isValid() && rows_->setData(at, value, role);
}

Qt::ItemFlags GroupFiles::flags(const QModelIndex& index) const {
  return index.isValid() ? QAbstractListModel::flags(index) | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QHash<int, QByteArray> GroupFiles::roleNames() const { return rows_ ? rows_->roleNames() : QHash<int, QByteArray>(); }
