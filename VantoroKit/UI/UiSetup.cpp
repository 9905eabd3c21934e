#include "VantoroKit/UI/UiSetup.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickStyle>

#include "VantoroKit/Components/Files.h"
#include "VantoroKit/Components/Symbols.h"
#include "VantoroKit/Components/Thumbs.h"

namespace UiSetup {

void prepareApplication() {
  QQuickStyle::setStyle(QStringLiteral("Fusion"));
  // File-type icons come from the freedesktop theme that the install script
  // puts in place; without a desktop session Qt knows neither its name nor its folders.
  QStringList paths = QIcon::themeSearchPaths();
  const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
  for (const QString& dir : QString::fromLocal8Bit(dataDirs.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : dataDirs)
                                .split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (!paths.contains(dir + QStringLiteral("/icons"))) paths << dir + QStringLiteral("/icons");
  QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
    QIcon::setThemeName(QStringLiteral("Adwaita"));
  QFont font = QGuiApplication::font();
  if (font.pixelSize() <= 0 && font.pointSizeF() < 10) {
    font.setPointSizeF(10);
    QGuiApplication::setFont(font);
  }
}

void prepareEngine(QQmlEngine& engine) {
  // Qt 6.4 does not search the resource prefix of static modules by itself.
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
  engine.addImageProvider(QStringLiteral("fileicon"), new FileIconProvider);
  engine.addImageProvider(QStringLiteral("thumb"), new ThumbProvider);
}

}  // namespace UiSetup
