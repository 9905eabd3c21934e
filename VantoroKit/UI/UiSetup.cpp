#include "VantoroKit/UI/UiSetup.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "BuildInfo.h"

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
  for (const QString& dir :
       QString::fromLocal8Bit(dataDirs.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : dataDirs)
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

bool printedInformation(int argc, char** argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", program, BuildInfo::version);
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(help, stdout);
      return true;
    }
  }
  return false;
}

QString option(const QStringList& args, const QString& name) {
  const qsizetype i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

void screenshotOnRequest(QQuickWindow* window, const QStringList& args, int defaultDelay, const char* program) {
  const QString shot = option(args, QStringLiteral("--screenshot"));
  if (shot.isEmpty()) return;
  bool ok = false;
  int delay = option(args, QStringLiteral("--screenshot-delay")).toInt(&ok);
  if (!ok) delay = defaultDelay;
  QTimer::singleShot(delay, QCoreApplication::instance(), [window = QPointer<QQuickWindow>(window), shot, program] {
    const bool saved = window && window->grabWindow().save(shot);
    if (!saved) std::fprintf(stderr, "%s: could not save %s\n", program, qPrintable(shot));
    QCoreApplication::exit(saved ? 0 : 1);
  });
}

}  // namespace UiSetup
