#include "VantoroKit/Monitor/SystemMonitor.h"

#include <algorithm>
#include <cstdlib>

#include "Platform/Services/Processes.h"
#include "Platform/Services/Settings.h"
#include "Platform/Text/Words.h"
#include "PlimsekKit/Notify.h"

namespace {

constexpr size_t kHistory = 60;  // two minutes of ticks
constexpr int kSlowEvery = 7;    // ticks between volume readings (about 14 s)
constexpr std::chrono::milliseconds kTick{2000};

}  // namespace

struct SystemMonitor::Listening::Hub {
  // Held while listeners are called and while one is added or dropped.
  std::recursive_mutex calling;
  std::list<std::pair<Listener, bool>> listeners;  // guarded by calling
  int depth = 0;                                   // calls under way on the thread holding `calling`
};

SystemMonitor::Listening& SystemMonitor::Listening::operator=(Listening&& other) noexcept {
  reset();
  hub_ = std::move(other.hub_);
  it_ = other.it_;
  return *this;
}

void SystemMonitor::Listening::reset() {
  if (!hub_) return;
  const std::shared_ptr<Hub> hub = std::move(hub_);
  // Taken after a call under way on another thread; dropped from inside a
  // call, the entry is only marked, since it may be the one being called.
  std::lock_guard calling(hub->calling);
  it_->second = false;
  if (hub->depth == 0) hub->listeners.erase(it_);
}

SystemMonitor::Listening SystemMonitor::listen(Listener listener) {
  Listening l;
  std::lock_guard calling(hub_->calling);
  l.hub_ = hub_;
  l.it_ = hub_->listeners.insert(hub_->listeners.end(), {std::move(listener), true});
  return l;
}

void SystemMonitor::tell(unsigned changes) {
  if (changes == 0) return;
  std::lock_guard calling(hub_->calling);
  ++hub_->depth;
  for (auto& [listener, kept] : hub_->listeners)
    if (kept) listener(changes);
  if (--hub_->depth == 0) std::erase_if(hub_->listeners, [](const auto& entry) { return !entry.second; });
}

SystemMonitor* SystemMonitor::shared() {
  static SystemMonitor* instance = [] {
    // Made first, so it is still there when the threads stop at exit.
    Settings::standard();
    auto* monitor = new SystemMonitor(Sources{});  // never released
    // Its threads read the settings: they end before the statics go.
    std::atexit([] { shared()->stop(); });
    return monitor;
  }();
  return instance;
}

SystemMonitor::SystemMonitor(Sources sources) : sources_(std::move(sources)), hub_(std::make_shared<Listening::Hub>()) {
  if (!sources_.sampler) sources_.sampler = std::make_shared<ProcessSampler>();
  if (!sources_.sleep) sources_.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  if (!sources_.warnBusyCPU) sources_.warnBusyCPU = [] { return Settings::standard().getBool("warnBusyCPU"); };
  if (!sources_.notify) sources_.notify = [](const std::string& t, const std::string& b) { Notify::post(t, b); };
  worker_ = std::thread([this] { workerLoop(); });
  if (sources_.timer) pacer_ = std::thread([this] { paceLoop(); });

  std::lock_guard lock(mu_);
  ticks_ = sources_.coreTicks();
  memory_ = sources_.memory();
  alarmOn_ = sources_.warnBusyCPU();
  follow();                // no listener yet to tell
  if (!lastSlow_) slow();  // the reading at creation, when the pace took none
}

SystemMonitor::~SystemMonitor() { stop(); }

void SystemMonitor::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  paceWake_.notify_all();
  if (pacer_.joinable() && pacer_.get_id() != std::this_thread::get_id()) pacer_.join();
  {
    std::lock_guard lock(queueMu_);
    queueClosed_ = true;
  }
  queueWake_.notify_all();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void SystemMonitor::post(std::function<void()> task) {
  {
    std::lock_guard lock(queueMu_);
    if (queueClosed_) return;
    queue_.push_back(std::move(task));
  }
  queueWake_.notify_one();
}

void SystemMonitor::workerLoop() {
  std::unique_lock lock(queueMu_);
  for (;;) {
    queueWake_.wait(lock, [&] { return queueClosed_ || !queue_.empty(); });
    // Closed, it still runs what was asked before.
    if (queue_.empty()) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void SystemMonitor::paceLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (mode_ == Mode::off) {
      paceWake_.wait(lock);
      continue;
    }
    // A change of mode starts the interval anew.
    const uint64_t generation = paceGeneration_;
    const auto interval = mode_ == Mode::live ? kTick : kTick * kSlowEvery;
    if (paceWake_.wait_for(lock, interval, [&] { return stopping_ || paceGeneration_ != generation; })) continue;
    // Still under the lock that saw the mode: no tick follows the last unwatch().
    unsigned changes = 0;
    if (mode_ == Mode::live)
      changes = step();
    else
      slow();
    lock.unlock();
    tell(changes);
    lock.lock();
  }
}

// The published figures.

double SystemMonitor::cpu() const { return read(cpu_); }
std::vector<double> SystemMonitor::cpuHistory() const { return read(cpuHistory_); }
std::vector<double> SystemMonitor::cores() const { return read(cores_); }
std::optional<double> SystemMonitor::efficiency() const { return read(efficiency_); }
std::optional<double> SystemMonitor::performance() const { return read(performance_); }
Probe::Memory SystemMonitor::memory() const { return read(memory_); }
FS::VolumeStats SystemMonitor::disk() const { return read(disk_); }
std::vector<ProcessUsage> SystemMonitor::processes() const { return read(processes_); }
double SystemMonitor::netIn() const { return read(netIn_); }
double SystemMonitor::netOut() const { return read(netOut_); }
double SystemMonitor::diskRead() const { return read(diskRead_); }
double SystemMonitor::diskWrite() const { return read(diskWrite_); }
std::optional<double> SystemMonitor::gpu() const { return read(gpu_); }
std::optional<Probe::Battery> SystemMonitor::battery() const { return read(battery_); }
ThermalState SystemMonitor::thermal() const { return read(thermal_); }
bool SystemMonitor::thermalReadable() const { return read(thermalReadable_); }
int SystemMonitor::count() const { return read(count_); }
BusyAlarm SystemMonitor::busyAlarm() const { return read(busyAlarm_); }
bool SystemMonitor::visible() const { return read(visible_); }
bool SystemMonitor::sampling() const {
  std::lock_guard lock(mu_);
  return mode_ != Mode::off;
}
bool SystemMonitor::samplingLive() const {
  std::lock_guard lock(mu_);
  return mode_ == Mode::live;
}

// What is sampled.

void SystemMonitor::setVisible(bool visible) {
  unsigned changes = 0;
  {
    std::lock_guard lock(mu_);
    if (visible == visible_) return;
    visible_ = visible;
    changes = visibleChanged | follow();
    if (visible_) heavy();
  }
  tell(changes);
}

void SystemMonitor::busyAlarmSettingChanged() {
  const bool on = sources_.warnBusyCPU();
  unsigned changes = 0;
  {
    std::lock_guard lock(mu_);
    alarmOn_ = on;
    changes = follow();
  }
  tell(changes);
}

void SystemMonitor::watch(Need need) {
  unsigned changes = 0;
  {
    std::lock_guard lock(mu_);
    ++(need == Need::live ? liveWatchers_ : volumeWatchers_);
    changes = follow();
  }
  tell(changes);
}

void SystemMonitor::unwatch(Need need) {
  unsigned changes = 0;
  {
    std::lock_guard lock(mu_);
    int& n = need == Need::live ? liveWatchers_ : volumeWatchers_;
    if (n > 0) --n;
    changes = follow();
  }
  tell(changes);
}

// REQUIRES: mu_ held.
unsigned SystemMonitor::follow() {
  const Mode want = liveWatchers_ > 0 || visible_ || alarmOn_ ? Mode::live
                    : volumeWatchers_ > 0                     ? Mode::volume
                                                              : Mode::off;
  if (want == mode_) return 0;
  unsigned changes = samplingChanged;
  mode_ = want;
  ++paceGeneration_;
  if (want == Mode::live) {
    // After a pause the old counters would average over it: measure from now,
    // and show memory and heat as they are while the first tick is awaited.
    ticks_ = sources_.coreTicks();
    busyAlarm_.busyTicks = 0;  // the busy spell must be seen whole
    memory_ = sources_.memory();
    changes |= memoryChanged;
    const ThermalState t = sources_.thermal();
    const bool readable = !sources_.thermalReadable || sources_.thermalReadable();
    if (t != thermal_ || readable != thermalReadable_) {
      thermal_ = t;
      thermalReadable_ = readable;
      changes |= thermalChanged;
    }
  }
  if (want != Mode::off && (!lastSlow_ || std::chrono::steady_clock::now() - *lastSlow_ >= kTick * kSlowEvery)) slow();
  paceWake_.notify_all();
  return changes;
}

void SystemMonitor::tick() {
  unsigned changes = 0;
  {
    std::lock_guard lock(mu_);
    changes = step();
  }
  tell(changes);
}

// REQUIRES: mu_ held.
unsigned SystemMonitor::step() {
  unsigned changes = 0;
  auto now = sources_.coreTicks();
  if (!ticks_.empty() && ticks_.size() == now.size()) {
    cpu_ = MonitorMath::usage(ticks_, now);
    cores_.clear();
    for (size_t i = 0; i < now.size(); ++i) cores_.push_back(MonitorMath::usage(ticks_, now, std::vector<int>{int(i)}));
    auto eff = sources_.efficiencyCores();
    if (!eff.empty() && eff.size() < now.size()) {
      std::vector<int> e(eff.begin(), eff.end()), p;
      for (size_t i = 0; i < now.size(); ++i)
        if (!eff.count(int(i))) p.push_back(int(i));
      efficiency_ = MonitorMath::usage(ticks_, now, e);
      performance_ = MonitorMath::usage(ticks_, now, p);
    }
    cpuHistory_.push_back(cpu_);
    if (cpuHistory_.size() > kHistory) cpuHistory_.erase(cpuHistory_.begin(), cpuHistory_.end() - kHistory);
    changes |= cpuChanged;
  }
  // Also when the processor count changed, so the next tick compares like with like.
  ticks_ = std::move(now);

  memory_ = sources_.memory();
  changes |= memoryChanged;
  const ThermalState t = sources_.thermal();
  if (t != thermal_) {
    thermal_ = t;
    changes |= thermalChanged;
  }
  ++count_;
  if (count_ % kSlowEvery == 0) slow();
  if (visible_) heavy();
  if (busyAlarm_.tick(sources_.warnBusyCPU(), cpu_)) raiseBusyAlarm();
  return changes;
}

void SystemMonitor::afterQueuedReadings(std::function<void()> done) { post(std::move(done)); }

// REQUIRES: mu_ held.
void SystemMonitor::slow() {
  lastSlow_ = std::chrono::steady_clock::now();
  post([this] {
    const FS::VolumeStats stats = sources_.volume();
    {
      std::lock_guard lock(mu_);
      disk_ = stats;
    }
    tell(diskChanged);
  });
}

// REQUIRES: mu_ held.
void SystemMonitor::heavy() {
  if (heavyBusy_) return;
  heavyBusy_ = true;
  post([this] {
    auto rows = sources_.sampler->sample();
    auto net = sources_.network();
    auto io = sources_.diskIO();
    auto load = sources_.gpu();
    auto bat = sources_.battery();
    const uint64_t t = sources_.now();
    {
      std::lock_guard lock(mu_);
      heavyBusy_ = false;
      if (lastHeavy_ != 0 && t > lastHeavy_) {
        const double dt = static_cast<double>(t - lastHeavy_) / 1e9;
        // A longer gap (the panel was closed) would average over idle time: keep the old rates.
        if (dt > 0 && dt < 6) {
          auto [in, out] = MonitorMath::delta(lastNet_, net, true);
          auto [read, written] = MonitorMath::delta(lastDisk_, io, false);
          netIn_ = double(in) / dt;
          netOut_ = double(out) / dt;
          diskRead_ = double(read) / dt;
          diskWrite_ = double(written) / dt;
        }
      }
      lastNet_ = std::move(net);
      lastDisk_ = std::move(io);
      lastHeavy_ = t;
      // Linux keeps no registry of running applications with localized
      // names: the sampled names stand.
      processes_ = std::move(rows);
      gpu_ = load;
      battery_ = bat;
    }
    tell(heavyChanged | processesChanged);
  });
}

// REQUIRES: mu_ held.
void SystemMonitor::raiseBusyAlarm() {
  post([this] {
    sources_.sampler->sample();  // sets the baseline of the shares
    sources_.sleep(1.0);
    const auto top = BusyAlarm::busiest(sources_.sampler->sample());
    sources_.notify(Words::say(BusyAlarm::kTitle), BusyAlarm::body(top));
    tell(busyAlarmRaised);
  });
}

std::vector<ProcessUsage> SystemMonitor::topRows(bool byMemory, size_t n) const {
  std::lock_guard lock(mu_);
  return topProcesses(processes_, byMemory, n);
}

void SystemMonitor::quit(int32_t pid, uint64_t startTime) {
  {
    std::lock_guard lock(mu_);
    auto row = std::find_if(processes_.begin(), processes_.end(),
                            [&](const ProcessUsage& p) { return p.pid == pid && p.startTime == startTime; });
    if (row == processes_.end() || !row->canQuit) return;
    Processes::terminate(row->pid, row->startTime, row->uid);
    std::erase_if(processes_, [&](const ProcessUsage& p) { return p.pid == pid; });
  }
  tell(processesChanged);
}
