// The groups of files a model shows as sections of rows with ticks (sets of
// duplicates, groups of similar photos, leftovers of one app): the groups
// themselves, shown to the page as rows (GroupRows: a header per group, a row
// per file), ticks by group and file id or by row, "Select All" over every
// file from a given place in each group, and the dropping of files that are
// gone, row by row (a group left with fewer than `minFiles` goes whole).
//
// Main thread only, like the model that holds it (usually its parent).
// REQUIRES: Group has `id` (Uuid) and `files` (list of FileItem).
#pragma once

#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VantoroKit/Components/GroupRows.h"
#include "VantoroKit/Core/FileItem.h"

template <class Group>
class FileGroups : public GroupRows {
 public:
  // `describe` gives each group's "info" role; none gives an empty map.
  explicit FileGroups(std::function<QVariantMap(const Group&)> describe = {}, QObject* parent = nullptr,
                      size_t minFiles = 2)
      : GroupRows(parent), describe_(std::move(describe)), minFiles_(minFiles) {}

  const std::vector<Group>& all() const { return groups_; }

  // Replaces the groups: a new list for the page.
  void set(std::vector<Group> groups) {
    const int before = count();
    beginResetModel();
    groups_ = std::move(groups);
    recount();
    endResetModel();
    whereStale_ = true;
    if (count() != before) emit countChanged();
    emit groupsChanged();
    emit picksChanged();
  }
  // Replaces the groups with the same groups re-ticked or re-ordered inside
  // (as many files in each): every row changes in place. Other groups: set().
  void update(std::vector<Group> groups) {
    const bool same = groups.size() == groups_.size() &&
                      std::equal(groups.begin(), groups.end(), groups_.begin(), [](const Group& a, const Group& b) {
                        return a.id == b.id && a.files.size() == b.files.size();
                      });
    if (!same) return set(std::move(groups));
    groups_ = std::move(groups);
    whereStale_ = true;
    if (count() > 0) emit dataChanged(index(0), index(count() - 1));
    emit picksChanged();
  }

  bool isPicked(const QString& groupId, const QString& fileId) const {
    const auto at = find(groupId, fileId);
    return at && groups_[at->first].files[at->second].selected;
  }
  // Ticks or unticks one file; whether anything changed.
  bool pick(const QString& groupId, const QString& fileId, bool on) {
    const auto at = find(groupId, fileId);
    if (!at || !tick(at->first, at->second, on)) return false;
    const int row = rowOf(at->first, static_cast<int>(at->second));
    changed(row, row, Role::selected);
    emit picksChanged();
    return true;
  }
  // Ticks or clears every file after the first of each group; first files
  // keep their ticks. Whether anything changed.
  bool setExtraSelected(bool on) { return setSelectedFrom(1, on); }
  // The files after the first of each group, and how many of them are ticked.
  int extraCount() const { return countFrom(1); }
  int extraSelected() const { return selectedFrom(1); }

  // The same over the files from place `first` of each group (0: every file).
  bool setSelectedFrom(size_t first, bool on) {
    bool any = false;
    for (Group& g : groups_) {
      for (size_t i = first; i < g.files.size(); ++i) {
        any |= g.files[i].selected != on;
        g.files[i].selected = on;
      }
    }
    if (!any) return false;
    changed(0, count() - 1, Role::selected);
    emit picksChanged();
    return true;
  }
  int countFrom(size_t first) const {
    int n = 0;
    for (const Group& g : groups_) n += g.files.size() > first ? int(g.files.size() - first) : 0;
    return n;
  }
  int selectedFrom(size_t first) const {
    int n = 0;
    for (const Group& g : groups_)
      if (g.files.size() > first)
        n += int(std::count_if(g.files.begin() + static_cast<std::ptrdiff_t>(first), g.files.end(),
                               [](const FileItem& f) { return f.selected; }));
    return n;
  }

  // Whether any file of any group has its path in `paths`.
  bool holdsAny(const std::set<std::string>& paths) const {
    return std::any_of(groups_.begin(), groups_.end(), [&](const Group& g) {
      return std::any_of(g.files.begin(), g.files.end(), [&](const FileItem& f) { return paths.count(f.url) > 0; });
    });
  }
  // Drops the files of `gone`, row by row; a group left with fewer than
  // `minFiles` goes whole. Order and ticks kept. Whether anything changed.
  bool drop(const std::set<std::string>& gone) {
    std::vector<size_t> touched;
    for (size_t g = 0; g < groups_.size(); ++g) {
      const auto& files = groups_[g].files;
      if (std::any_of(files.begin(), files.end(), [&](const FileItem& f) { return gone.count(f.url) > 0; }))
        touched.push_back(g);
    }
    if (touched.empty()) return false;
    // Each removal moves the rows after it; past this many groups one new
    // list costs the page less than the removals.
    if (touched.size() > kRowWise) {
      set(without(gone));
      return true;
    }
    for (auto it = touched.rbegin(); it != touched.rend(); ++it) dropIn(*it, gone);
    whereStale_ = true;
    emit countChanged();
    emit groupsChanged();
    emit picksChanged();
    return true;
  }
  // The groups without the files of `gone`, groups of fewer than
  // `minFiles` dropped; order and ticks kept.
  std::vector<Group> without(const std::set<std::string>& gone) const {
    std::vector<Group> out;
    for (Group g : groups_) {
      std::erase_if(g.files, [&](const FileItem& f) { return gone.count(f.url) > 0; });
      if (g.files.size() >= minFiles_) out.push_back(std::move(g));
    }
    return out;
  }

 protected:
  size_t groupCount() const override { return groups_.size(); }
  const Uuid& groupIdAt(size_t group) const override { return groups_[group].id; }
  const std::vector<FileItem>& filesAt(size_t group) const override { return groups_[group].files; }
  QVariantMap infoAt(size_t group) const override { return describe_ ? describe_(groups_[group]) : QVariantMap(); }
  bool tick(size_t group, size_t file, bool on) override {
    FileItem& f = groups_[group].files[file];
    if (f.selected == on) return false;
    f.selected = on;
    return true;
  }

 private:
  static constexpr size_t kRowWise = 1000;

  void dropIn(size_t group, const std::set<std::string>& gone) {
    auto& files = groups_[group].files;
    const auto left =
        std::count_if(files.begin(), files.end(), [&](const FileItem& f) { return gone.count(f.url) == 0; });
    if (static_cast<size_t>(left) < minFiles_) {
      removeRowsOf(group, rowOf(group, -1), 1 + static_cast<int>(files.size()), true,
                   [&] { groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(group)); });
      return;
    }
    for (size_t i = files.size(); i-- > 0;) {
      if (gone.count(files[i].url) == 0) continue;
      removeRowsOf(group, rowOf(group, static_cast<int>(i)), 1, false,
                   [&] { files.erase(files.begin() + static_cast<std::ptrdiff_t>(i)); });
    }
    // The header and the rows left show the group's file count; its own fields may sum the files.
    changed(rowOf(group, -1), rowOf(group, static_cast<int>(files.size()) - 1), Role::fileCount);
    changed(rowOf(group, -1), rowOf(group, static_cast<int>(files.size()) - 1), Role::info);
  }

  static std::string key(const std::string& group, const std::string& file) { return group + "/" + file; }
  std::optional<std::pair<size_t, size_t>> find(const QString& groupId, const QString& fileId) const {
    if (whereStale_) {
      where_.clear();
      for (size_t g = 0; g < groups_.size(); ++g) {
        const std::string gid = groups_[g].id.string();
        for (size_t f = 0; f < groups_[g].files.size(); ++f) where_[key(gid, groups_[g].files[f].id.string())] = {g, f};
      }
      whereStale_ = false;
    }
    auto it = where_.find(key(groupId.toStdString(), fileId.toStdString()));
    if (it == where_.end()) return std::nullopt;
    return it->second;
  }

  std::function<QVariantMap(const Group&)> describe_;
  size_t minFiles_;
  std::vector<Group> groups_;
  // "group/file" ids -> indices, rebuilt on the first look-up after a change.
  mutable std::unordered_map<std::string, std::pair<size_t, size_t>> where_;
  mutable bool whereStale_ = true;
};
