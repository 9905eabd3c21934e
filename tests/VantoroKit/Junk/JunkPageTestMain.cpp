// Qt Quick Test runner for the System Junk page: a private HOME filled with
// the junk fixture (the Linux one when built with LINUX_HOME), so the page
// drives the real model, scanner and Trash.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QtQuickTest>

#include "VantoroKit/UI/UiSetup.h"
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
  setenv("LC_ALL", "C", 1);
#ifdef LINUX_HOME
  junkhome::buildLinux(home.path());
#else
  junkhome::build(home.path());
#endif
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "junk_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "JunkPageTestMain.moc"
