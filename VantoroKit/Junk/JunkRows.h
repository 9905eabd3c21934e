// The junk categories of the last scan as rows for the System Junk page: a
// "header" row per category and, while the category is open, a "file" row
// per item. A tick changes its own row and its category's header; opening or
// closing a category inserts or removes its item rows; items that are gone
// are removed by rows. Categories stay open by name across rescans.
//
// The switch rules: the Trash is never ticked or unticked by the user; a
// tick into a switched-off category switches it on with that item alone; a
// category whose last tick goes is switched off. A file row's "selected" is
// its tick within a switched-on category.
//
// Main thread only, like JunkModel, which holds it.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VantoroKit/Components/GroupRows.h"
#include "VantoroKit/Core/JunkCategory.h"

class JunkRows : public GroupRows {
  Q_OBJECT
  // Every item outside the Trash, and how many of them are ticked ("Select All").
  Q_PROPERTY(int pickCount READ pickCount NOTIFY groupsChanged)
  Q_PROPERTY(int pickedCount READ pickedCount NOTIFY picksChanged)

 public:
  using GroupRows::GroupRows;

  const std::vector<JunkCategory>& all() const { return cats_; }
  // Replaces the categories: a new list for the page.
  void set(std::vector<JunkCategory> cats);

  using Pick = std::pair<Uuid, Uuid>;  // (category, item)
  // Applies each pick in order; whether anything changed.
  bool pick(const std::vector<Pick>& picks, bool on);
  // Ticks or clears every item of one category (its tick box); whether anything changed.
  bool pickCategory(const Uuid& cat, bool on);
  // Drops the items whose path is in `gone`, and categories left empty; whether any went.
  bool drop(const std::set<std::string>& gone);

  Q_INVOKABLE bool isOpen(const QString& name) const { return open_.count(name.toStdString()) > 0; }
  Q_INVOKABLE void setOpen(const QString& name, bool on);
  Q_INVOKABLE bool isPicked(const QString& catId, const QString& itemId) const;
  Q_INVOKABLE void setAllSelected(bool on);

  int pickCount() const;
  int pickedCount() const;

  QVariant data(const QModelIndex& index, int role) const override;

 protected:
  size_t groupCount() const override { return cats_.size(); }
  const Uuid& groupIdAt(size_t group) const override { return cats_[group].id; }
  const std::vector<FileItem>& filesAt(size_t group) const override;
  QVariantMap infoAt(size_t group) const override;
  bool tick(size_t group, size_t file, bool on) override;

 private:
  // Applies one pick to category `group`; false when it changes nothing.
  bool apply(size_t group, size_t item, bool on);
  // Announces that `group`'s header and its shown items changed.
  void refresh(size_t group);
  int groupOf(const Uuid& cat) const;

  std::vector<JunkCategory> cats_;
  std::set<std::string> open_;  // names of the open categories
};
