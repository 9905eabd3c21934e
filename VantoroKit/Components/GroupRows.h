// Groups of files (sets of duplicates, groups of similar photos) as one list
// model for pages: a "header" row per group followed by a "file" row per
// file, in group order. A tick writes one row in place (setData on
// "selected") and announces that row only; groups and files that go are
// removed by rows. FileGroups holds the groups; this class keeps the rows.
//
// Main thread only, like the model that holds it.
#pragma once

#include "VantoroKit/Components/ListRows.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QVariantMap>

#include <cstddef>
#include <utility>
#include <vector>

#include "VantoroKit/Core/FileItem.h"

class GroupRows : public ListRows {
  Q_OBJECT
  Q_PROPERTY(int groupCount READ groupTotal NOTIFY groupsChanged)

 public:
  enum class Role {
    kind = Qt::UserRole + 1,  // "header" or "file"
    groupId,
    fileCount,  // the files of the row's group
    info,       // the group's own fields (a map; the holder's describe)
    fileId,     // file rows: the file's own fields, empty on headers
    url,
    size,
    selected,
    label,  // file rows: the name shown instead of the file's, empty when none
  };
  Q_ENUM(Role)

  using ListRows::ListRows;

  int count() const { return rows_; }
  int groupTotal() const { return static_cast<int>(groupCount()); }
  // The file rows of the group whose header is `row`, as a list of their
  // own (a row of tiles); owned by the caller's script engine.
  Q_INVOKABLE QObject* filesOf(int row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  // Groups came or went, or a group lost files.
  void groupsChanged();
  // A tick changed (one file, or many at once).
  void picksChanged();

 protected:
  virtual size_t groupCount() const = 0;
  virtual const Uuid& groupIdAt(size_t group) const = 0;
  virtual const std::vector<FileItem>& filesAt(size_t group) const = 0;
  virtual QVariantMap infoAt(size_t group) const = 0;
  // Ticks or unticks one file; whether it changed.
  virtual bool tick(size_t group, size_t file, bool on) = 0;

  // Recounts the rows from the groups (after a reset).
  void recount();
  // The row of a group's header (file = -1) or of one of its files.
  int rowOf(size_t group, int file) const { return starts_[group] + 1 + file; }
  // Removes `n` rows from `first`, all of `group`'s; `erase` drops them from
  // the groups meanwhile. `whole`: the group itself goes.
  template <class Erase>
  void removeRowsOf(size_t group, int first, int n, bool whole, Erase erase) {
    beginRemoveRows(QModelIndex(), first, first + n - 1);
    erase();
    if (whole) starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(group));
    for (size_t g = whole ? group : group + 1; g < starts_.size(); ++g) starts_[g] -= n;
    rows_ -= n;
    endRemoveRows();
  }
  // Inserts `n` rows at `first`, all of `group`'s; `insert` adds them to
  // the group meanwhile.
  template <class Insert>
  void insertRowsOf(size_t group, int first, int n, Insert insert) {
    beginInsertRows(QModelIndex(), first, first + n - 1);
    insert();
    for (size_t g = group + 1; g < starts_.size(); ++g) starts_[g] += n;
    rows_ += n;
    endInsertRows();
  }
  // Announces a change of `role` on rows [first, last].
  void changed(int first, int last, Role role);
  // The group and file (-1 for the header) of a row. REQUIRES: 0 <= row < count().
  std::pair<size_t, int> locate(int row) const;

 private:
  std::vector<int> starts_;  // the header row of each group
  int rows_ = 0;
};

// The file rows of one group of a GroupRows, as a list model with the same
// roles: a tick writes through to the group's row, changes of those rows are
// announced here, and the list starts over when the group loses files. It
// follows its header as rows before it come and go; empty once the group is gone.
class GroupFiles : public QAbstractListModel {
  Q_OBJECT

 public:
  // REQUIRES: `header` is a header row of `rows`.
  GroupFiles(GroupRows* rows, int header);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  // The group's row in `rows_` of this model's `row`.
  QModelIndex outer(int row) const;
  // Whether rows [first, last] of `rows_` hold files of this group.
  bool overlaps(int first, int last) const;

  QPointer<GroupRows> rows_;
  QPersistentModelIndex header_;  // follows the header's moves; invalid once it went
  bool restarting_ = false;       // a reset is open between the source's two removal signals
};
