// The live sampler of the application: processor load with a two-minute
// history, memory and thermal state every two seconds, startup-disk space
// every fourteen; while the menu-bar panel is open (`visible`) also the
// process list, network and disk rates, graphics load and the battery; and
// the busy alarm.
//
// It samples what is on screen: a view that shows its figures watches the
// monitor (watch() while shown, unwatch() when hidden) and the panel sets
// `visible`. And while the busy alarm is on ("warnBusyCPU") it ticks every
// two seconds for its whole life, watched or not, since the alarm counts
// every tick. With neither the pace stops and nothing is read (a tick with
// the alarm off changes nothing that is not on screen); the first tick after
// a pause measures from counters taken when it resumed.
//
// Thread-safe. The ticks run on the monitor's own pacing thread (or on the
// caller's, through tick()); the volume, the heavy readings and the busy
// alarm's sample run on one serial worker, at most one heavy reading at a
// time. Listeners hear what changed on the thread that changed it, without
// the monitor's lock held, and may read the monitor from there. The shared
// instance lives for the life of the program; another one stops its threads
// when it goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Monitor/BusyAlarm.h"
#include "VantoroKit/Monitor/MonitorMath.h"
#include "VantoroKit/Monitor/Probe.h"
#include "VantoroKit/Monitor/ProcessSampler.h"

class SystemMonitor {
 public:
  // Where the readings come from; tests replace any of them (a fake clock,
  // fake counters, no real sleep). Each is called on the pacing thread, the
  // serial worker or the caller's thread, one at a time per function.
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

  // The one instance, made on the first call; it samples once watched.
  static SystemMonitor* shared();

  // What a watcher shows: `live` the processor, memory and heat (every tick,
  // 2 s, and the startup volume every seventh), `volume` only the startup
  // volume (every 14 s).
  enum class Need { live, volume };

  // What a listener hears changed, one or more of these bits at a time.
  enum Change : unsigned {
    cpuChanged = 1u << 0,  // with the per-core figures, the history and the core kinds
    memoryChanged = 1u << 1,
    diskChanged = 1u << 2,
    thermalChanged = 1u << 3,
    heavyChanged = 1u << 4,  // processes, rates, graphics load and battery: a heavy reading was published
    processesChanged = 1u << 5,
    visibleChanged = 1u << 6,
    samplingChanged = 1u << 7,
    busyAlarmRaised = 1u << 8,  // the busy alarm's notification was handed on
  };
  using Listener = std::function<void(unsigned changes)>;

  explicit SystemMonitor(Sources sources);
  SystemMonitor(const SystemMonitor&) = delete;
  SystemMonitor& operator=(const SystemMonitor&) = delete;
  // Stops the pace and waits for the worker's readings asked so far.
  ~SystemMonitor();

  // The published figures, each a copy taken under the monitor's lock.
  double cpu() const;
  std::vector<double> cpuHistory() const;
  std::vector<double> cores() const;
  std::optional<double> efficiency() const;
  std::optional<double> performance() const;
  Probe::Memory memory() const;
  FS::VolumeStats disk() const;  // all zero until the first reading arrives
  std::vector<ProcessUsage> processes() const;
  double netIn() const;
  double netOut() const;
  double diskRead() const;
  double diskWrite() const;
  std::optional<double> gpu() const;
  std::optional<Probe::Battery> battery() const;
  ThermalState thermal() const;
  bool thermalReadable() const;
  int count() const;
  BusyAlarm busyAlarm() const;

  bool visible() const;
  void setVisible(bool visible);

  // The busy alarm's setting may have changed: read again (it is read at
  // creation too). While it is on the pace runs every two seconds.
  void busyAlarmSettingChanged();

  // A view that shows `need` came on screen; each call is undone by one unwatch().
  void watch(Need need);
  void unwatch(Need need);
  // Whether the pace runs (with `timer` off in the sources: whether it
  // would), and whether at the two-second pace of the live figures.
  bool sampling() const;
  bool samplingLive() const;

  // `processes` sorted stably by memory or processor use, largest first; the first `n`.
  std::vector<ProcessUsage> topRows(bool byMemory, size_t n) const;

  // Asks the sampled row of `pid` started at `startTime` to end (SIGTERM,
  // only when the sample says it may be quit) and drops its rows from
  // `processes`. The sampled row, not the caller's copy, decides.
  void quit(int32_t pid, uint64_t startTime);

  // One sampling step, as the pace runs it every two seconds.
  void tick();

  // Calls `done` on the worker once the readings asked so far have run and
  // published: the worker is serial. What a test waits for to see that a
  // reading was never asked.
  void afterQueuedReadings(std::function<void()> done);

  // Keeps a listener while it lives; none is called once reset() returns
  // (on another thread than the call's, it waits for that call to end).
  class Listening {
   public:
    Listening() = default;
    Listening(Listening&& other) noexcept { *this = std::move(other); }
    Listening& operator=(Listening&& other) noexcept;
    ~Listening() { reset(); }
    void reset();

   private:
    friend class SystemMonitor;
    struct Hub;
    std::shared_ptr<Hub> hub_;
    std::list<std::pair<Listener, bool>>::iterator it_;  // the listener, and whether it is still kept
  };
  [[nodiscard]] Listening listen(Listener listener);

 private:
  enum class Mode { off, volume, live };
  // Sets the pace to what the watchers need; the changes to tell.
  // REQUIRES: mu_ held, as for the three that queue a reading below.
  unsigned follow();
  unsigned step();  // one tick; the changes to tell
  void slow();
  void heavy();  // unless one is under way
  void raiseBusyAlarm();
  // A copy of a published field, taken under mu_.
  template <class T>
  T read(const T& field) const {
    std::lock_guard lock(mu_);
    return field;
  }
  void tell(unsigned changes);
  // Ends the pace and the worker, once the worker ran what was asked.
  void stop();
  void post(std::function<void()> task);
  void workerLoop();
  void paceLoop();

  Sources sources_;
  std::shared_ptr<Listening::Hub> hub_;

  mutable std::mutex mu_;
  double cpu_ = 0;  // this and the fields below: guarded by mu_
  std::vector<double> cpuHistory_;
  std::vector<double> cores_;
  std::optional<double> efficiency_, performance_;
  Probe::Memory memory_;
  FS::VolumeStats disk_{};
  std::vector<ProcessUsage> processes_;
  double netIn_ = 0, netOut_ = 0, diskRead_ = 0, diskWrite_ = 0;
  std::optional<double> gpu_;
  std::optional<Probe::Battery> battery_;
  ThermalState thermal_ = ThermalState::nominal;
  bool thermalReadable_ = true;  // looked at again each time live sampling begins
  bool visible_ = false;
  bool alarmOn_ = false;  // the busy alarm's setting as last read
  int liveWatchers_ = 0, volumeWatchers_ = 0;
  Mode mode_ = Mode::off;
  std::optional<std::chrono::steady_clock::time_point> lastSlow_;  // when the last volume reading began
  std::vector<MonitorMath::Ticks> ticks_;
  int count_ = 0;
  MonitorMath::Counters lastNet_, lastDisk_;
  uint64_t lastHeavy_ = 0;
  bool heavyBusy_ = false;
  BusyAlarm busyAlarm_;

  // The pace: wakes when the mode changes, else every interval of it.
  std::condition_variable paceWake_;  // with mu_
  uint64_t paceGeneration_ = 0;       // bumped by each change of mode; guarded by mu_
  bool stopping_ = false;             // guarded by mu_
  std::thread pacer_;

  // The serial queue "Vantoro.monitor".
  std::mutex queueMu_;
  std::condition_variable queueWake_;
  std::deque<std::function<void()>> queue_;  // guarded by queueMu_
  bool queueClosed_ = false;                 // guarded by queueMu_
  std::thread worker_;
};
