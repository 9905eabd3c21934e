#include "VantoroKit/Updates/UpdateRows.h"

void UpdateRows::set(std::vector<Row> rows) {
  if (sync(rows_, std::move(rows), [](const Row& r) { return r.id; })) emit countChanged();
}

int UpdateRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant UpdateRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (static_cast<Role>(role)) {
    case Role::id:
      return r.id;
    case Role::name:
      return r.name;
    case Role::source:
      return r.source;
    case Role::store:
      return r.store;
    case Role::hasApp:
      return r.hasApp;
    case Role::appPath:
      return r.appPath;
    case Role::installed:
      return r.installed;
    case Role::available:
      return r.available;
    case Role::notes:
      return r.notes;
    case Role::storeURL:
      return r.storeURL;
    case Role::installing:
      return r.installing;
    case Role::hasResult:
      return r.hasResult;
    case Role::result:
      return r.result;
  }
  return {};
}

void BundleRows::set(std::vector<Row> rows) {
  if (sync(rows_, std::move(rows), [](const Row& r) { return r.id; })) emit countChanged();
}

int BundleRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant BundleRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (static_cast<Role>(role)) {
    case Role::id:
      return r.id;
    case Role::url:
      return r.url;
    case Role::name:
      return r.name;
    case Role::version:
      return r.version;
  }
  return {};
}
