// The groups of files a model shows as sections of rows with ticks (sets of
// duplicates, groups of similar photos): the groups themselves, the list the
// page reads (plain maps, rebuilt only when groups come, go or change order),
// ticks by group and file id, "Select All" over every file but the first of
// each group, and the groups without files that are gone.
//
// Main thread only, like the model that holds it. REQUIRES: Group has `id`
// (Uuid) and `files` (list of FileItem).
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VantoroKit/Core/FileItem.h"

template <class Group>
class FileGroups {
 public:
  const std::vector<Group>& all() const { return groups_; }
  // The groups as the page reads them: each the map `describe` makes, plus
  // "id" and "files" (maps: id, url, size).
  const QVariantList& list() const { return list_; }

  // Replaces the groups.
  void set(std::vector<Group> groups, const std::function<QVariantMap(const Group&)>& describe = {}) {
    groups_ = std::move(groups);
    where_.clear();
    QVariantList list;
    for (size_t gi = 0; gi < groups_.size(); ++gi) {
      const Group& g = groups_[gi];
      const std::string gid = g.id.string();
      QVariantList files;
      for (size_t fi = 0; fi < g.files.size(); ++fi) {
        const FileItem& f = g.files[fi];
        const std::string fid = f.id.string();
        where_[key(gid, fid)] = {gi, fi};
        files.append(QVariantMap{{"id", q(fid)}, {"url", q(f.url)}, {"size", qint64(f.size)}});
      }
      QVariantMap row = describe ? describe(g) : QVariantMap();
      row.insert("id", q(gid));
      row.insert("files", files);
      list.append(row);
    }
    list_ = std::move(list);
  }

  bool isPicked(const QString& groupId, const QString& fileId) const {
    const FileItem* f = find(groupId, fileId);
    return f && f->selected;
  }
  // Ticks or unticks one file; whether anything changed.
  bool pick(const QString& groupId, const QString& fileId, bool on) {
    FileItem* f = const_cast<FileItem*>(find(groupId, fileId));
    if (!f || f->selected == on) return false;
    f->selected = on;
    return true;
  }
  // Ticks or clears every file after the first of each group; first files
  // keep their ticks. Whether anything changed.
  bool setExtraSelected(bool on) {
    bool changed = false;
    for (Group& g : groups_) {
      for (size_t i = 1; i < g.files.size(); ++i) {
        changed |= g.files[i].selected != on;
        g.files[i].selected = on;
      }
    }
    return changed;
  }
  // The files after the first of each group, and how many of them are ticked.
  int extraCount() const {
    int n = 0;
    for (const Group& g : groups_) n += g.files.size() > 1 ? int(g.files.size()) - 1 : 0;
    return n;
  }
  int extraSelected() const {
    int n = 0;
    for (const Group& g : groups_)
      if (g.files.size() > 1)
        n += int(std::count_if(g.files.begin() + 1, g.files.end(), [](const FileItem& f) { return f.selected; }));
    return n;
  }

  // Whether any file of any group has its path in `paths`.
  bool holdsAny(const std::set<std::string>& paths) const {
    return std::any_of(groups_.begin(), groups_.end(), [&](const Group& g) {
      return std::any_of(g.files.begin(), g.files.end(), [&](const FileItem& f) { return paths.count(f.url) > 0; });
    });
  }
  // The groups without the files of `gone`, groups of fewer than two
  // dropped; order and ticks kept.
  std::vector<Group> without(const std::set<std::string>& gone) const {
    std::vector<Group> out;
    for (Group g : groups_) {
      std::erase_if(g.files, [&](const FileItem& f) { return gone.count(f.url) > 0; });
      if (g.files.size() >= 2) out.push_back(std::move(g));
    }
    return out;
  }

 private:
  static QString q(const std::string& s) { return QString::fromStdString(s); }
  static std::string key(const std::string& group, const std::string& file) { return group + "/" + file; }
  const FileItem* find(const QString& groupId, const QString& fileId) const {
    auto it = where_.find(key(groupId.toStdString(), fileId.toStdString()));
    return it == where_.end() ? nullptr : &groups_[it->second.first].files[it->second.second];
  }

  std::vector<Group> groups_;
  QVariantList list_;
  std::unordered_map<std::string, std::pair<size_t, size_t>> where_;  // "group/file" ids -> indices
};
