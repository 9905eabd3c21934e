// Qt Quick Test runner for the Maintenance page: a private HOME whose Trash
// holds 2 MB, the helper not approved (and not reachable), and the real
// model over stand-in tools: tmutil lists no snapshot, lsregister waits while
// `setup.holdTools` is set, systemctl lists systemd-resolved among the
// running services, and tracker3 is on the search path, logging its calls
// (`setup.calls`). Handed to the page as `maintenanceModel`.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <sys/stat.h>

#include <filesystem>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Maintenance/MaintenanceModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/Maintenance/TrashHome.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

testenv::TempDir* tools = nullptr;

std::string hold() { return *tools / "hold"; }

}  // namespace

class Setup : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool holdTools READ holdTools WRITE setHoldTools)
  Q_PROPERTY(QString calls READ calls)

 public:
  QString calls() const { return QString::fromStdString(testenv::readFile(*tools / "calls")); }
  bool holdTools() const { return std::filesystem::exists(hold()); }
  void setHoldTools(bool on) {
    if (on)
      testenv::writeFile(hold(), "");
    else
      std::filesystem::remove(hold());
  }

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    MaintenanceTools::Paths paths;
    paths.tmutil = *tools / "tmutil";
    paths.lsregister = *tools / "lsregister";
    paths.dscacheutil = *tools / "dscacheutil";
    paths.systemctl = *tools / "systemctl";
    paths.searchPath = *tools / "path";
    auto* model = new MaintenanceModel(paths, engine);
    engine->rootContext()->setContextProperty("maintenanceModel", model);
    engine->rootContext()->setContextProperty("setup", this);
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  testenv::TempDir dir;
  tools = &dir;
  setenv("LC_ALL", "C", 1);
  testenv::writeFile(dir / "tmutil", "#!/bin/sh\necho 'Snapshots for disk /:'\n");
  testenv::writeFile(dir / "lsregister", "#!/bin/sh\nwhile [ -e '" + hold() + "' ]; do sleep 0.02; done\n");
  testenv::writeFile(dir / "systemctl",
                     "#!/bin/sh\ncat '" VANTORO_FIXTURES "/Maintenance/list-units-resolved-unbound.txt'\n");
  testenv::writeFile(dir / "path/tracker3", "#!/bin/sh\necho \"tracker3 $*\" >> '" + (dir / "calls") + "'\n");
  for (const char* t : {"tmutil", "lsregister", "systemctl", "path/tracker3"}) ::chmod((dir / t).c_str(), 0755);
  trashhome::item("old.iso", 2'000'000);
  Admin::configureForTesting({std::make_shared<testenv::HelperService>(), [] {}, dir / "no-helper.sock"});
  Admin::refresh();

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "maintenance_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "MaintenancePageTestMain.moc"
