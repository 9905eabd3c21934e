#include "VantoroKit/Components/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QUrl>

#include "Platform/Services/Workspace.h"
#include "VantoroKit/Components/HandOff.h"
#include "VantoroKit/Core/FS.h"

namespace {

// "/home/ann" stays "/home/ann"; "/home/ann/" and "/home/ann/." become "/home/ann".
QString standardized(const QString& path) {
  QString p = QDir::cleanPath(path);
  return p.isEmpty() ? path : p;
}

// A leading home folder (followed by "/" or the end) written as "~". Only a
// leading one: "/media/backup/home/ann" names another disk's copy and stays.
QString tilde(const QString& path) {
  const QString h = standardized(Files::home());
  if (h.isEmpty() || h == QLatin1String("/")) return path;
  if (path == h) return QStringLiteral("~");
  if (path.startsWith(h + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(h.size());
  return path;
}

}  // namespace

Files::Files(QObject* parent) : QObject(parent) {
  connect(HandOff::instance(), &HandOff::failed, this, &Files::failed);
}

QString Files::home() { return QString::fromStdString(FS::home()); }

QString Files::displayName(const QString& path) { return QString::fromStdString(FS::displayName(path.toStdString())); }

QStringList Files::externalVolumes() {
  QStringList out;
  for (const std::string& v : FS::externalVolumes()) out << QString::fromStdString(v);
  return out;
}

QString Files::folderLine(const QString& path) {
  QString folder = QFileInfo(path).path();
  return tilde(folder);
}

QString Files::tildePath(const QString& path) { return tilde(path); }

QString Files::fileName(const QString& path) { return QFileInfo(path).fileName(); }

QDateTime Files::lastOpened(const QString& path) {
  QFileInfo fi(path);
  if (!fi.exists()) return {};
  QDateTime t = fi.lastRead();
  // Some file systems record no access time and report the epoch.
  if (!t.isValid() || t.toSecsSinceEpoch() <= 0) return {};
  return t;
}

void Files::reveal(const QString& path) {
  if (path.isEmpty()) return;  // a row gone meanwhile: nothing to show
  HandOff::run([p = QFile::encodeName(path).toStdString()] { return Workspace::reveal({p}); },
               [path] { return HandOff::noFileManager(QFileInfo(path).isDir()); });
}

void Files::openFolder(const QString& path) {
  if (path.isEmpty()) return;
  HandOff::run([p = QFile::encodeName(path).toStdString()] { return Workspace::openFolder(p); },
               [] { return HandOff::noFileManager(true); });
}

bool Files::openUrl(const QString& url) { return HandOff::openUrl(url); }

QString Files::urlOf(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

QString Files::pathOf(const QUrl& url) { return url.toLocalFile(); }

QPixmap FileIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& requested) {
  const QSize out(requested.width() > 0 ? requested.width() : 18, requested.height() > 0 ? requested.height() : 18);
  if (size) *size = out;
  const QString path = QUrl::fromPercentEncoding(id.toUtf8());
  QFileInfo fi(path);
  // The type's own icon, its generic one, their one-colour forms, a plain page.
  QStringList names;
  if (fi.isDir()) {
    names << QStringLiteral("folder");
  } else {
    QMimeType mime = QMimeDatabase().mimeTypeForFile(fi);
    names << mime.iconName() << mime.genericIconName();
  }
  names << QStringLiteral("text-x-generic");
  QIcon icon;
  for (const QString& suffix : {QString(), QStringLiteral("-symbolic")}) {
    for (const QString& n : names) {
      icon = QIcon::fromTheme(n + suffix);
      if (!icon.isNull()) break;
    }
    if (!icon.isNull()) break;
  }
  if (icon.isNull()) {
    QPixmap blank(out);
    blank.fill(Qt::transparent);
    return blank;
  }
  return icon.pixmap(out);
}
