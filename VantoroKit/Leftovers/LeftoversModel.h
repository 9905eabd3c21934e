// The state of the Leftovers tool: the groups of the last scan, one per
// identifier of a removed application, each with its entries as a tick list
// (nothing ticked after a scan), plus the flags and the result line of
// FinderModel. The page reads `groups` as maps (id, name, size, items) and
// ticks an entry in its group's `items`; "Select All" covers every entry.
//
// Lives on the main thread; every member is called there.
#pragma once

#include <QVariantList>

#include <functional>
#include <vector>

#include "VantoroKit/Leftovers/FinderModel.h"
#include "VantoroKit/Leftovers/Leftovers.h"

class FileItemList;

class LeftoversModel : public FinderModel {
  Q_OBJECT
  Q_PROPERTY(QVariantList groups READ groupsList NOTIFY groupsChanged)
  Q_PROPERTY(int count READ count NOTIFY groupsChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY totalChanged)

 public:
  // What a scan runs on a worker thread.
  using Find = std::function<std::vector<LeftoverGroup>()>;

  // Finds in the home folder's "Library" with Leftovers::installedIDs().
  explicit LeftoversModel(QObject* parent = nullptr);
  LeftoversModel(Find find, QObject* parent);

  // The groups with the entries' current ticks.
  std::vector<LeftoverGroup> groups() const;
  // Every entry of every group, and how many are ticked.
  int count() const;
  int selectedCount() const;
  Q_INVOKABLE void setAllSelected(bool on);

  // Each group as a map: id, name, size (of all its entries), items (a FileItemList).
  QVariantList groupsList() const { return groupsList_; }

 signals:
  void groupsChanged();

 protected:
  std::function<Publish()> finder() override;
  std::vector<FileItem> ticked() const override;

 private:
  void setGroups(std::vector<LeftoverGroup> groups);

  struct Shown {
    std::string id;
    FileItemList* items;  // a child of this model
  };
  Find find_;
  std::vector<Shown> groups_;
  QVariantList groupsList_;  // groups_ as the page reads them, rebuilt with them
};
