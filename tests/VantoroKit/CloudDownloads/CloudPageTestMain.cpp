// Qt Quick Test runner for the Cloud Downloads page: a private HOME with a
// Dropbox folder and a Google Drive account, whose files the attribute
// provider can evict, and the real model (no pause before its rescan),
// handed to the page as `cloudModel`. `setup.holdScans` keeps a scan
// running while a test looks at the page.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Services/Settings.h"
#include "VantoroKit/CloudDownloads/CloudModel.h"
#include "VantoroKit/Core/FS.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/CloudDownloads/CloudHome.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

std::atomic<bool> held{false};

}  // namespace

class Setup : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool holdScans READ holdScans WRITE setHoldScans)

 public:
  bool holdScans() const { return held; }
  void setHoldScans(bool on) { held = on; }
  // Empties the cloud folders, so the next scan finds nothing.
  Q_INVOKABLE void clearClouds() { std::filesystem::remove_all(FS::home() + "/Library/CloudStorage"); }

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    auto* model = new CloudModel(
        [] {
          while (held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return CloudDownloads::scan();
        },
        CloudDownloads::removeDownloads, std::chrono::milliseconds(0), engine);
    engine->rootContext()->setContextProperty("cloudModel", model);
    engine->rootContext()->setContextProperty("setup", this);
    engine->rootContext()->setContextProperty("home", QString::fromStdString(FS::home()));
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  using namespace cloudhome;
  const std::string storage = home / "Library/CloudStorage";
  // Dropbox: Photos (3 MB, 1 MB of it pinned) and Notes (1 MB); Google Drive: Reports (2 MB).
  evictable(storage + "/Dropbox/Photos/beach.jpg", 2'000'000);
  evictable(storage + "/Dropbox/Photos/pinned.jpg", 1'000'000);
  CloudProvider::AttributeProvider::mark(storage + "/Dropbox/Photos/pinned.jpg", "pinned", "");
  evictable(storage + "/Dropbox/Notes/todo.txt", 1'000'000);
  evictable(storage + "/GoogleDrive-ann@example.com/My Drive/Reports/q1.pdf", 2'000'000);
  // An earlier removal left 1 MB of Photos kept offline.
  Settings::standard().set(CloudDownloads::kKeptOfflineKey,
                           SettingsDictionary{{storage + "/Dropbox/Photos", SettingsValue{int64_t{1'003'520}}}});
  Provider provider;

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "cloud_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "CloudPageTestMain.moc"
