// Qt Quick Test runner for the Uninstaller and App Updates pages with the
// apps of Linux: a private HOME with AppImages and their desktop entries, the
// stand-in flatpak and apt first on PATH (tests/LinuxApps.h), and the real
// models, scanner, checker and Trash; Flatpak refuses to remove "Locked".
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/UI/UiSetup.h"
#include "VantoroKit/Uninstaller/AppScanner.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "VantoroKit/Updates/UpdatesModel.h"
#include "tests/LinuxApps.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

// The uninstaller over the home's AppImages and the stand-in's Flatpak apps, with no helper.
class LinuxAppsModel : public AppsModel {
  Q_OBJECT
 public:
  explicit LinuxAppsModel(QObject* parent = nullptr) : AppsModel(services(), parent) {}

 private:
  static AppsServices services() {
    AppsServices s = AppsServices::standard({FS::home() + "/Applications"}, AppScanner::defaultFolders(), true);
    s.adminApproved = [] { return false; };
    return s;
  }
};

// App Updates with no bundles: Flatpak's updates and apt's count only.
class LinuxUpdatesModel : public UpdatesModel {
  Q_OBJECT
 public:
  explicit LinuxUpdatesModel(QObject* parent = nullptr) : UpdatesModel(services(), parent) {}

 private:
  static UpdatesServices services() {
    UpdatesServices s = UpdatesServices::standard();
    s.apps = [] { return std::vector<AppBundle>{}; };
    s.check = [](const std::vector<AppBundle>& apps) {
      UpdateChecker::Config config;
      config.brewPaths = {};
      return UpdateChecker::check(apps, config);
    };
    s.settings = nullptr;
    return s;
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    qmlRegisterType<LinuxAppsModel>("VantoroTest", 1, 0, "LinuxAppsModel");
    qmlRegisterType<LinuxUpdatesModel>("VantoroTest", 1, 0, "LinuxUpdatesModel");
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  linuxapps::World world(home.path(), VANTORO_FIXTURES);
  world.refuse("uninstall", "org.example.Locked", "error: Not authorized to remove org.example.Locked\n");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "linux_apps_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "LinuxAppsPageTestMain.moc"
