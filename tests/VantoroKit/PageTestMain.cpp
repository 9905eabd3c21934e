// Qt Quick Test runner for the pages: a QApplication (charts need it), a
// private HOME, a fixed English locale, the module's engine setup, and a
// test-only `TestCounter` to drive the progress display.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <thread>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Health/HealthModel.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestBus.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

// A scan counter of its own, as a model would expose it.
class TestCounter : public ScanCounterRef {
  Q_OBJECT

 public:
  explicit TestCounter(QObject* parent = nullptr) : ScanCounterRef(new ScanCounter, parent) {}
  ~TestCounter() override { delete counter(); }

  Q_INVOKABLE void begin(const QString& phase, double steps, double expectedBytes) {
    counter()->begin(phase.toStdString(), static_cast<int64_t>(steps), static_cast<int64_t>(expectedBytes));
  }
  Q_INVOKABLE void add(double files, double bytes) {
    counter()->add(static_cast<int64_t>(files), static_cast<int64_t>(bytes));
  }
  Q_INVOKABLE void step() { counter()->step(); }
};

// The real Health model over readings of a laptop that take a moment, counting each reading.
class TestHealthModel : public HealthModel {
  Q_OBJECT
  Q_PROPERTY(int readings READ readings NOTIFY finished)

 public:
  static inline std::atomic<int> count{0};

  explicit TestHealthModel(QObject* parent = nullptr) : HealthModel(sources(), parent) {}
  int readings() const { return count; }

 private:
  static Sources sources() {
    // In the program's private home (main made it before any model), so programs run side by side share nothing.
    static HealthHistory history(std::string(std::getenv("HOME")) + "/health-history.json");
    Sources s;
    s.battery = [] {
      ++count;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      BatteryDetails b;
      b.percent = 64;
      b.plugged = true;
      b.health = 0.87;
      b.cycles = 210;
      return std::optional<BatteryDetails>(b);
    };
    s.disk = [] {
      DiskHealth d;
      d.name = "NVMe Test Drive";
      d.size = 512'000'000'000;
      d.volumeSize = 480'000'000'000;
      d.smart = "Verified";
      d.solidState = true;
      NVMeLog w;
      w.spare = 100;
      w.spareThreshold = 10;
      w.percentUsed = 2;
      w.powerOnHours = 1234;
      d.wear = w;
      return std::optional<DiskHealth>(d);
    };
    s.history = &history;
    return s;
  }
};

class TestHelper : public QObject {
  Q_OBJECT
  Q_PROPERTY(int loginItemsOpened READ loginItemsOpened NOTIFY loginItemsOpenedChanged)

 public:
  static inline std::shared_ptr<testenv::HelperService> service = std::make_shared<testenv::HelperService>();
  static inline std::atomic<int> opened{0};
  static inline std::string units;  // the folder that gains the unit's link when it is enabled

  int loginItemsOpened() const { return opened; }
  // What the window shows of `item` and 4 px around it, where a focus ring
  // may be drawn (TestCase.grabImage takes an item's place in its parent
  // for its place in the window).
  Q_INVOKABLE QImage shot(QQuickItem* item) const {
    if (!item || !item->window()) return {};
    const QImage all = item->window()->grabWindow();
    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-4, -4, 4, 4);
    const qreal scale = all.devicePixelRatio();
    return all.copy(QRectF(at.topLeft() * scale, at.size() * scale).toAlignedRect() & all.rect());
  }
  Q_INVOKABLE bool same(const QImage& a, const QImage& b) const { return a == b; }
  // A file of `bytes` bytes at `relative` in the private home, its folders made.
  Q_INVOKABLE void writeFile(const QString& relative, int bytes) {
    testenv::writeFile(std::string(std::getenv("HOME")) + "/" + relative.toStdString(),
                       std::string(size_t(bytes), 'x'));
  }
  // What lies at `relative` in the private home, gone.
  Q_INVOKABLE void remove(const QString& relative) {
    std::error_code ec;
    std::filesystem::remove_all(std::string(std::getenv("HOME")) + "/" + relative.toStdString(), ec);
  }
  // What an administrator does outside the app: enables or disables the helper's
  // unit, which adds or removes its link in the watched folder.
  Q_INVOKABLE void setApproved(bool on) {
    service->state = on ? ServiceManagement::Status::enabled : ServiceManagement::Status::requiresApproval;
    const std::string link = units + "/org.vantoro.Vantoro.helper.socket";
    if (on)
      testenv::writeFile(link, "");
    else
      std::filesystem::remove(link);
  }

 signals:
  void loginItemsOpenedChanged();
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    qmlRegisterType<TestCounter>("VantoroTest", 1, 0, "TestCounter");
    qmlRegisterType<TestHealthModel>("VantoroTest", 1, 0, "TestHealthModel");
    qmlRegisterSingletonType<TestHelper>("VantoroTest", 1, 0, "TestHelper",
                                         [](QQmlEngine*, QJSEngine*) { return new TestHelper; });
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  // "Allow…" asks polkit: a stand-in that refuses keeps a machine's own pkexec out of the tests.
  testenv::writeFile(home.path() + "/bin/pkexec", "#!/bin/sh\nexit 126\n");
  ::chmod((home.path() + "/bin/pkexec").c_str(), 0755);
  // Show in Folder and Open reach only stand-ins: a private session bus on which no file manager
  // answers, and an xdg-open that finds nothing to open with, as xdg-utils does without a file manager.
  testenv::writeFile(home.path() + "/bin/xdg-open", "#!/bin/sh\nexit 3\n");
  ::chmod((home.path() + "/bin/xdg-open").c_str(), 0755);
  testenv::PrivateBus bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", (bus.running() ? bus.address() : bus.deadAddress()).c_str(), 1);
  const char* path = std::getenv("PATH");
  setenv("PATH", (home.path() + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  TestHelper::units = home.path() + "/units";
  std::filesystem::create_directories(TestHelper::units);
  // The approval's programs are the stand-ins (a pkexec that refuses): the machine's are never run.
  testenv::writeFile(home.path() + "/bin/systemctl", "#!/bin/sh\nexit 0\n");
  ::chmod((home.path() + "/bin/systemctl").c_str(), 0755);
  Admin::configureForTesting({TestHelper::service,
                              [] { ++TestHelper::opened; },
                              home.path() + "/helper.sock",
                              Admin::kVersionTimeout,
                              {home.path() + "/bin/pkexec", home.path() + "/bin/systemctl"},
                              {TestHelper::units}});
  Setup setup;
  const int failed = quick_test_main_with_setup(argc, argv, "page_tests", QUICK_TEST_SOURCE_DIR, &setup);
  // The disk map's index, dropped and read back from its cache file, is checked on a
  // thread of its own that may yet rewrite that file in the home: it ends before the home goes.
  FileIndex::shared().waitForChecks();
  return failed;
}

#include "PageTestMain.moc"
