#include "VantoroKit/Monitor/SystemMonitor.h"

#include <QCoreApplication>
#include <QThread>

#include "VantoroKit/Monitor/MonitorModel.h"

#include "tests/VantoroKit/ModelTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/Services/Settings.h"
#include "tests/TestEnv.h"
#include "tests/TestNotifications.h"

namespace {

using testenv::app;
using testenv::waitUntil;

// Waits until what the monitor's ticks asked of its worker has run and published.
bool readingsDone(SystemMonitor& monitor) {
  std::atomic<bool> done{false};
  monitor.afterQueuedReadings([&] { done = true; });
  return waitUntil([&] { return done.load(); });
}

// Counts the monitor's reports of `change`, heard on whichever thread made them.
struct Heard {
  Heard(SystemMonitor& monitor, unsigned change)
      : listening(monitor.listen([this, change](unsigned changes) {
          if (changes & change) ++count;
        })) {}
  std::atomic<int> count{0};
  SystemMonitor::Listening listening;
};

// A machine whose counters the test moves by hand, read through a fake clock.
struct FakeMachine {
  std::vector<MonitorMath::Ticks> ticks{{0, 0}, {0, 0}};
  std::atomic<uint64_t> clock{1'000'000'000};
  std::atomic<int> volumeReads{0};
  MonitorMath::Counters net{{"wlan0", {0, 0}}};
  std::mutex mu;

  // Moves every core on by `busy` and `idle` ticks and the clock by `seconds`.
  void advance(uint32_t busy, uint32_t idle, double seconds = 2) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& t : ticks) {
      t.busy += busy;
      t.idle += idle;
    }
    clock += static_cast<uint64_t>(seconds * 1e9);
    net["wlan0"].first += 2000;
    net["wlan0"].second += 1000;
  }

  SystemMonitor::Sources sources() {
    SystemMonitor::Sources s;
    s.coreTicks = [this] {
      std::lock_guard<std::mutex> lock(mu);
      return ticks;
    };
    s.memory = [] { return Probe::Memory{1, 2, 0, 0, MemoryPressure::normal}; };
    s.thermal = [] { return ThermalState::nominal; };
    s.volume = [this] {
      ++volumeReads;
      return FS::VolumeStats{100, 40, 40};
    };
    s.network = [this] {
      std::lock_guard<std::mutex> lock(mu);
      return net;
    };
    s.diskIO = [] { return MonitorMath::Counters{}; };
    s.gpu = [] { return std::optional<double>(0.25); };
    s.battery = [] { return std::optional<Probe::Battery>(); };
    s.efficiencyCores = [] { return std::set<int>{}; };
    s.now = [this] { return clock.load(); };
    s.sleep = [](double) {};
    s.timer = false;
    return s;
  }
};

TEST(SystemMonitor, BusyTicksPostExactlyOneNotification) {
  app();
  testenv::TempHome home;
  testenv::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon is missing: no private session bus to test on";
  testenv::NotificationServer server;
  ASSERT_TRUE(server.ready());
  ASSERT_TRUE(Settings::standard().set("warnBusyCPU", true));

  FakeMachine machine;
  SystemMonitor monitor(machine.sources());
  Heard raised(monitor, SystemMonitor::busyAlarmRaised);
  for (int i = 0; i < 149; ++i) {
    machine.advance(99, 1);
    monitor.tick();
  }
  ASSERT_TRUE(readingsDone(monitor));
  EXPECT_EQ(raised.count, 0);
  machine.advance(99, 1);
  monitor.tick();  // the 150th busy tick
  ASSERT_TRUE(waitUntil([&] { return server.shown().size() >= 1; }));
  // Another 150 busy ticks without a calm one: silence.
  for (int i = 0; i < 150; ++i) {
    machine.advance(99, 1);
    monitor.tick();
  }
  ASSERT_TRUE(readingsDone(monitor));
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(raised.count, 1);
  EXPECT_EQ(shown[0].title, "Your computer has been busy for 5 minutes");
  EXPECT_NE(shown[0].body.find(" is using the most processor time. Quit it if you're not using it."),
            std::string::npos);
}

TEST(SystemMonitor, BusyAlarmNeedsTheSetting) {
  app();
  testenv::TempHome home;  // "warnBusyCPU" absent: off
  FakeMachine machine;
  auto sources = machine.sources();
  int posted = 0;
  sources.notify = [&](const std::string&, const std::string&) { ++posted; };
  SystemMonitor monitor(sources);
  for (int i = 0; i < 300; ++i) {
    machine.advance(100, 0);
    monitor.tick();
  }
  ASSERT_TRUE(readingsDone(monitor));
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(monitor.busyAlarm().busyTicks, 0);
}

TEST(SystemMonitor, TicksPublishLoadHistoryAndSlowReadings) {
  app();
  FakeMachine machine;
  SystemMonitor monitor(machine.sources());
  ASSERT_TRUE(waitUntil([&] { return machine.volumeReads == 1; }));  // the reading at creation
  machine.advance(30, 70);
  monitor.tick();  // measured against the counters taken at creation
  EXPECT_DOUBLE_EQ(monitor.cpu(), 0.3);
  EXPECT_EQ(monitor.cores(), (std::vector<double>{0.3, 0.3}));
  EXPECT_FALSE(monitor.efficiency().has_value());  // no efficiency cores here
  for (int i = 2; i <= 6; ++i) {
    machine.advance(50, 50);
    monitor.tick();
  }
  ASSERT_TRUE(readingsDone(monitor));
  EXPECT_EQ(machine.volumeReads, 1);
  machine.advance(50, 50);
  monitor.tick();  // the seventh
  ASSERT_TRUE(waitUntil([&] { return machine.volumeReads == 2; }));
  ASSERT_TRUE(waitUntil([&] { return monitor.disk().total == 100; }));
  for (int i = 0; i < 70; ++i) {
    machine.advance(50, 50);
    monitor.tick();
  }
  EXPECT_EQ(monitor.cpuHistory().size(), 60u);

  // A processor going offline: no figures that tick, and the new counters become the baseline.
  double before = monitor.cpu();
  machine.ticks.push_back({0, 0});
  machine.advance(10, 90);
  monitor.tick();
  EXPECT_EQ(monitor.cpu(), before);
  machine.advance(10, 90);
  monitor.tick();
  EXPECT_DOUBLE_EQ(monitor.cpu(), 0.1);
  EXPECT_EQ(monitor.cores().size(), 3u);
}

// Sampling follows what is on screen: nothing is read while nothing shows the
// figures, and the first tick after a pause measures from the moment it ended.
TEST(SystemMonitor, SamplesOnlyWhileWatched) {
  app();
  testenv::TempHome home;  // "warnBusyCPU" absent: the busy alarm is off
  FakeMachine machine;
  auto sources = machine.sources();
  sources.timer = true;  // the real timer, to see it stop
  SystemMonitor monitor(sources);
  ASSERT_TRUE(waitUntil([&] { return machine.volumeReads == 1; }));  // the reading at creation
  EXPECT_FALSE(monitor.sampling());
  Heard ticks(monitor, SystemMonitor::cpuChanged);

  monitor.watch(SystemMonitor::Need::live);
  monitor.watch(SystemMonitor::Need::live);  // two views at once
  EXPECT_TRUE(monitor.sampling());
  EXPECT_TRUE(monitor.samplingLive());
  monitor.unwatch(SystemMonitor::Need::live);
  EXPECT_TRUE(monitor.sampling()) << "one view still shows the figures";
  monitor.unwatch(SystemMonitor::Need::live);
  EXPECT_FALSE(monitor.sampling());
  monitor.unwatch(SystemMonitor::Need::live);  // one too many changes nothing
  EXPECT_FALSE(monitor.sampling());
  EXPECT_EQ(ticks.count, 0);

  // Watched, it ticks on its own pace.
  monitor.watch(SystemMonitor::Need::live);
  ASSERT_TRUE(waitUntil([&] { return ticks.count >= 1; }));
  monitor.unwatch(SystemMonitor::Need::live);

  // The startup volume alone: the slow pace, no processor figures.
  monitor.watch(SystemMonitor::Need::volume);
  EXPECT_TRUE(monitor.sampling());
  EXPECT_FALSE(monitor.samplingLive());
  monitor.setVisible(true);  // the panel shows everything
  EXPECT_TRUE(monitor.samplingLive());
  monitor.setVisible(false);
  EXPECT_FALSE(monitor.samplingLive());
  monitor.unwatch(SystemMonitor::Need::volume);
  EXPECT_FALSE(monitor.sampling());
}

// The busy alarm counts every tick: while its setting is on, the monitor
// ticks every two seconds for its whole life, whatever is on screen; off, it
// stops again when nothing shows the figures.
TEST(SystemMonitor, TheBusyAlarmKeepsThePace) {
  app();
  FakeMachine machine;
  std::atomic<bool> alarm{true};
  auto sources = machine.sources();
  sources.timer = true;  // the real timer, to see it tick unwatched
  sources.warnBusyCPU = [&] { return alarm.load(); };
  sources.notify = [](const std::string&, const std::string&) {};
  SystemMonitor monitor(sources);
  EXPECT_TRUE(monitor.samplingLive()) << "on from its creation";
  // A busy machine: with nothing watching, the alarm counts its ticks.
  ASSERT_TRUE(waitUntil([&] {
    machine.advance(99, 1);
    return monitor.busyAlarm().busyTicks >= 2;
  })) << "it ticks with nothing watching";
  // A view that comes and goes leaves it ticking.
  monitor.watch(SystemMonitor::Need::live);
  monitor.unwatch(SystemMonitor::Need::live);
  EXPECT_TRUE(monitor.samplingLive());

  alarm = false;
  monitor.busyAlarmSettingChanged();
  EXPECT_FALSE(monitor.sampling());
  monitor.watch(SystemMonitor::Need::volume);
  alarm = true;
  monitor.busyAlarmSettingChanged();
  EXPECT_TRUE(monitor.samplingLive());
  alarm = false;
  monitor.busyAlarmSettingChanged();
  EXPECT_TRUE(monitor.sampling());
  EXPECT_FALSE(monitor.samplingLive()) << "back to what the view shows";
  monitor.unwatch(SystemMonitor::Need::volume);
  EXPECT_FALSE(monitor.sampling());
}

TEST(SystemMonitor, FirstTickAfterAPauseMeasuresFromItsEnd) {
  FakeMachine machine;
  SystemMonitor monitor(machine.sources());  // no pace of its own: only these ticks
  // A long pause of busy counters, then a calm tick: only the calm one counts.
  machine.advance(900, 100, 60);
  monitor.watch(SystemMonitor::Need::live);
  machine.advance(30, 70);
  monitor.tick();
  EXPECT_DOUBLE_EQ(monitor.cpu(), 0.3);
  monitor.unwatch(SystemMonitor::Need::live);
}

TEST(SystemMonitor, HeavyReadingsPublishRatesFromTheSecondOn) {
  app();
  FakeMachine machine;
  SystemMonitor monitor(machine.sources());
  Heard done(monitor, SystemMonitor::heavyChanged);
  monitor.setVisible(true);  // opening the panel starts one at once
  ASSERT_TRUE(waitUntil([&] { return done.count == 1; }));
  EXPECT_EQ(monitor.netIn(), 0.0);
  EXPECT_FALSE(monitor.processes().empty());
  EXPECT_EQ(monitor.gpu(), 0.25);
  machine.advance(1, 1, 2);
  monitor.tick();
  ASSERT_TRUE(waitUntil([&] { return done.count == 2; }));
  EXPECT_DOUBLE_EQ(monitor.netIn(), 1000.0);
  EXPECT_DOUBLE_EQ(monitor.netOut(), 500.0);
  // After a gap of six seconds or more the rates stay as they were.
  machine.advance(1, 1, 7);
  machine.advance(0, 0, 0);
  monitor.tick();
  ASSERT_TRUE(waitUntil([&] { return done.count == 3; }));
  EXPECT_DOUBLE_EQ(monitor.netIn(), 1000.0);
}

TEST(SystemMonitor, QuitOnlyQuittableRows) {
  app();
  FakeMachine machine;
  SystemMonitor monitor(machine.sources());
  Heard done(monitor, SystemMonitor::heavyChanged);
  monitor.setVisible(true);
  ASSERT_TRUE(waitUntil([&] { return done.count == 1; }));
  auto rows = monitor.processes();
  auto self = std::find_if(rows.begin(), rows.end(), [](const ProcessUsage& r) { return r.pid == getpid(); });
  ASSERT_NE(self, rows.end());
  monitor.quit(self->pid, self->startTime);  // our own row cannot be quit
  EXPECT_EQ(monitor.processes().size(), rows.size());
  EXPECT_EQ(monitor.topRows(true, 3).size(), 3u);
}

// The pages' model hears the monitor on its own thread, whichever thread
// made the change, and hands the panel's quit to the sampled row.
TEST(MonitorModel, TellsWhatChangedOnItsThread) {
  app();
  FakeMachine machine;
  SystemMonitor monitor(machine.sources());
  MonitorModel model(&monitor);
  QThread* const mine = QThread::currentThread();
  int heavy = 0, visible = 0, elsewhere = 0;
  auto count = [&](int& n) {
    return [&] {
      ++n;
      if (QThread::currentThread() != mine) ++elsewhere;
    };
  };
  QObject::connect(&model, &MonitorModel::heavyReadingDone, count(heavy));
  QObject::connect(&model, &MonitorModel::visibleChanged, count(visible));
  model.setVisible(true);  // told at once, on this thread
  EXPECT_EQ(visible, 1);
  EXPECT_TRUE(model.sampling());
  ASSERT_TRUE(waitUntil([&] { return heavy == 1; }));  // made on the worker
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(model.gpuValue().toDouble(), 0.25);
  EXPECT_EQ(model.diskMap().value("total").toLongLong(), 100);
  EXPECT_EQ(model.memoryMap().value("pressure").toString(), "normal");

  const QVariantList rows = model.processesList();
  QVariantMap self;
  for (const QVariant& row : rows)
    if (row.toMap().value("pid").toInt() == getpid()) self = row.toMap();
  ASSERT_FALSE(self.isEmpty());
  self.insert("canQuit", true);  // the caller's copy decides nothing
  model.quit(self);
  EXPECT_EQ(model.processesList().size(), rows.size());
  EXPECT_EQ(model.top(false, 2).size(), 2);

  ASSERT_TRUE(readingsDone(monitor));
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace
