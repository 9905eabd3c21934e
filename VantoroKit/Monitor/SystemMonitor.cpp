#include "VantoroKit/Monitor/SystemMonitor.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Platform/Services/Processes.h"
#include "Platform/Services/Settings.h"
#include "Platform/Text/Words.h"
#include "PlimsekKit/Notify.h"

namespace {

constexpr size_t kHistory = 60;  // two minutes of ticks
constexpr int kSlowEvery = 7;    // ticks between volume readings (about 14 s)
constexpr int kTickMs = 2000;

QVariant optionalDouble(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); }

QString pressureName(MemoryPressure p) {
  switch (p) {
    case MemoryPressure::warning:
      return QStringLiteral("warning");
    case MemoryPressure::critical:
      return QStringLiteral("critical");
    default:
      return QStringLiteral("normal");
  }
}

}  // namespace

SystemMonitor* SystemMonitor::shared() {
  static SystemMonitor* instance = new SystemMonitor(Sources{});  // never released
  return instance;
}

SystemMonitor::SystemMonitor(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {
  if (!sources_.sampler) sources_.sampler = std::make_shared<ProcessSampler>();
  if (!sources_.sleep) sources_.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  if (!sources_.warnBusyCPU) sources_.warnBusyCPU = [] { return Settings::standard().getBool("warnBusyCPU"); };
  if (!sources_.notify) sources_.notify = [](const std::string& t, const std::string& b) { Notify::post(t, b); };
  worker_.setMaxThreadCount(1);
  worker_.setObjectName(QStringLiteral("Vantoro.monitor"));

  ticks_ = sources_.coreTicks();
  memory_ = sources_.memory();
  slow();
  timer_.setTimerType(Qt::CoarseTimer);  // lets the system coalesce the wake-ups
  connect(&timer_, &QTimer::timeout, this, &SystemMonitor::onTimer);
}

SystemMonitor::~SystemMonitor() {
  timer_.stop();
  worker_.waitForDone();
}

void SystemMonitor::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  emit visibleChanged();
  follow();
  if (visible_) heavy();
}

void SystemMonitor::watch(Need need) {
  ++(need == Need::live ? liveWatchers_ : volumeWatchers_);
  follow();
}

void SystemMonitor::unwatch(Need need) {
  int& n = need == Need::live ? liveWatchers_ : volumeWatchers_;
  if (n > 0) --n;
  follow();
}

void SystemMonitor::follow() {
  const Mode want = liveWatchers_ > 0 || visible_ ? Mode::live : volumeWatchers_ > 0 ? Mode::volume : Mode::off;
  if (want == mode_) return;
  mode_ = want;
  if (want == Mode::live) {
    // After a pause the old counters would average over it: measure from now,
    // and show memory and heat as they are while the first tick is awaited.
    ticks_ = sources_.coreTicks();
    busyAlarm_.busyTicks = 0;  // the busy spell must be seen whole
    memory_ = sources_.memory();
    emit memoryChanged();
    const ThermalState t = sources_.thermal();
    const bool readable = !sources_.thermalReadable || sources_.thermalReadable();
    if (t != thermal_ || readable != thermalReadable_) {
      thermal_ = t;
      thermalReadable_ = readable;
      emit thermalChanged();
    }
  }
  if (want != Mode::off && (!lastSlow_.isValid() || lastSlow_.elapsed() >= kSlowEvery * kTickMs)) slow();
  if (sources_.timer) {
    if (want == Mode::off) {
      timer_.stop();
    } else {
      timer_.setInterval(want == Mode::live ? kTickMs : kSlowEvery * kTickMs);
      timer_.start();
    }
  }
  emit samplingChanged();
}

void SystemMonitor::onTimer() {
  if (mode_ == Mode::live)
    tick();
  else if (mode_ == Mode::volume)
    slow();
}

void SystemMonitor::tick() {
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
      emit efficiencyChanged();
      emit performanceChanged();
    }
    cpuHistory_.push_back(cpu_);
    if (cpuHistory_.size() > kHistory) cpuHistory_.erase(cpuHistory_.begin(), cpuHistory_.end() - kHistory);
    emit cpuChanged();
    emit coresChanged();
    emit cpuHistoryChanged();
  }
  // Also when the processor count changed, so the next tick compares like with like.
  ticks_ = std::move(now);

  memory_ = sources_.memory();
  emit memoryChanged();
  ThermalState t = sources_.thermal();
  if (t != thermal_) {
    thermal_ = t;
    emit thermalChanged();
  }
  ++count_;
  if (count_ % kSlowEvery == 0) slow();
  if (visible_) heavy();
  checkBusy();
}

void SystemMonitor::afterQueuedReadings(std::function<void()> done) {
  worker_.start([this, done = std::move(done)] { QMetaObject::invokeMethod(this, done, Qt::QueuedConnection); });
}

void SystemMonitor::slow() {
  lastSlow_.start();
  auto volume = sources_.volume;
  worker_.start([this, volume] {
    FS::VolumeStats stats = volume();
    QMetaObject::invokeMethod(
        this,
        [this, stats] {
          disk_ = stats;
          emit diskChanged();
        },
        Qt::QueuedConnection);
  });
}

void SystemMonitor::heavy() {
  if (heavyBusy_) return;
  heavyBusy_ = true;
  Sources s = sources_;
  worker_.start([this, s] {
    auto rows = s.sampler->sample();
    auto net = s.network();
    auto io = s.diskIO();
    auto load = s.gpu();
    auto bat = s.battery();
    uint64_t t = s.now();
    QMetaObject::invokeMethod(
        this,
        [this, rows = std::move(rows), net, io, load, bat, t]() mutable {
          heavyBusy_ = false;
          if (lastHeavy_ != 0 && t > lastHeavy_) {
            double dt = static_cast<double>(t - lastHeavy_) / 1e9;
            // A longer gap (the panel was closed) would average over idle time: keep the old rates.
            if (dt > 0 && dt < 6) {
              auto [in, out] = MonitorMath::delta(lastNet_, net, true);
              auto [read, written] = MonitorMath::delta(lastDisk_, io, false);
              netIn_ = double(in) / dt;
              netOut_ = double(out) / dt;
              diskRead_ = double(read) / dt;
              diskWrite_ = double(written) / dt;
              emit ratesChanged();
            }
          }
          lastNet_ = std::move(net);
          lastDisk_ = std::move(io);
          lastHeavy_ = t;
          // Linux keeps no registry of running applications with localized
          // names: the sampled names stand.
          processes_ = std::move(rows);
          emit processesChanged();
          gpu_ = load;
          emit gpuChanged();
          battery_ = bat;
          emit batteryChanged();
          emit heavyReadingDone();
        },
        Qt::QueuedConnection);
  });
}

void SystemMonitor::checkBusy() {
  if (busyAlarm_.tick(sources_.warnBusyCPU(), cpu_)) raiseBusyAlarm();
}

void SystemMonitor::raiseBusyAlarm() {
  Sources s = sources_;
  worker_.start([this, s] {
    s.sampler->sample();  // sets the baseline of the shares
    s.sleep(1.0);
    auto top = BusyAlarm::busiest(s.sampler->sample());
    QMetaObject::invokeMethod(
        this,
        [this, top, notify = s.notify] {
          notify(Words::say(BusyAlarm::kTitle), BusyAlarm::body(top));
          emit busyAlarmRaised();
        },
        Qt::QueuedConnection);
  });
}

std::vector<ProcessUsage> SystemMonitor::topRows(bool byMemory, size_t n) const {
  return topProcesses(processes_, byMemory, n);
}

QVariantList SystemMonitor::top(bool byMemory, int n) const {
  QVariantList out;
  for (const auto& row : topRows(byMemory, n > 0 ? size_t(n) : 0)) out.push_back(toVariant(row));
  return out;
}

void SystemMonitor::quit(const ProcessUsage& row) {
  if (!row.canQuit) return;
  Processes::terminate(row.pid, row.startTime, row.uid);
  auto gone =
      std::remove_if(processes_.begin(), processes_.end(), [&](const ProcessUsage& p) { return p.pid == row.pid; });
  if (gone != processes_.end()) {
    processes_.erase(gone, processes_.end());
    emit processesChanged();
  }
}

void SystemMonitor::quit(const QVariantMap& row) {
  int32_t pid = row.value(QStringLiteral("pid")).toInt();
  for (const auto& p : processes_) {
    // The sampled row, not the caller's copy, decides what may be signalled.
    if (p.pid == pid && p.startTime == row.value(QStringLiteral("startTime")).toULongLong()) {
      quit(ProcessUsage(p));
      return;
    }
  }
}

QVariantMap SystemMonitor::toVariant(const ProcessUsage& row) {
  return {{QStringLiteral("pid"), row.pid},         {QStringLiteral("name"), QString::fromStdString(row.name)},
          {QStringLiteral("cpu"), row.cpu},         {QStringLiteral("memory"), qint64(row.memory)},
          {QStringLiteral("canQuit"), row.canQuit}, {QStringLiteral("startTime"), quint64(row.startTime)},
          {QStringLiteral("uid"), row.uid}};
}

QVariantList SystemMonitor::cpuHistoryList() const {
  QVariantList out;
  for (double v : cpuHistory_) out.push_back(v);
  return out;
}

QVariantList SystemMonitor::coresList() const {
  QVariantList out;
  for (double v : cores_) out.push_back(v);
  return out;
}

QVariant SystemMonitor::efficiencyValue() const { return optionalDouble(efficiency_); }
QVariant SystemMonitor::performanceValue() const { return optionalDouble(performance_); }
QVariant SystemMonitor::gpuValue() const { return optionalDouble(gpu_); }

QVariantMap SystemMonitor::memoryMap() const {
  return {{QStringLiteral("used"), qint64(memory_.used)},
          {QStringLiteral("total"), qint64(memory_.total)},
          {QStringLiteral("compressed"), qint64(memory_.compressed)},
          {QStringLiteral("swap"), qint64(memory_.swap)},
          {QStringLiteral("pressure"), pressureName(memory_.pressure)}};
}

QVariantMap SystemMonitor::diskMap() const {
  return {{QStringLiteral("total"), qint64(disk_.total)},
          {QStringLiteral("free"), qint64(disk_.free)},
          {QStringLiteral("available"), qint64(disk_.available)}};
}

QVariantList SystemMonitor::processesList() const {
  QVariantList out;
  out.reserve(qsizetype(processes_.size()));
  for (const auto& row : processes_) out.push_back(toVariant(row));
  return out;
}

QVariant SystemMonitor::batteryValue() const {
  if (!battery_) return {};
  QVariantMap m{{QStringLiteral("percent"), qint64(battery_->percent)},
                {QStringLiteral("charging"), battery_->charging},
                {QStringLiteral("plugged"), battery_->plugged}};
  m.insert(QStringLiteral("cycles"), battery_->cycles ? QVariant(qint64(*battery_->cycles)) : QVariant());
  m.insert(QStringLiteral("health"), optionalDouble(battery_->health));
  return m;
}

QString SystemMonitor::thermalName() const {
  switch (thermal_) {
    case ThermalState::fair:
      return QStringLiteral("fair");
    case ThermalState::serious:
      return QStringLiteral("serious");
    case ThermalState::critical:
      return QStringLiteral("critical");
    default:
      return QStringLiteral("nominal");
  }
}
