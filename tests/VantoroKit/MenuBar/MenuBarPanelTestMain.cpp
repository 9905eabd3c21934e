// Qt Quick Test runner for the tray extra's panel over a real system monitor
// whose readings the tests set (`TestMachine`): the volume, memory, heat and
// battery, and a process table under a private "proc" folder, read by the
// real process sampler with a clock the tests move. The panel's picture
// goes to the screenshots folder, for review.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQuickTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "Platform/Services/Processes.h"
#include "VantoroKit/Monitor/MonitorModel.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

constexpr uint64_t kKernelThread = 0x00200000;  // PF_KTHREAD in the stat's flags

// One row of the fake process table; pids above the kernel's limit, so no
// quit can ever reach a real process.
struct FakeProcess {
  int32_t pid;
  const char* name;
  double share;   // percent of one processor it uses
  int64_t pages;  // resident, unshared
  uint64_t flags = 0;
  double cpuSeconds = 0;
};

}  // namespace

class TestMachine : public QObject {
  Q_OBJECT
  Q_PROPERTY(int readings READ readings NOTIFY readingsChanged)

 public:
  // Makes a monitor over these readings: total, free, used, memory, pressure
  // ("normal", "warning", "critical"), thermal (0-3), battery (a map of
  // percent, charging, plugged, or absent), slow (each heavy reading takes 400 ms).
  Q_INVOKABLE QObject* monitor(const QVariantMap& r) {
    std::lock_guard<std::mutex> lock(mu_);
    readings_ = 0;
    clock_ = 1'000'000'000;
    processes_ = {{5000001, "cc1plus", 143, 50'000},
                  {5000002, "browser", 20, 400'000},
                  {5000003, "editor", 5, 100'000},
                  {5000004, "kworker/0:1", 50, 0, kKernelThread},
                  {5000005, "sleeper", 0, 10}};
    writeTable();
    const FS::VolumeStats volume{r.value("total").toLongLong(), r.value("free").toLongLong(),
                                 r.value("free").toLongLong()};
    const QString pressure = r.value("pressure").toString();
    const Probe::Memory memory{r.value("used").toLongLong(), r.value("memory").toLongLong(), 0, 0,
                               pressure == "critical"  ? MemoryPressure::critical
                               : pressure == "warning" ? MemoryPressure::warning
                                                       : MemoryPressure::normal};
    const auto thermal = static_cast<ThermalState>(r.value("thermal").toInt());
    std::optional<Probe::Battery> battery;
    if (r.contains("battery")) {
      const QVariantMap b = r.value("battery").toMap();
      Probe::Battery reading;
      reading.percent = b.value("percent").toInt();
      reading.charging = b.value("charging").toBool();
      reading.plugged = b.value("plugged").toBool();
      battery = reading;
    }
    const bool slow = r.value("slow").toBool();

    SystemMonitor::Sources s;
    s.coreTicks = [this] {
      const uint32_t n = ++coreTicks_;  // one busy tick in eight between two readings
      return std::vector<MonitorMath::Ticks>{{n, 7 * n}, {n, 7 * n}};
    };
    s.memory = [memory] { return memory; };
    s.thermal = [thermal] { return thermal; };
    s.volume = [volume] { return volume; };
    s.network = [] { return MonitorMath::Counters{}; };
    s.diskIO = [] { return MonitorMath::Counters{}; };
    s.gpu = [] { return std::optional<double>(); };
    s.battery = [this, battery, slow] {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ++readings_;
      QMetaObject::invokeMethod(this, &TestMachine::readingsChanged, Qt::QueuedConnection);
      return battery;
    };
    s.efficiencyCores = [] { return std::set<int>{}; };
    s.now = [this] { return clock_.load(); };
    s.sleep = [](double) {};
    s.warnBusyCPU = [] { return false; };
    s.sampler = std::make_shared<ProcessSampler>(root_.path(), [this] { return clock_.load(); });
    s.timer = false;
    model_.reset();
    monitor_ = std::make_unique<SystemMonitor>(s);
    model_ = std::make_unique<MonitorModel>(monitor_.get());
    monitor_->tick();  // the first processor figure: 1 busy tick in 8
    return model_.get();
  }

  // Two seconds pass: every process uses its share, then the monitor ticks.
  Q_INVOKABLE void tick() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (FakeProcess& p : processes_) p.cpuSeconds += p.share / 100 * 2;
      clock_ += 2'000'000'000;
      writeTable();
    }
    monitor_->tick();
  }

  int readings() const { return readings_; }

 signals:
  void readingsChanged();

 private:
  void writeTable() {
    const double hz = static_cast<double>(Processes::clockTicksPerSecond());
    for (const FakeProcess& p : processes_) {
      const std::string dir = root_ / ("proc/" + std::to_string(p.pid));
      const auto ticks = static_cast<uint64_t>(std::llround(p.cpuSeconds * hz));
      testenv::writeFile(dir + "/stat", std::to_string(p.pid) + " (" + p.name + ") S 1 1 1 0 -1 " +
                                            std::to_string(p.flags) + " 0 0 0 0 " + std::to_string(ticks) +
                                            " 0 0 0 20 0 1 0 4242 1000000 100\n");
      testenv::writeFile(dir + "/statm", "1000 " + std::to_string(p.pages + 10) + " 10 1 0 1 0\n");
    }
  }

  testenv::TempDir root_;
  std::mutex mu_;
  std::vector<FakeProcess> processes_;  // guarded by mu_
  std::atomic<uint64_t> clock_{1'000'000'000};
  std::atomic<int> readings_{0};
  std::atomic<uint32_t> coreTicks_{0};
  std::unique_ptr<SystemMonitor> monitor_;
  std::unique_ptr<MonitorModel> model_;  // over monitor_, so it goes first
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    qmlRegisterSingletonType<TestMachine>("VantoroTest", 1, 0, "TestMachine",
                                          [](QQmlEngine*, QJSEngine*) { return new TestMachine; });
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "menubar_panel_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "MenuBarPanelTestMain.moc"
