// The applications the Uninstaller lists (the search's matches, in the
// model's order) as a list model for the page: roles id, url, name,
// bundleID, size, icon, kind ("app", "AppImage", "AppImage link", "Flatpak"),
// installation and iconFile (the file: URL of an AppImage's own icon, else empty). A new list (a search, a removal, a
// reload) changes the rows by rows, told apart by their location.
//
// Main thread only, like AppsModel, which holds it.
#pragma once

#include <QVariantMap>

#include <vector>

#include "VantoroKit/Components/ListRows.h"
#include "VantoroKit/Uninstaller/AppEntry.h"

class AppList : public ListRows {
  Q_OBJECT

 public:
  enum class Role { id = Qt::UserRole + 1, url, name, bundleID, size, icon, kind, installation, iconFile };
  Q_ENUM(Role)

  using ListRows::ListRows;

  const std::vector<AppEntry>& entries() const { return rows_; }
  void set(std::vector<AppEntry> apps);
  int count() const { return static_cast<int>(rows_.size()); }
  // The row of the app with that id; -1 when none shows it.
  Q_INVOKABLE int rowOf(const QString& id) const;

  // One field of an entry as the page reads it.
  static QVariant value(const AppEntry& e, Role role);
  // Every field of an entry by its role's name.
  static QVariantMap map(const AppEntry& e);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return namesOf<Role>(); }

 private:
  std::vector<AppEntry> rows_;
};
