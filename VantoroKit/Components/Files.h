// File-system facts pages show (QML singleton `Files`): the home folder, the
// whole disk, display names, external volumes, a file's folder line and last
// opening, and revealing a file in the file manager. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>

#include "VantoroKit/Core/FS.h"

class Files : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString home READ home CONSTANT)
  Q_PROPERTY(QString wholeDisk READ wholeDisk CONSTANT)

 public:
  explicit Files(QObject* parent = nullptr);

  static QString home();
  static QString wholeDisk() { return QString::fromLatin1(FS::wholeDisk); }

  // "Whole Disk", "Home", a volume's name, or the path with a leading home folder as "~".
  Q_INVOKABLE static QString displayName(const QString& path);
  // Mounted volumes other than the system's own, in mount order.
  Q_INVOKABLE static QStringList externalVolumes();
  // The folder holding `path`, with a leading home folder written "~".
  Q_INVOKABLE static QString folderLine(const QString& path);
  // The path with a leading home folder written "~".
  Q_INVOKABLE static QString tildePath(const QString& path);
  // The last name of `path`.
  Q_INVOKABLE static QString fileName(const QString& path);
  // When the file's content was last read; invalid when unknown.
  Q_INVOKABLE static QDateTime lastOpened(const QString& path);
  // Opens a file-manager window with the item selected (off the main
  // thread); when nothing can show it, `failed` says why in one line.
  Q_INVOKABLE void reveal(const QString& path);
  // Opens a folder in a file-manager window, with `failed` as above.
  Q_INVOKABLE void openFolder(const QString& path);
  // Opens a URL (a folder, a file, a web or settings link) with the desktop
  // (off the main thread); false when it is no URL. When nothing can open
  // it, `failed` says why in one line, naming what to install.
  Q_INVOKABLE bool openUrl(const QString& url);
  // "file://" URL of a local path, for dialogs.
  Q_INVOKABLE static QString urlOf(const QString& path);
  Q_INVOKABLE static QString pathOf(const QUrl& url);

 signals:
  // A control could not do its job; `text` is the one line that says why,
  // `window` the window whose control asked (null when none is known).
  // Every hand-off's failure (HandOff), whoever asked for it.
  void failed(const QString& text, QObject* window);
};

// image://fileicon/<path>: the icon the desktop shows for that file, by its type.
class FileIconProvider : public QQuickImageProvider {
 public:
  FileIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}
  QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};
