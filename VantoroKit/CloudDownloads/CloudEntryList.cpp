/*
 * Keeps the scan entries in the order given and shows them as rows grouped by provider through a
 * separate index, so a row number must pass through that index to reach its entry. Replacing the
 * entries rebuilds the provider list and the index together; between replacements only ticks
 * change, one row at a time through the model interface or in bulk through a shared matching
 * helper. Both ways announce the changed data first and the changed picks after it.
 */
#include "VantoroKit/CloudDownloads/CloudEntryList.h"

#include <QMetaEnum>

#include <algorithm>

namespace {

// Compared as shown: a provider folder's name need not be UTF-8.
bool of(const CloudEntry& e, const QString& provider) { return QString::fromStdString(e.provider) == provider; }

}  // namespace

void CloudEntryList::set(std::vector<CloudEntry> entries) {
  // Taken before the old entries are replaced, so countChanged goes out only when the number
  // differs.
  const bool sized = entries.size() != entries_.size();
  beginResetModel();
  entries_ = std::move(entries);
  providers_.clear();
  for (const CloudEntry& e : entries_) {
    const QString p = QString::fromStdString(e.provider);
    if (!providers_.contains(p)) providers_.append(p);
  }
  // Entries of providers A, B, A give the rows 0, 2, 1. Grouping compares the same converted text
  // that built providers_, so each entry gets exactly one row and rows_ stays as long as entries_;
  // data() and setData() check a row against count() and rely on that.
  rows_.clear();
  for (const QString& p : providers_)
    for (size_t i = 0; i < entries_.size(); ++i)
      if (of(entries_[i], p)) rows_.push_back(i);
  endResetModel();
  if (sized) emit countChanged();
  emit picksChanged();
}

int CloudEntryList::selectedCount() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const CloudEntry& e) { return e.selected; }));
}

template <class Match>
void CloudEntryList::setSelectedWhere(Match match, bool on) {
  bool changed = false;
  for (CloudEntry& e : entries_) {
    if (!match(e) || e.selected == on) continue;
    e.selected = on;
    changed = true;
  }
  if (!changed) return;
  // A change means there is at least one entry, so the last index is valid. One signal spans all
  // rows, whichever of them matched.
  emit dataChanged(index(0), index(count() - 1), {static_cast<int>(Role::selected)});
  emit picksChanged();
}

void CloudEntryList::setAllSelected(bool on) {
  setSelectedWhere([](const CloudEntry&) { return true; }, on);
}

int CloudEntryList::sectionCount(const QString& provider) const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [&](const CloudEntry& e) { return of(e, provider); }));
}

int CloudEntryList::sectionSelectedCount(const QString& provider) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [&](const CloudEntry& e) { return of(e, provider) && e.selected; }));
}

void CloudEntryList::setSectionSelected(const QString& provider, bool on) {
  setSelectedWhere([&](const CloudEntry& e) { return of(e, provider); }, on);
}

// Includes the bytes kept offline, which CloudModel::selectedSize leaves out.
qint64 CloudEntryList::sectionSize(const QString& provider) const {
  qint64 sum = 0;
  for (const CloudEntry& e : entries_)
    if (of(e, provider)) sum += e.downloaded;
  return sum;
}

int CloudEntryList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CloudEntryList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const CloudEntry& e = entries_[rows_[static_cast<size_t>(index.row())]];
  switch (static_cast<Role>(role)) {
    case Role::url:
      return QString::fromStdString(e.url);
    case Role::provider:
      return QString::fromStdString(e.provider);
    case Role::name:
      return QString::fromStdString(e.name);
    case Role::downloaded:
      return QVariant::fromValue<qint64>(e.downloaded);
    case Role::selected:
      return e.selected;
    case Role::keptOffline:
      return QVariant::fromValue<qint64>(e.keptOffline);
  }
  return {};
}

bool CloudEntryList::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= count() || role != static_cast<int>(Role::selected)) return false;
  CloudEntry& e = entries_[rows_[static_cast<size_t>(index.row())]];
  // Writing the value already held succeeds without a signal.
  if (e.selected == value.toBool()) return true;
  e.selected = value.toBool();
  emit dataChanged(index, index, {role});
  emit picksChanged();
  return true;
}

Qt::ItemFlags CloudEntryList::flags(const QModelIndex& index) const {
  return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

QHash<int, QByteArray> CloudEntryList::roleNames() const {
  QHash<int, QByteArray> names;
  // The role names are the enumerators' own spelling, so renaming one changes the name the page
  // has to use.
  const QMetaEnum roles = QMetaEnum::fromType<Role>();
  for (int i = 0; i < roles.keyCount(); ++i) names.insert(roles.value(i), roles.key(i));
  return names;
}
