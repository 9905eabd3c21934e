// Qt Quick Test runner for the pages that read the machine (Sleep & Battery,
// Health, Performance), each over its real model fed by fixtures: the
// journal export and charge history, a sysfs tree with a disk service on a
// private bus, and a process reading in which this program is the busiest.
// The pages' pictures go to the screenshots folder, for review.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "VantoroKit/Health/HealthModel.h"
#include "VantoroKit/Performance/SlowdownModel.h"
#include "VantoroKit/Sleep/SleepModel.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/FakeSystemServices.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Health/DiskTree.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

constexpr double kWake = 1761808360;  // the fixture night's user wake, 07:12:40 UTC

// The disk service and the drive it serves, alive for the whole run.
struct Machine {
  Machine() {
    testenv::FakeDrive drive;
    drive.block = "nvme0n1";
    drive.kind = testenv::FakeDrive::Kind::nvme;
    drive.powerOnHours = 5210;
    drive.byteAttributes = {{"avail_spare", 100}, {"spare_thresh", 10}, {"percent_used", 3}};
    drive.countAttributes = {{"total_data_read", 16'084'954'112'000},
                             {"total_data_written", 13'917'602'816'000},
                             {"unsafe_shutdowns", 97},
                             {"media_errors", 0}};
    udisks = std::make_unique<testenv::FakeUDisks>(bus.address(), std::vector<testenv::FakeDrive>{drive});
    tree.disk("nvme0n1", "259:0", "Samsung SSD 980 PRO 1TB", 1953525168, false, {{"nvme0n1p2", "259:2"}});
    tree.mount("259:2", "ext4", "/dev/nvme0n1p2");
  }
  testenv::PrivateBus bus;
  std::unique_ptr<testenv::FakeUDisks> udisks;
  testenv::DiskTree tree;
};

Machine* machine = nullptr;

}  // namespace

// The night of the journal fixture, with a backup tool holding sleep off since the morning's wake.
class FixtureSleepModel : public SleepModel {
  Q_OBJECT
 public:
  explicit FixtureSleepModel(QObject* parent = nullptr) : SleepModel(sources(), parent) {}

 private:
  static Sources sources() {
    Sources s;
    s.log = [] { return std::string(); };
    s.journal = [](double) {
      return Journal::parseExport(testenv::readFile(VANTORO_FIXTURES "/Sleep/journal-export.txt"));
    };
    s.charges = [] { return ChargeHistory::read(VANTORO_FIXTURES "/Sleep/upower"); };
    s.inhibitors = [] {
      return std::vector<SleepInhibitors::Inhibitor>{
          {"sleep", "Backup Tool", "Copying files", "block", 1000, 4321, kWake - 3600}};
    };
    s.now = [] { return kWake + 5 * 3600 + 25 * 60; };
    s.names = [](const std::string&) { return std::optional<std::string>(); };
    return s;
  }
};

// A laptop's battery and the fixture drive, read through the disk service.
class FixtureHealthModel : public HealthModel {
  Q_OBJECT
 public:
  explicit FixtureHealthModel(QObject* parent = nullptr) : HealthModel(sources(), parent) {}

 private:
  static Sources sources() {
    // In the program's private home (main made it before any model).
    static HealthHistory history(std::string(std::getenv("HOME")) + "/laptop-health-history.json");
    Sources s;
    s.battery = [] { return HealthProbe::battery(VANTORO_FIXTURES "/Monitor/laptop"); };
    s.disk = [] { return HealthProbe::disk(machine->tree.root(), "/nonexistent/smartctl", machine->bus.address()); };
    s.history = &history;
    return s;
  }
};

// A desktop's NVMe drive whose "/" lies on one partition, with no disk service
// and smartctl not installed.
class NoSmartctlHealthModel : public HealthModel {
  Q_OBJECT
 public:
  explicit NoSmartctlHealthModel(QObject* parent = nullptr) : HealthModel(sources(), parent) {}

 private:
  static Sources sources() {
    static HealthHistory history(std::string(std::getenv("HOME")) + "/desktop-health-history.json");
    Sources s;
    s.battery = [] { return std::optional<BatteryDetails>(); };
    s.disk = [] {
      return HealthProbe::disk(machine->tree.root(), "/nonexistent/smartctl", "unix:path=/nonexistent/vantoro-bus");
    };
    s.history = &history;
    return s;
  }
};

// A reading in which this program (and a widget of ours) is the busiest, beside another application.
class BusySelfSlowdownModel : public SlowdownModel {
  Q_OBJECT
 public:
  explicit BusySelfSlowdownModel(QObject* parent = nullptr) : SlowdownModel(reader(), parent) {}

 private:
  static Reader reader() {
    return [] {
      Slowdown::Reading r;
      r.me = 1000;
      r.memory.total = 16LL << 30;
      r.total = 1'000'000'000'000;
      r.free = 500'000'000'000;
      r.uptime = 3600;
      r.procs = {{static_cast<int32_t>(getpid()), 1000, 124, 400 << 20, "/usr/bin/vantoro"},
                 {7001, 1000, 95, 100 << 20, "/usr/libexec/vantoro/vantoro-widget"},
                 {7002, 1000, 80, 300 << 20, "/opt/foo/bin/foo"}};
      r.own = Slowdown::ownProcesses(r.procs);
      return r;
    };
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    qmlRegisterType<FixtureSleepModel>("VantoroTest", 1, 0, "FixtureSleepModel");
    qmlRegisterType<FixtureHealthModel>("VantoroTest", 1, 0, "FixtureHealthModel");
    qmlRegisterType<NoSmartctlHealthModel>("VantoroTest", 1, 0, "NoSmartctlHealthModel");
    qmlRegisterType<BusySelfSlowdownModel>("VantoroTest", 1, 0, "BusySelfSlowdownModel");
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  // Times of day on the pages are those of the fixture.
  setenv("TZ", "UTC", 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Machine fixtures;
  if (!fixtures.bus.running()) {
    // The drive's readings come from a disk service on a private bus.
    std::fprintf(stderr, "dbus-daemon is missing: no private bus for the disk service, skipped\n");
    return 77;
  }
  machine = &fixtures;
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "reading_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "ReadingPageTestMain.moc"
