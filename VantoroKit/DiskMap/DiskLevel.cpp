#include "VantoroKit/DiskMap/DiskLevel.h"

#include <algorithm>
#include <set>

#include "VantoroKit/DiskMap/DiskMapModel.h"
#include "VantoroKit/DiskMap/DiskNode.h"

DiskLevel::DiskLevel(DiskMapModel* model) : ListRows(model), model_(model) {}

std::vector<std::shared_ptr<DiskNode>> DiskLevel::shown() const {
  if (!focus_) return {};
  const size_t n = std::min(focus_->sorted.size(), size_t(DiskMapModel::kMaxRows));
  return {focus_->sorted.begin(), focus_->sorted.begin() + static_cast<std::ptrdiff_t>(n)};
}

void DiskLevel::reset(const std::shared_ptr<DiskNode>& focus) {
  const int before = count();
  beginResetModel();
  focus_ = focus;
  rows_ = shown();
  endResetModel();
  if (count() != before) emit countChanged();
}

void DiskLevel::update() {
  const int before = count();
  const std::vector<std::shared_ptr<DiskNode>> want = shown();
  const std::set<const DiskNode*> kept = [&] {
    std::set<const DiskNode*> out;
    for (const auto& n : want) out.insert(n.get());
    return out;
  }();
  // Rows that went, run by run.
  eachRunFromEnd(
      rows_.size(), [&](size_t i) { return kept.count(rows_[i].get()) == 0; },
      [&](size_t begin, size_t end) {
        beginRemoveRows({}, int(begin), int(end) - 1);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(begin),
                    rows_.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
      });
  // Then each place in order: a row that moved up, or one that came in from below the cap.
  for (size_t i = 0; i < want.size(); ++i) {
    if (i < rows_.size() && rows_[i] == want[i]) continue;
    const auto at = std::find(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.end(), want[i]);
    if (at != rows_.end()) {
      const int from = int(at - rows_.begin());
      beginMoveRows({}, from, from, {}, int(i));
      std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(i), at, at + 1);
      endMoveRows();
    } else {
      beginInsertRows({}, int(i), int(i));
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), want[i]);
      endInsertRows();
    }
  }
  // Every share is of the focus's size, which changed with the rest.
  if (!rows_.empty()) emit dataChanged(index(0), index(count() - 1));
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

QHash<int, QByteArray> DiskLevel::roleNames() const { return namesOf<Role>(); }
