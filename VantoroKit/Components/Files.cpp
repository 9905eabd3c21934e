#include "VantoroKit/Components/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include "Platform/Services/Workspace.h"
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

void Files::showOffThread(std::function<bool()> show, std::function<QString()> why) {
  // The file manager's answer is awaited (a missing one falls back to the
  // folder): off the main thread, so a slow one never stalls the window.
  QThreadPool::globalInstance()->start([self = QPointer<Files>(this), show = std::move(show), why = std::move(why)] {
    if (show() || !self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, text = why()] {
          if (self) emit self->failed(text);
        },
        Qt::QueuedConnection);
  });
}

QString Files::noFileManager(bool folder) {
  return folder ? QStringLiteral(
                      "No file manager is installed to show this folder (install nautilus or another file manager)")
                : QStringLiteral(
                      "No file manager is installed to show this file (install nautilus or another file manager)");
}

QString Files::nothingOpens(const QUrl& url, bool opener) {
  if (!opener) return QStringLiteral("Nothing can open this here (install xdg-utils)");
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    return QStringLiteral("No web browser is installed to open this link (install firefox-esr or another browser)");
  if (url.isLocalFile()) {
    if (QFileInfo(url.toLocalFile()).isDir()) return noFileManager(true);
    return QStringLiteral("No app is installed to open this file");
  }
  return QStringLiteral("No app is installed to open this link");
}

void Files::reveal(const QString& path) {
  if (path.isEmpty()) return;  // a row gone meanwhile: nothing to show
  showOffThread([p = QFile::encodeName(path).toStdString()] { return Workspace::reveal({p}); },
                [] { return noFileManager(false); });
}

void Files::openFolder(const QString& path) {
  if (path.isEmpty()) return;
  showOffThread([p = QFile::encodeName(path).toStdString()] { return Workspace::openFolder(p); },
                [] { return noFileManager(true); });
}

bool Files::openUrl(const QString& url) {
  QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.scheme().isEmpty()) return false;
  // A local file goes by its path, so xdg-open sees no text it could take for an option.
  const std::string target = QFile::encodeName(u.isLocalFile() ? u.toLocalFile() : QString()).toStdString();
  showOffThread(
      [target, link = u.toString(QUrl::FullyEncoded).toStdString()] {
        return Workspace::open(target.empty() ? link : target);
      },
      [u] { return nothingOpens(u, Workspace::canOpen()); });
  return true;
}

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
