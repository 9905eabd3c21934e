// The state of the Leftovers tool: the groups of the last scan, one per
// identifier of a removed application, each with its entries as a tick list
// (nothing ticked after a scan), plus the flags and the result line of
// FinderModel. The page reads `rows` (a header per app, a row per entry); a
// tick writes its row; "Select All" covers every entry. A rescan that finds
// the same entries less some (after a move) removes those rows and unticks
// the rest in place; any other result is a new list.
//
// Lives on the main thread; every member is called there.
#pragma once

#include <functional>
#include <vector>

#include "VantoroKit/Components/FileGroups.h"
#include "VantoroKit/Components/FinderModel.h"
#include "VantoroKit/Leftovers/Leftovers.h"

class LeftoversModel : public FinderModel {
  Q_OBJECT
  Q_PROPERTY(QObject* rows READ rowsRef CONSTANT)
  Q_PROPERTY(int groupCount READ groupCount NOTIFY groupsChanged)
  Q_PROPERTY(int count READ count NOTIFY groupsChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY totalChanged)

 public:
  // What a scan runs on a worker thread.
  using Find = std::function<std::vector<LeftoverGroup>()>;

  // Finds in the home folder's "Library" with Leftovers::installedIDs(), with
  // one read of the installed software for the whole scan.
  explicit LeftoversModel(QObject* parent = nullptr);
  LeftoversModel(Find find, QObject* parent);

  // The groups with the entries' current ticks.
  std::vector<LeftoverGroup> groups() const;
  // One app's entries as rows are kept: `id` names the rows, `app` the identifier.
  struct Shown {
    Uuid id = Uuid::random();
    std::string app;
    std::vector<FileItem> files;
    std::string title{};  // the group's title (LeftoverGroup::title)
  };
  FileGroups<Shown>* rows() const { return rows_; }
  QObject* rowsRef() const { return rows_; }
  int groupCount() const { return static_cast<int>(rows_->all().size()); }
  // Every entry of every group, and how many are ticked.
  int count() const;
  int selectedCount() const;
  Q_INVOKABLE void setAllSelected(bool on);

 signals:
  void groupsChanged();

 protected:
  std::function<Publish()> finder() override;
  std::vector<FileItem> ticked() const override;

 private:
  void setGroups(std::vector<LeftoverGroup> groups);

  // Whether `fresh` holds the shown entries less some, in their order and sizes.
  bool shrinks(const std::vector<LeftoverGroup>& fresh) const;

  Find find_;
  // Header info: id (the app's identifier), name, size (of all its entries).
  FileGroups<Shown>* rows_;  // a child of this model
};
