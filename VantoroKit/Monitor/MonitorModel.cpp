/*
 * Bridges the monitor to QML. The monitor reports changes as a bit mask, which is brought to the
 * model's thread and turned there into property signals. The getters keep no figures of their own:
 * each call asks the monitor and converts the answer to Qt types. Process rows leave as maps, and
 * such a map comes back when the user quits a process.
 */
#include "VantoroKit/Monitor/MonitorModel.h"
#include "VantoroKit/Components/QtText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

QVariantList listOf(const std::vector<double>& values) {
  QVariantList out;
  for (double v : values) out.push_back(v);
  return out;
}

QString pressureName(MemoryPressure p) {
  switch (p) {
    case MemoryPressure::warning:
      return QStringLiteral("warning");
    case MemoryPressure::critical:
      return QStringLiteral("critical");
    // Covers normal, and keeps the result defined for a value outside the enumerators.
    default:
      return QStringLiteral("normal");
  }
}

}  // namespace

MonitorModel::MonitorModel(SystemMonitor* monitor, QObject* parent) : QObject(parent), monitor_(monitor) {
  listening_ = monitor_->listen([this](unsigned changes) {
    // Told on the monitor's threads too: heard on the model's. A queued call
    // still pending when the model goes is dropped with it, and none is made
    // once the destructor dropped the listener.
    if (QThread::currentThread() == thread())
      changed(changes);
    else
      QMetaObject::invokeMethod(
          this, [this, changes] { changed(changes); }, Qt::QueuedConnection);
  });
}

MonitorModel::~MonitorModel() { listening_.reset(); }

MonitorModel* MonitorModel::shared() {
  // The initialiser runs once, on the first call. The routine registered inside it calls shared()
  // again, which works because it runs at application shutdown, when instance is already set;
  // calling shared() directly in here would re-enter the unfinished initialisation.
  static MonitorModel* instance = [] {
    auto* model = new MonitorModel(SystemMonitor::shared());  // never released
    // The monitor's threads outlive the application object, whose event
    // loop the model's calls are queued to: it stops hearing them first.
    qAddPostRoutine([] { shared()->listening_.reset(); });
    return model;
  }();
  return instance;
}

// One mask can carry several bits, so each is tested by itself. The cpu bit stands for five
// properties and the heavy bit for three notifications, because QML rereads a property only when
// its own NOTIFY signal is emitted.
void MonitorModel::changed(unsigned changes) {
  if (changes & SystemMonitor::cpuChanged) {
    emit cpuChanged();
    emit coresChanged();
    emit cpuHistoryChanged();
    emit efficiencyChanged();
    emit performanceChanged();
  }
  if (changes & SystemMonitor::memoryChanged) emit memoryChanged();
  if (changes & SystemMonitor::diskChanged) emit diskChanged();
  if (changes & SystemMonitor::thermalChanged) emit thermalChanged();
  if (changes & SystemMonitor::processesChanged) emit processesChanged();
  if (changes & SystemMonitor::heavyChanged) {
    emit ratesChanged();
    emit gpuChanged();
    emit batteryChanged();
  }
  if (changes & SystemMonitor::visibleChanged) emit visibleChanged();
  if (changes & SystemMonitor::samplingChanged) emit samplingChanged();
  // Sent after the rates, graphics and battery signals of the same mask, so whoever waits for it
  // has already been told of those.
  if (changes & SystemMonitor::heavyChanged) emit heavyReadingDone();
  if (changes & SystemMonitor::busyAlarmRaised) emit busyAlarmRaised();
}

QVariantList MonitorModel::top(bool byMemory, int n) const {
  QVariantList out;
  // A negative n must become 0 before the cast: -1 as size_t would be the largest count and ask
  // for every row.
  for (const auto& row : monitor_->topRows(byMemory, n > 0 ? size_t(n) : 0)) out.push_back(toVariant(row));
  return out;
}

void MonitorModel::quit(const QVariantMap& row) {
  // A key missing from the map reads as 0. The start time goes along with the pid because the
  // system can give the pid to a later process.
  monitor_->quit(row.value(QStringLiteral("pid")).toInt(), row.value(QStringLiteral("startTime")).toULongLong());
}

// The keys "pid" and "startTime" are the ones quit() reads back, so a renaming has to be made in
// both places.
QVariantMap MonitorModel::toVariant(const ProcessUsage& row) {
  // The casts pick Qt's own 64-bit types, which QVariant holds directly; int64_t can be a
  // different type, such as long, on some platforms.
  return {{QStringLiteral("pid"), row.pid},         {QStringLiteral("name"), QString::fromStdString(row.name)},
          {QStringLiteral("cpu"), row.cpu},         {QStringLiteral("memory"), qint64(row.memory)},
          {QStringLiteral("canQuit"), row.canQuit}, {QStringLiteral("startTime"), quint64(row.startTime)},
          {QStringLiteral("uid"), row.uid}};
}

QVariantList MonitorModel::cpuHistoryList() const { return listOf(monitor_->cpuHistory()); }
QVariantList MonitorModel::coresList() const { return listOf(monitor_->cores()); }

QVariant MonitorModel::efficiencyValue() const { return optionalDouble(monitor_->efficiency()); }
QVariant MonitorModel::performanceValue() const { return optionalDouble(monitor_->performance()); }
QVariant MonitorModel::gpuValue() const { return optionalDouble(monitor_->gpu()); }

QVariantMap MonitorModel::memoryMap() const {
  // One copy serves all the entries, so used, total and the others come from the same call and not
  // from separate ones.
  const Probe::Memory memory = monitor_->memory();
  return {{QStringLiteral("used"), qint64(memory.used)},
          {QStringLiteral("total"), qint64(memory.total)},
          {QStringLiteral("compressed"), qint64(memory.compressed)},
          {QStringLiteral("swap"), qint64(memory.swap)},
          {QStringLiteral("pressure"), pressureName(memory.pressure)}};
}

QVariantMap MonitorModel::diskMap() const {
  const FS::VolumeStats disk = monitor_->disk();
  return {{QStringLiteral("total"), qint64(disk.total)},
          {QStringLiteral("free"), qint64(disk.free)},
          {QStringLiteral("available"), qint64(disk.available)}};
}

QVariantList MonitorModel::processesList() const {
  const std::vector<ProcessUsage> rows = monitor_->processes();
  QVariantList out;
  out.reserve(qsizetype(rows.size()));
  for (const auto& row : rows) out.push_back(toVariant(row));
  return out;
}

QVariant MonitorModel::batteryValue() const {
  const std::optional<Probe::Battery> battery = monitor_->battery();
  // An empty QVariant stands for no battery, which differs from a battery at 0 percent.
  if (!battery) return {};
  QVariantMap m{{QStringLiteral("percent"), qint64(battery->percent)},
                {QStringLiteral("charging"), battery->charging},
                {QStringLiteral("plugged"), battery->plugged}};
  // The key is inserted even without a count, with an empty value, so the map has the same keys
  // for every battery.
  m.insert(QStringLiteral("cycles"), battery->cycles ? QVariant(qint64(*battery->cycles)) : QVariant());
  m.insert(QStringLiteral("health"), optionalDouble(battery->health));
  return m;
}

QString MonitorModel::thermalName() const {
  switch (monitor_->thermal()) {
    case ThermalState::fair:
      return QStringLiteral("fair");
    case ThermalState::serious:
      return QStringLiteral("serious");
    case ThermalState::critical:
      return QStringLiteral("critical");
    // Also takes in any number outside the enumerators, which is possible because
    // Probe::thermalState casts from an int.
    default:
      return QStringLiteral("nominal");
  }
}
