// Qt Quick Test runner for the Auto Clean page over the shared engine, in a
// private HOME with fresh settings and one cache of safe junk to clean.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QtQuickTest>

#include "tests/TestEnv.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) { testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR)); }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  junkhome::blocks(home / ".cache/someapp/blob", 30);  // 122,880 bytes of safe junk
  // The engine's own cache files would be junk of a size that varies from run to run.
  setenv("QML_DISABLE_DISK_CACHE", "1", 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "autoclean_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "AutoCleanPageTestMain.moc"
