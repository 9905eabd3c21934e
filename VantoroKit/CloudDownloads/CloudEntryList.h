// The entries of a cloud scan as a list model for the page: rows grouped by
// provider (providers in the order they first appear among the entries,
// which come largest first), with roles url, provider, name, downloaded,
// selected and keptOffline; a row's "selected" is written in place. Offers
// the "Select All" interface of ActionBar (count, selectedCount,
// setAllSelected) and the same per provider for the section headers.
//
// Main thread only. Every change of a tick emits picksChanged.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

#include "VantoroKit/CloudDownloads/CloudDownloads.h"

class CloudEntryList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY picksChanged)

 public:
  enum class Role { url = Qt::UserRole + 1, provider, name, downloaded, selected, keptOffline };
  Q_ENUM(Role)

  using QAbstractListModel::QAbstractListModel;

  // The entries in the order given (largest first), with their current ticks.
  const std::vector<CloudEntry>& entries() const { return entries_; }
  void set(std::vector<CloudEntry> entries);
  // The distinct providers in order of first appearance among the entries.
  const QStringList& providers() const { return providers_; }

  int count() const { return static_cast<int>(entries_.size()); }
  int selectedCount() const;
  Q_INVOKABLE void setAllSelected(bool on);

  // The same for the rows of one provider, and the sum of their downloaded bytes.
  Q_INVOKABLE int sectionCount(const QString& provider) const;
  Q_INVOKABLE int sectionSelectedCount(const QString& provider) const;
  Q_INVOKABLE void setSectionSelected(const QString& provider, bool on);
  Q_INVOKABLE qint64 sectionSize(const QString& provider) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();
  void picksChanged();

 private:
  // Ticks every entry for which `match` holds; emits once when any changed.
  template <class Match>
  void setSelectedWhere(Match match, bool on);

  std::vector<CloudEntry> entries_;
  QStringList providers_;
  std::vector<size_t> rows_;  // row -> index into entries_, grouped by provider
};
