// A small base of the pages' list models: `count` for the page (announced by
// the model that holds the rows), get() of one row by role name, role names
// taken from the model's `Role` enum (a Q_ENUM, so "name" in QML is
// Role::name), and the change of the rows to a new list by rows, so a page
// keeps its place and redraws only what changed.
//
// Main thread only, like the models built on it.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QMetaEnum>
#include <QVariantMap>

#include <iterator>
#include <set>
#include <utility>
#include <vector>

class ListRows : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using QAbstractListModel::QAbstractListModel;

  int count() const { return rowCount(); }
  // Every role of one row by name; an empty map past the end.
  Q_INVOKABLE QVariantMap get(int row) const { return rowAt(row); }

 signals:
  // Rows came or went (the model that holds them says so).
  void countChanged();

 protected:
  // Every key of `Role` by its value.
  template <class Role>
  static QHash<int, QByteArray> namesOf() {
    QHash<int, QByteArray> names;
    const QMetaEnum e = QMetaEnum::fromType<Role>();
    for (int i = 0; i < e.keyCount(); ++i) names.insert(e.value(i), e.key(i));
    return names;
  }

  QVariantMap rowAt(int row) const {
    QVariantMap out;
    if (row < 0 || row >= rowCount()) return out;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
      out.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return out;
  }

  // Calls `remove(begin, end)` for each run of neighbouring places [begin,
  // end) of [0, n) that `goes(i)`, from the last run to the first, so the
  // places still to look at keep their numbers. Whether any run went.
  template <class Goes, class Remove>
  static bool eachRunFromEnd(size_t n, Goes goes, Remove remove) {
    bool any = false;
    for (size_t end = n; end > 0;) {
      if (!goes(end - 1)) {
        --end;
        continue;
      }
      size_t begin = end - 1;
      while (begin > 0 && goes(begin - 1)) --begin;
      remove(begin, end);
      any = true;
      end = begin;
    }
    return any;
  }

  // Changes `rows` into `fresh`. Rows keep their place in the lists' order,
  // so the change is a run of removals, insertions and changed rows (told
  // apart by `key`, compared with ==); only a reordering of the rows both
  // hold starts afresh with a reset. Whether the number of rows changed.
  // REQUIRES: `rows` is this model's list; keys are unique within each list.
  template <class T, class Key>
  bool sync(std::vector<T>& rows, std::vector<T> fresh, Key key) {
    using K = decltype(key(rows.front()));
    std::set<K> oldKeys, newKeys;
    for (const T& r : rows) oldKeys.insert(key(r));
    for (const T& r : fresh) newKeys.insert(key(r));
    bool inOrder = oldKeys.size() == rows.size() && newKeys.size() == fresh.size();
    for (size_t i = 0, j = 0; inOrder && (i < rows.size() || j < fresh.size());) {
      if (i < rows.size() && !newKeys.count(key(rows[i])))
        ++i;
      else if (j < fresh.size() && !oldKeys.count(key(fresh[j])))
        ++j;
      else if (i < rows.size() && j < fresh.size() && key(rows[i]) == key(fresh[j]))
        ++i, ++j;
      else
        inOrder = false;
    }
    const size_t before = rows.size();
    if (!inOrder) {
      beginResetModel();
      rows = std::move(fresh);
      endResetModel();
      return rows.size() != before;
    }
    size_t i = 0, j = 0;
    while (i < rows.size() || j < fresh.size()) {
      if (i < rows.size() && !newKeys.count(key(rows[i]))) {
        size_t n = 1;
        while (i + n < rows.size() && !newKeys.count(key(rows[i + n]))) ++n;
        beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i + n - 1));
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.begin() + static_cast<std::ptrdiff_t>(i + n));
        endRemoveRows();
      } else if (j < fresh.size() && !oldKeys.count(key(fresh[j]))) {
        size_t n = 1;
        while (j + n < fresh.size() && !oldKeys.count(key(fresh[j + n]))) ++n;
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i + n - 1));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i),
                    std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(j)),
                    std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(j + n)));
        endInsertRows();
        i += n;
        j += n;
      } else {
        if (!(rows[i] == fresh[j])) {
          rows[i] = std::move(fresh[j]);
          emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
        }
        ++i;
        ++j;
      }
    }
    return rows.size() != before;
  }
};
