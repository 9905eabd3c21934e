// Qt Quick Test runner for the Leftovers and Old Installers pages: a private
// HOME with an installed app, what a removed app left in its Library, and
// installers in Downloads and on the Desktop; the real models, finders and
// Trash, handed to the pages as `leftoversModel` and `installersModel`.
// `setup.holdScans` keeps a scan running while a test looks at the page. The
// installers' sizes are stand-ins (the test cannot afford a gigabyte of
// files): the finder's rows get them by file name before they are shown.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Leftovers/LeftoversModel.h"
#include "VantoroKit/OldInstallers/OldInstallers.h"
#include "VantoroKit/OldInstallers/OldInstallersModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"
#include "tests/VantoroKit/Uninstaller/AppFixtures.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

std::atomic<bool> held{false};

void waitWhileHeld() {
  while (held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

class Setup : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool holdScans READ holdScans WRITE setHoldScans)

 public:
  bool holdScans() const { return held; }
  void setHoldScans(bool on) { held = on; }
  // A file of `bytes` bytes in the home folder.
  Q_INVOKABLE void writeFile(const QString& rel, int bytes) {
    appfixture::file(FS::home() + "/" + rel.toStdString(), size_t(bytes));
  }

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    auto* leftovers = new LeftoversModel(
        [] {
          waitWhileHeld();
          const auto installed = InstalledSoftware::Snapshot::read();
          return Leftovers::find(FS::home() + "/Library",
                                 Leftovers::installedIDs({FS::home() + "/Applications"}, installed), installed);
        },
        engine);
    auto* installers = new OldInstallersModel(
        [] {
          waitWhileHeld();
          static const std::map<std::string, int64_t> sizes{{"Skyrider 128.0.dmg", 800'000'000},
                                                            {"PhotoStudio-3.2.dmg", 300'000'000},
                                                            {"Keychain-Access.pkg", 100'000'000}};
          auto items = OldInstallers::find(OldInstallers::defaultFolders(),
                                           OldInstallers::installedNames({FS::home() + "/Applications"}));
          for (FileItem& item : items) {
            auto it = sizes.find(item.url.substr(item.url.rfind('/') + 1));
            if (it != sizes.end()) item.size = it->second;
          }
          std::stable_sort(items.begin(), items.end(),
                           [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
          return items;
        },
        engine);
    engine->rootContext()->setContextProperty("leftoversModel", leftovers);
    engine->rootContext()->setContextProperty("installersModel", installers);
    engine->rootContext()->setContextProperty("setup", this);
    engine->rootContext()->setContextProperty("home", QString::fromStdString(FS::home()));
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  using appfixture::bundle;
  bundle(home / "Applications/Editor.app", "org.example.editor");
  bundle(home / "Applications/Skyrider.app", "org.example.skyrider");
  bundle(home / "Applications/Photo Studio.app", "org.example.photostudio");
  bundle(home / "Applications/Utilities/Keychain Access.app", "org.example.keychain");
  // The removed app's preferences (2 MB) and an empty cache folder (0 bytes).
  appfixture::file(home / "Library/Preferences/org.example.gone.plist", 2'000'000);
  std::filesystem::create_directories(home / "Library/Caches/org.example.gone");
  appfixture::file(home / "Library/Preferences/org.example.editor.plist");
  appfixture::file(home / "Downloads/Skyrider 128.0.dmg");
  appfixture::file(home / "Downloads/PhotoStudio-3.2.dmg");
  appfixture::folder(home / "Desktop/Keychain-Access.pkg");
  appfixture::file(home / "Downloads/notes.txt");
  History::shared();  // over this home

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "leftovers_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "LeftoversPageTestMain.moc"
