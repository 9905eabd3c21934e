// Qt Quick Test runner for the Uninstaller page: a private HOME with a few
// application bundles and their Library files, the real model, scanner and
// Trash, and a helper that no administrator approved.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/UI/UiSetup.h"
#include "VantoroKit/Uninstaller/AppScanner.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/PageTestSupport.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

// The real model over the fixture's two Applications folders, never the
// machine's; a test can hold the scan and the search for leftovers to see
// the page meanwhile.
class TestAppsModel : public AppsModel {
  Q_OBJECT
  Q_PROPERTY(bool hold READ held WRITE setHold)

 public:
  explicit TestAppsModel(QObject* parent = nullptr) : AppsModel(services(), parent) {}
  bool held() const { return hold; }
  void setHold(bool on) { hold = on; }

 private:
  static inline std::atomic<bool> hold{false};
  static AppsServices services() {
    AppsServices s = AppsServices::standard({FS::home() + "/Applications", FS::home() + "/Dropbox/Applications"},
                                            AppScanner::defaultFolders());
    auto wait = [] {
      while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    s.scan = [wait, scan = s.scan] {
      wait();
      return scan();
    };
    s.leftovers = [wait, find = s.leftovers](const AppEntry& app, const std::set<std::string>& others) {
      wait();
      return find(app, others);
    };
    return s;
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    qmlRegisterType<TestAppsModel>("VantoroTest", 1, 0, "TestAppsModel");
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  using appfixture::bundle;
  bundle(home / "Applications/Notes.app", "org.example.notes", "Notes Pro", appfixture::Format::binary, 200000);
  bundle(home / "Applications/Utilities/Projector.app", "org.example.projector", "PROJECTOR");
  // The Trash refuses the user's own move out of a cloud-synced folder, as
  // it refuses a bundle the user may not move.
  bundle(home / "Dropbox/Applications/Locked.app", "org.example.locked", "Locked");
  appfixture::file(home / "Library/Preferences/org.example.notes.plist", 3000);
  appfixture::folder(home / "Library/Caches/org.example.notes", 40000);
  appfixture::folder(home / ".config/org.example.notes", 8000);
  appfixture::folder(home / "Library/Application Support/Notes Pro", 12000);

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Admin::configureForTesting({std::make_shared<testenv::HelperService>(), [] {}, home.path() + "/helper.sock"});
  Admin::refresh();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "uninstaller_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "UninstallerPageTestMain.moc"
