#include "VantoroKit/Uninstaller/AppList.h"
#include "VantoroKit/Components/QtText.h"

#include <QUrl>

void AppList::set(std::vector<AppEntry> apps) {
  // A reload gives every entry a new id: the location is what stays.
  if (sync(rows_, std::move(apps), [](const AppEntry& e) { return e.url; })) emit countChanged();
}

int AppList::rowOf(const QString& id) const {
  const std::string wanted = id.toStdString();
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id.string() == wanted) return static_cast<int>(i);
  return -1;
}

QVariant AppList::value(const AppEntry& e, Role role) {
  switch (role) {
    case Role::id:
      return q(e.id.string());
    case Role::url:
      return q(e.url);
    case Role::name:
      return q(e.name);
    case Role::bundleID:
      return q(e.bundleID);
    case Role::size:
      return QVariant::fromValue<qint64>(e.size);
    case Role::icon:
      return q(e.icon);
    case Role::kind:
      return e.kind == AppEntry::Kind::flatpak ? QStringLiteral("Flatpak")
             : e.kind == AppEntry::Kind::appImage
                 ? (e.link ? QStringLiteral("AppImage link") : QStringLiteral("AppImage"))
                 : QStringLiteral("app");
    case Role::installation:
      return q(e.installation);
    case Role::iconFile:
      return e.iconFile.empty() ? QString() : QUrl::fromLocalFile(q(e.iconFile)).toString();
  }
  return {};
}

QVariantMap AppList::map(const AppEntry& e) {
  QVariantMap out;
  const QHash<int, QByteArray> names = namesOf<Role>();
  for (auto it = names.begin(); it != names.end(); ++it)
    out.insert(QString::fromLatin1(it.value()), value(e, static_cast<Role>(it.key())));
  return out;
}

int AppList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant AppList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count() || role < static_cast<int>(Role::id) ||
      role > static_cast<int>(Role::iconFile))
    return {};
  return value(rows_[static_cast<size_t>(index.row())], static_cast<Role>(role));
}
