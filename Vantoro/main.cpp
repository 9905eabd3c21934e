// The windowed application: sets up Qt, loads the main window and runs.
//
// "--version" and "--help" print and exit before any window system is needed.
// "--screenshot FILE" (for tests and reviews) saves the main window to FILE
// once it has settled, waiting at most "--screenshot-delay MS" (default 1500), and exits.
// "--window ID" also opens the window scene ID ("history") at launch; the
// screenshot is then of that window. A screenshot run stands alone: it
// neither hands over to a running Vantoro nor answers later launches, and
// it leaves the agent's registration as it is.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QIcon>
#include <QQuickWindow>

#include <unistd.h>

#include <cstdio>

#include "BuildInfo.h"
#include "Vantoro/AppInstance.h"
#include "Vantoro/VantoroApp.h"
#include "VantoroKit/Components/OwnPools.h"
#include "VantoroKit/UI/Scenes.h"
#include "VantoroKit/UI/UiSetup.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

constexpr const char* kHelp =
    "Usage: vantoro [OPTION...]\n"
    "Finds and removes what wastes disk space, and watches the health and load of the machine.\n"
    "\n"
    "  -KEY VALUE               use VALUE for the setting KEY in this run only\n"
    "                           (\"-startTool 'Disk Map'\" opens that tool, \"-welcomed YES\" skips the welcome)\n"
    "  --window ID              also open the window ID (\"history\")\n"
    "  --screenshot FILE        save the window to FILE once it has settled, then exit\n"
    "  --screenshot-delay MS    wait at most MS milliseconds for the window to settle (default 1500)\n"
    "  --version                print the version and exit\n"
    "  --help                   print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
  if (UiSetup::printedInformation(argc, argv, "vantoro", kHelp)) return 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantoro"));
  QApplication::setOrganizationDomain(QStringLiteral("vantoro.org"));
  QApplication::setDesktopFileName(QString::fromLatin1(BuildInfo::bundleIdentifier));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Vantoro/vantoro.svg")));
  QApplication::setQuitOnLastWindowClosed(false);  // the delegate's last-window rule decides

  const QStringList args = QApplication::arguments();
  const QString shot = UiSetup::option(args, QStringLiteral("--screenshot"));
  AppInstance instance;
  if (shot.isEmpty() && instance.claim() == AppInstance::Claim::another &&
      AppInstance::forward(AppInstance::links(args)))
    return 0;

  UiSetup::prepareApplication();
  AppDelegate::Services services;
  // A screenshot run leaves the agent's registration with the service manager alone.
  if (!shot.isEmpty()) services.applyAgent = [] {};
  VantoroApp vantoro(services);
  QQuickWindow* main = vantoro.launch();
  if (!main) return 1;
  QObject::connect(&instance, &AppInstance::activated, &vantoro, &VantoroApp::activate);
  QObject::connect(&instance, &AppInstance::opened, &vantoro, &VantoroApp::open);
  // The first launch's own links ("vantoro vantoro://clean" from the desktop).
  if (const QStringList links = AppInstance::links(args); !links.isEmpty()) vantoro.open(links);

  const QString scene = UiSetup::option(args, QStringLiteral("--window"));
  QQuickWindow* sceneWindow = scene.isEmpty() ? nullptr : Scenes::open(vantoro.engine(), scene);
  if (!scene.isEmpty() && !sceneWindow) return 1;
  UiSetup::screenshotOnRequest(sceneWindow ? sceneWindow : main, args, 1500, "vantoro");
  const int code = app.exec();
  // Work still running is abandoned: the application would wait for it.
  if (OwnPools::busy()) {
    std::fflush(nullptr);
    _exit(code);
  }
  return code;
}
