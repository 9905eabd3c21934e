// The live sampler of the application: processor load with a two-minute
// history, memory and thermal state every two seconds, startup-disk space
// every fourteen; while the menu-bar panel is open (`visible`) also the
// process list, network and disk rates, graphics load and the battery; and
// the busy alarm.
//
// It samples only what is on screen: a view that shows its figures watches
// the monitor (watch() while shown, unwatch() when hidden) and the panel sets
// `visible`. With no watcher the timer stops and nothing is read; the first
// tick after a pause measures from counters taken when it resumed.
//
// Lives on the main thread; every published field changes there. The process
// sampler and the heavy readings run on one serial worker, at most one heavy
// reading at a time. The shared instance lives for the life of the program.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Monitor/BusyAlarm.h"
#include "VantoroKit/Monitor/MonitorMath.h"
#include "VantoroKit/Monitor/Probe.h"
#include "VantoroKit/Monitor/ProcessSampler.h"

class SystemMonitor : public QObject {
  Q_OBJECT
  Q_PROPERTY(double cpu READ cpu NOTIFY cpuChanged)
  Q_PROPERTY(QVariantList cpuHistory READ cpuHistoryList NOTIFY cpuHistoryChanged)
  Q_PROPERTY(QVariantList cores READ coresList NOTIFY coresChanged)
  Q_PROPERTY(QVariant efficiency READ efficiencyValue NOTIFY efficiencyChanged)     // null or 0-1
  Q_PROPERTY(QVariant performance READ performanceValue NOTIFY performanceChanged)  // null or 0-1
  Q_PROPERTY(QVariantMap memory READ memoryMap NOTIFY memoryChanged)  // used, total, compressed, swap, pressure
  Q_PROPERTY(QVariantMap disk READ diskMap NOTIFY diskChanged)        // total, free, available
  Q_PROPERTY(QVariantList processes READ processesList NOTIFY processesChanged)
  Q_PROPERTY(double netIn READ netIn NOTIFY ratesChanged)
  Q_PROPERTY(double netOut READ netOut NOTIFY ratesChanged)
  Q_PROPERTY(double diskRead READ diskRead NOTIFY ratesChanged)
  Q_PROPERTY(double diskWrite READ diskWrite NOTIFY ratesChanged)
  Q_PROPERTY(QVariant gpu READ gpuValue NOTIFY gpuChanged)              // null or 0-1
  Q_PROPERTY(QVariant battery READ batteryValue NOTIFY batteryChanged)  // null or a map
  Q_PROPERTY(QString thermal READ thermalName NOTIFY thermalChanged)    // "nominal", "fair", "serious", "critical"
  // False where no sensor gives a temperature: `thermal` then says nothing.
  Q_PROPERTY(bool thermalReadable READ thermalReadable NOTIFY thermalChanged)
  Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
  // The timer runs: something on screen shows the monitor's figures.
  Q_PROPERTY(bool sampling READ sampling NOTIFY samplingChanged)

 public:
  // Where the readings come from; tests replace any of them (a fake clock,
  // fake counters, no real sleep). Each is called on the serial worker or
  // the main thread, one at a time per function.
  struct Sources {
    std::function<std::vector<MonitorMath::Ticks>()> coreTicks = [] { return Probe::coreTicks(); };
    std::function<Probe::Memory()> memory = [] { return Probe::memory(); };
    std::function<ThermalState()> thermal = [] { return Probe::thermalState(); };
    std::function<bool()> thermalReadable = [] { return Probe::thermalReadable(); };
    std::function<FS::VolumeStats()> volume = [] { return FS::volumeStats(FS::wholeDisk); };
    std::function<MonitorMath::Counters()> network = [] { return Probe::network(); };
    std::function<MonitorMath::Counters()> diskIO = [] { return Probe::diskIO(); };
    std::function<std::optional<double>()> gpu = [] { return Probe::gpu(); };
    std::function<std::optional<Probe::Battery>()> battery = [] { return Probe::battery(); };
    std::function<std::set<int>()> efficiencyCores = [] { return Probe::efficiencyCores(); };
    std::function<uint64_t()> now = Probe::absoluteTime;                 // monotonic nanoseconds
    std::function<void(double)> sleep;                                   // seconds; a real sleep when empty
    std::function<bool()> warnBusyCPU;                                   // the "warnBusyCPU" setting when empty
    std::function<void(const std::string&, const std::string&)> notify;  // Notify::post when empty
    std::shared_ptr<ProcessSampler> sampler;                             // a live sampler when empty
    bool timer = true;                                                   // false: ticks only through tick()
  };

  // The one instance, made on the first call; it samples once watched. Main thread only.
  static SystemMonitor* shared();

  // What a watcher shows: `live` the processor, memory and heat (every tick,
  // 2 s, and the startup volume every seventh), `volume` only the startup
  // volume (every 14 s).
  enum class Need { live, volume };

  explicit SystemMonitor(Sources sources, QObject* parent = nullptr);
  ~SystemMonitor() override;

  double cpu() const { return cpu_; }
  const std::vector<double>& cpuHistory() const { return cpuHistory_; }
  const std::vector<double>& cores() const { return cores_; }
  std::optional<double> efficiency() const { return efficiency_; }
  std::optional<double> performance() const { return performance_; }
  const Probe::Memory& memory() const { return memory_; }
  const FS::VolumeStats& disk() const { return disk_; }
  const std::vector<ProcessUsage>& processes() const { return processes_; }
  double netIn() const { return netIn_; }
  double netOut() const { return netOut_; }
  double diskRead() const { return diskRead_; }
  double diskWrite() const { return diskWrite_; }
  std::optional<double> gpu() const { return gpu_; }
  const std::optional<Probe::Battery>& battery() const { return battery_; }
  ThermalState thermal() const { return thermal_; }
  bool thermalReadable() const { return thermalReadable_; }
  int count() const { return count_; }
  const BusyAlarm& busyAlarm() const { return busyAlarm_; }
  bool visible() const { return visible_; }
  void setVisible(bool visible);

  // A view that shows `need` came on screen; each call is undone by one unwatch().
  void watch(Need need);
  void unwatch(Need need);
  // Whether the timer runs (with `timer` off in the sources: whether it would),
  // and whether at the two-second pace of the live figures.
  bool sampling() const { return sources_.timer ? timer_.isActive() : mode_ != Mode::off; }
  bool samplingLive() const { return mode_ == Mode::live; }

  // `processes` sorted stably by memory or processor use, largest first; the first `n`.
  std::vector<ProcessUsage> topRows(bool byMemory, size_t n) const;
  Q_INVOKABLE QVariantList top(bool byMemory, int n) const;

  // Asks a quittable row's process to end (SIGTERM, only while its pid still
  // names the sampled process) and drops its rows from `processes`.
  void quit(const ProcessUsage& row);
  Q_INVOKABLE void quit(const QVariantMap& row);

  // One sampling step, as the timer runs it every two seconds.
  void tick();

  // Calls `done` on the monitor's thread once the worker's readings asked so
  // far have run and published: the worker is serial and results come back in
  // order. What a test waits for to see that a reading was never asked.
  void afterQueuedReadings(std::function<void()> done);

  QVariantList cpuHistoryList() const;
  QVariantList coresList() const;
  QVariant efficiencyValue() const;
  QVariant performanceValue() const;
  QVariantMap memoryMap() const;
  QVariantMap diskMap() const;
  QVariantList processesList() const;
  QVariant gpuValue() const;
  QVariant batteryValue() const;
  QString thermalName() const;

  static QVariantMap toVariant(const ProcessUsage& row);

 signals:
  void cpuChanged();
  void cpuHistoryChanged();
  void coresChanged();
  void efficiencyChanged();
  void performanceChanged();
  void memoryChanged();
  void diskChanged();
  void processesChanged();
  void ratesChanged();
  void gpuChanged();
  void batteryChanged();
  void thermalChanged();
  void visibleChanged();
  void samplingChanged();
  // A heavy reading was published (tests wait for it).
  void heavyReadingDone();
  // The busy alarm's notification was handed on.
  void busyAlarmRaised();

 private:
  enum class Mode { off, volume, live };
  // Starts, slows or stops the timer to what the watchers need.
  void follow();
  void onTimer();
  void slow();
  void heavy();
  void raiseBusyAlarm();
  void checkBusy();

  Sources sources_;
  QThreadPool worker_;  // the serial queue "Vantoro.monitor"
  QTimer timer_;

  double cpu_ = 0;
  std::vector<double> cpuHistory_;
  std::vector<double> cores_;
  std::optional<double> efficiency_, performance_;
  Probe::Memory memory_;
  FS::VolumeStats disk_;
  std::vector<ProcessUsage> processes_;
  double netIn_ = 0, netOut_ = 0, diskRead_ = 0, diskWrite_ = 0;
  std::optional<double> gpu_;
  std::optional<Probe::Battery> battery_;
  ThermalState thermal_ = ThermalState::nominal;
  bool thermalReadable_ = true;  // looked at again each time live sampling begins
  bool visible_ = false;
  int liveWatchers_ = 0, volumeWatchers_ = 0;
  Mode mode_ = Mode::off;
  QElapsedTimer lastSlow_;  // since the last volume reading began

  std::vector<MonitorMath::Ticks> ticks_;
  int count_ = 0;
  MonitorMath::Counters lastNet_, lastDisk_;
  uint64_t lastHeavy_ = 0;
  bool heavyBusy_ = false;
  BusyAlarm busyAlarm_;
};
