// The App Updates page's lists as list models: the available updates
// (UpdateRows, each with whether it installs now and its last install's
// message) and the apps of the other lists (BundleRows: up to date, can't
// check, unreachable). The model hands each a new list after every change;
// the rows change by rows (told apart by id), so starting one install
// changes one row and an installed update leaves by its row.
//
// Main thread only, like UpdatesModel, which holds them.
#pragma once

#include <QString>
#include <QVariantMap>

#include <vector>

#include "VantoroKit/Components/ListRows.h"

class UpdateRows : public ListRows {
  Q_OBJECT

 public:
  enum class Role {
    id = Qt::UserRole + 1,
    name,
    source,  // "Sparkle", "App Store", "Homebrew", "Flatpak"
    store,   // from the store: Update opens its page
    hasApp,
    appPath,
    installed,
    available,
    notes,     // "" without
    storeURL,  // "" without
    installing,
    hasResult,  // the last install of it said something
    result,
  };
  Q_ENUM(Role)

  struct Row {
    QString id, name, source;
    bool store = false, hasApp = false;
    QString appPath, installed, available, notes, storeURL;
    bool installing = false, hasResult = false;
    QString result;
    bool operator==(const Row&) const = default;
  };

  using ListRows::ListRows;

  const std::vector<Row>& rows() const { return rows_; }
  void set(std::vector<Row> rows);
  int count() const { return static_cast<int>(rows_.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return namesOf<Role>(); }

 private:
  std::vector<Row> rows_;
};

class BundleRows : public ListRows {
  Q_OBJECT

 public:
  enum class Role { id = Qt::UserRole + 1, url, name, version };
  Q_ENUM(Role)

  struct Row {
    QString id, url, name, version;
    bool operator==(const Row&) const = default;
  };

  using ListRows::ListRows;

  void set(std::vector<Row> rows);
  int count() const { return static_cast<int>(rows_.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return namesOf<Role>(); }

 private:
  std::vector<Row> rows_;
};
