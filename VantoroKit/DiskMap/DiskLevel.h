// The rows of the disk map's focused folder (the model's `level`): its
// largest children, at most DiskMapModel::kMaxRows, largest first. Each row
// reads its node live; a new focus lists afresh, a change under the same
// focus (items moved away, sizes and order changed) goes row by row.
// Main thread only, like its model.
#pragma once

#include "VantoroKit/Components/ListRows.h"

#include <QHash>

#include <memory>
#include <vector>

class DiskMapModel;
class DiskNode;

class DiskLevel : public ListRows {
  Q_OBJECT

 public:
  enum class Role {
    nodeId = Qt::UserRole + 1,  // the id the model hands out
    name,                       // one path component, made readable
    path,                       // the item's location, made readable; empty without one
    size,                       // allocated bytes
    share,                      // size over the focused folder's size; 0 when that is below 1
    hasChildren,                // whether it has children to open
    collected,                  // the node or a folder above it is in the collector
    movable,                    // the page may collect it and move it to the Trash
  };
  Q_ENUM(Role)

  explicit DiskLevel(DiskMapModel* model);

  // Lists the children of `focus` (none when null) afresh.
  void reset(const std::shared_ptr<DiskNode>& focus);
  // The focus's children changed (removed, resized, resorted): removes,
  // moves and inserts rows to match, then announces the sizes.
  void update();
  // The collected marks changed.
  void marksChanged();

  int count() const { return int(rows_.size()); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  DiskMapModel* model_;
  std::shared_ptr<DiskNode> focus_;
  std::vector<std::shared_ptr<DiskNode>> rows_;

  // The rows the focus shows now.
  std::vector<std::shared_ptr<DiskNode>> shown() const;
};
