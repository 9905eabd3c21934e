// Qt Quick Test runner for the Overview page: the real models of the smart
// scan's checks, fed by answers held or released from the tests, over junk
// files of a private home that a clean really moves to the Trash.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QThreadPool>
#include <QtQuickTest>

#include <algorithm>
#include <filesystem>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/Overview/OverviewWorld.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

using testenv::fileItem;

class Setup : public QObject {
  Q_OBJECT

 public:
  explicit Setup(std::string home) : home_(std::move(home)) {}

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
    engine->rootContext()->setContextProperty("world", this);
  }

  // A fresh world: junk files in the home (caches ticked, the Trash not),
  // one large file, one startup job left behind, one protection setting off,
  // two updates; every gate open.
  Q_INVOKABLE void reset() {
    w_.releaseAll();
    for (const char* f : {"Library/Caches/a.cache", "Library/Caches/b.cache", "trashed/one", "trashed/two"})
      testenv::writeFile(home_ + "/" + f, std::string(1000, 'j'));
    std::lock_guard<std::mutex> lock(w_.mu);
    w_.junk = {testenv::category("User Caches", {fileItem(home_ + "/Library/Caches/a.cache", 2000, true),
                                                 fileItem(home_ + "/Library/Caches/b.cache", 1000, true)}),
               testenv::category(
                   "Trash", {fileItem(home_ + "/trashed/one", 500), fileItem(home_ + "/trashed/two", 500)}, false)};
    w_.large = {fileItem(home_ + "/disk.img", LargeFiles::kVeryLarge)};
    w_.startupItems = {testenv::lostJob(home_, "org.example.gone")};
    w_.settings = {testenv::settingOff("firewall")};
    w_.updates = {testenv::update("editor"), testenv::update("viewer")};
  }
  // Holds ("junk", "startup", "security", "updates", "health", "search") or lets go.
  Q_INVOKABLE void hold(const QString& what, bool on) {
    const QStringList names = {"junk", "startup", "security", "updates", "health", "search"};
    gates()[names.indexOf(what)]->closed = on;
  }
  Q_INVOKABLE void findNothing() {
    std::lock_guard<std::mutex> lock(w_.mu);
    w_.junk.clear();
    w_.large.clear();
    w_.startupItems.clear();
    w_.settings.clear();
    w_.updates.clear();
  }

  // New models over new engines, owned by the caller's test (parented to `owner`).
  Q_INVOKABLE QObject* junk(QObject* owner) { return new JunkModel(w_.junkJob(), owner); }
  Q_INVOKABLE QObject* startup(QObject* owner) { return new BackgroundModel(w_.startupJob(), owner); }
  Q_INVOKABLE QObject* security(QObject* owner) { return new SecurityModel(w_.securityJob(), owner); }
  Q_INVOKABLE QObject* updates(QObject* owner) { return new UpdatesModel(w_.updatesJob(), owner); }
  Q_INVOKABLE QObject* large(QObject* owner) { return w_.largeModel(owner); }
  // The smart scan over the engines of the models given.
  Q_INVOKABLE QObject* smart(QObject* owner, QObject* junk, QObject* startup, QObject* security, QObject* updates,
                             QObject* health) {
    return w_.smartModel({qobject_cast<JunkModel*>(junk)->job(), qobject_cast<BackgroundModel*>(startup)->job(),
                          qobject_cast<SecurityModel*>(security)->job(), qobject_cast<UpdatesModel*>(updates)->job(),
                          qobject_cast<HealthModel*>(health)->job()},
                         owner);
  }
  // A health model reading `health` (< 0: unknown; NaN-free), a disk with
  // `wear` percent used (< 0: no wear log), or no disk at all.
  Q_INVOKABLE QObject* health(QObject* owner, double health, int wear, bool hasDisk) {
    HealthModel::Sources s;
    std::optional<BatteryDetails> b;
    if (health >= 0) {
      b = BatteryDetails{};
      b->health = health;
    }
    std::optional<DiskHealth> d;
    if (hasDisk) {
      d = DiskHealth{};
      d->name = "Startup disk";
      d->smart = "Verified";
      if (wear >= 0) d->wear = NVMeLog{.percentUsed = wear};
    }
    s.battery = [this, b] {
      w_.healthGate.wait();
      return b;
    };
    s.disk = [d] { return d; };
    return new HealthModel(s, owner);
  }
  Q_INVOKABLE bool exists(const QString& rel) const { return std::filesystem::exists(home_ + "/" + rel.toStdString()); }
  Q_INVOKABLE QString home() const { return QString::fromStdString(home_); }

 private:
  std::vector<testenv::Gate*> gates() {
    return {&w_.junkGate, &w_.startupGate, &w_.securityGate, &w_.updatesGate, &w_.healthGate, &w_.searchGate};
  }
  std::string home_;
  testenv::OverviewWorld w_;
};

}  // namespace

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  QThreadPool::globalInstance()->setMaxThreadCount(std::max(8, QThreadPool::globalInstance()->maxThreadCount()));
  UiSetup::prepareApplication();
  Admin::configureForTesting({std::make_shared<testenv::HelperService>(), [] {}, home.path() + "/helper.sock"});
  Admin::refresh();
  Setup setup(home.path());
  setup.reset();
  return quick_test_main_with_setup(argc, argv, "overview_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "OverviewPageTestMain.moc"
