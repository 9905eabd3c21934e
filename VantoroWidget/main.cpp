// The desktop widget: a small window on the desktop showing the free space
// of "/" and what the app and the agent last found, renewed on its timeline.
//
// "--family small|medium" picks the size (small when not given).
// "--version" and "--help" print and exit before any window system is needed.
// "--screenshot FILE" (for tests and reviews) saves the widget to FILE once
// it has settled, waiting at most "--screenshot-delay MS" (default 500), and exits.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <string>

#include "BuildInfo.h"
#include "VantoroKit/UI/UiSetup.h"
#include "VantoroKit/Widget/WidgetEntry.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

std::string help() {
  std::string text = "Usage: vantoro-widget [OPTION...]\n";
  text += std::string(VantoroWidget::kDisplayName) + ": " + VantoroWidget::kDescription + "\n\n";
  text += "  --family SIZE            the widget's size:";
  for (VantoroWidget::Family f : VantoroWidget::kSupportedFamilies) text += std::string(" ") + VantoroWidget::name(f);
  text +=
      " (default small)\n"
      "  --screenshot FILE        save the widget to FILE once it has settled, then exit\n"
      "  --screenshot-delay MS    wait at most MS milliseconds for the widget to settle (default 500)\n"
      "  --version                print the version and exit\n"
      "  --help                   print this help and exit\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (UiSetup::printedInformation(argc, argv, "vantoro-widget", help().c_str())) return 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantoro"));
  QApplication::setOrganizationDomain(QStringLiteral("vantoro.org"));
  QApplication::setDesktopFileName(QString::fromLatin1(BuildInfo::bundleIdentifier) + QStringLiteral(".Widget"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Vantoro/vantoro.svg")));
  UiSetup::prepareApplication();

  const QStringList args = QApplication::arguments();
  QString family = UiSetup::option(args, QStringLiteral("--family"));
  if (family.isEmpty()) family = QString::fromLatin1(VantoroWidget::name(VantoroWidget::Family::small));
  if (!VantoroWidget::family(family.toStdString())) {
    std::fprintf(stderr, "vantoro-widget: no size \"%s\"; try --help\n", qPrintable(family));
    return 2;
  }

  QQmlApplicationEngine engine;
  UiSetup::prepareEngine(engine);
  engine.setInitialProperties({{QStringLiteral("family"), family}});
  engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vantoro/WidgetWindow.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  UiSetup::screenshotOnRequest(qobject_cast<QQuickWindow*>(engine.rootObjects().first()), args, 500, "vantoro-widget");
  return app.exec();
}
