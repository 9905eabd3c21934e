// A list of result rows (FileItem) as a list model for pages: roles id, url,
// name, folder, size, selected and label; a row's "selected" is written in
// place (a tick box bound to the delegate's model), and the list offers the
// "Select All" interface of ActionBar (count, selectedCount, setAllSelected).
//
// Main thread only. The owner replaces the rows with set() and drops rows
// with drop() (removed by rows, the rest left in place); every change of a
// tick emits picksChanged.
#pragma once

#include "VantoroKit/Components/ListRows.h"

#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"

class FileItemList : public ListRows {
  Q_OBJECT
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY picksChanged)

 public:
  enum class Role { id = Qt::UserRole + 1, url, name, folder, size, selected, label };
  Q_ENUM(Role)

  using ListRows::ListRows;

  const std::vector<FileItem>& items() const { return items_; }
  void set(std::vector<FileItem> items);
  // Removes the rows whose path is in `gone`, run by run; whether any went.
  bool drop(const std::set<std::string>& gone);
  // Ticks or unticks the row with that id; false when no row has it.
  bool setSelected(const Uuid& id, bool on);

  int count() const { return static_cast<int>(items_.size()); }
  int selectedCount() const;
  Q_INVOKABLE void setAllSelected(bool on);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void picksChanged();

 private:
  std::vector<FileItem> items_;
};
