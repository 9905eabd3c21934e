#include "VantoroKit/DiskMap/DiskLevel.h"

#include <QMetaEnum>

#include <algorithm>

#include "VantoroKit/DiskMap/DiskMapModel.h"
#include "VantoroKit/DiskMap/DiskNode.h"

DiskLevel::DiskLevel(DiskMapModel* model) : QAbstractListModel(model), model_(model) {}

void DiskLevel::reset(const std::shared_ptr<DiskNode>& focus) {
  const int before = count();
  beginResetModel();
  focus_ = focus;
  rows_.clear();
  if (focus) {
    const size_t n = std::min(focus->sorted.size(), size_t(DiskMapModel::kMaxRows));
    rows_.assign(focus->sorted.begin(), focus->sorted.begin() + static_cast<std::ptrdiff_t>(n));
  }
  endResetModel();
  if (count() != before) emit countChanged();
}

void DiskLevel::marksChanged() {
  if (!rows_.empty()) emit dataChanged(index(0), index(count() - 1), {int(Role::collected)});
}

int DiskLevel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant DiskLevel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const std::shared_ptr<DiskNode>& node = rows_[size_t(index.row())];
  switch (Role(role)) {
    case Role::nodeId:
      return model_->idOf(node);
    case Role::name:
      return QString::fromStdString(node->name);
    case Role::path:
      return QString::fromStdString(node->url().value_or(std::string()));
    case Role::size:
      return qint64(node->size);
    case Role::share:
      return focus_ && focus_->size >= 1 ? double(node->size) / double(focus_->size) : 0.0;
    case Role::hasChildren:
      return !node->sorted.empty();
    case Role::collected:
      return model_->isCollected(node);
    case Role::movable:
      return model_->movable(node);
  }
  return {};
}

QHash<int, QByteArray> DiskLevel::roleNames() const {
  QHash<int, QByteArray> names;
  const QMetaEnum roles = QMetaEnum::fromType<Role>();
  for (int i = 0; i < roles.keyCount(); ++i) names.insert(roles.value(i), roles.key(i));
  return names;
}
