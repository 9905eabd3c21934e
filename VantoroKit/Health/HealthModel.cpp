/*
 * Mirrors the state of a health job in Qt properties and converts its readings to variant maps.
 * Requests go to the job through load(); results come back through the mailbox as three events:
 * started, readings, ended. Only these handlers change the published state, so a load begun
 * elsewhere on a shared job shows up in the same way. Battery and disk appear as soon as they are
 * read, the history when the run ends.
 */
#include "VantoroKit/Health/HealthModel.h"
#include "VantoroKit/Components/QtText.h"

#include <QDateTime>

namespace {

// The casts pick Qt's own 64-bit types: where int64_t is long, as on 64-bit Linux, handing it to
// QVariant directly would be ambiguous. An absent value becomes an invalid QVariant.
QVariant optionalInt(const std::optional<int64_t>& v) { return v ? QVariant(qint64(*v)) : QVariant(); }
QVariant optionalInt(const std::optional<uint64_t>& v) { return v ? QVariant(quint64(*v)) : QVariant(); }

}  // namespace

HealthModel::HealthModel(QObject* parent) : HealthModel(Sources{}, parent) {}

HealthModel::HealthModel(Sources sources, QObject* parent)
    : HealthModel(std::make_shared<HealthJob>(std::move(sources)), parent) {}

// The other constructors end here, so every model subscribes to its job exactly once.
HealthModel::HealthModel(std::shared_ptr<HealthJob> job, QObject* parent) : QObject(parent), job_(std::move(job)) {
  listening_ = mailbox_.listen<HealthJob::Readings>(
      job_->runs(), [this] { started(); }, [this](const HealthJob::Readings& r) { readings(r); },
      [this](const HealthJob::Readings& r) { ended(r); });
}

HealthModel::~HealthModel() = default;

void HealthModel::load() {
  // The flag is set by the started event, not by this call. A second call made before that event
  // arrives gets past this check, and the job itself then turns it down.
  if (loading_) return;
  job_->load();
}

// A load started, here or by the smart scan.
void HealthModel::started() {
  loading_ = true;
  emit loadingChanged();
}

void HealthModel::readings(const HealthJob::Readings& r) {
  // An absent reading replaces an earlier one too, so a battery that can no longer be read
  // disappears from the properties.
  battery_ = r.battery;
  disk_ = r.disk;
  emit batteryChanged();
  emit diskChanged();
}

void HealthModel::ended(const HealthJob::Readings& r) {
  // All the state is set before the first signal, so a slot that reads the model sees the finished
  // load, and one that calls load() is not stopped by a stale flag.
  history_ = r.history;
  loading_ = false;
  loaded_ = true;
  emit historyChanged();
  emit loadingChanged();
  emit loadedChanged();
  emit finished();
}

// Absent values keep their key and carry an invalid QVariant, so the set of keys is the same for
// every battery.
QVariantMap HealthModel::toVariant(const BatteryDetails& b) {
  return {{QStringLiteral("percent"), qint64(b.percent)},
          {QStringLiteral("charging"), b.charging},
          {QStringLiteral("plugged"), b.plugged},
          {QStringLiteral("cycles"), optionalInt(b.cycles)},
          {QStringLiteral("health"), optionalDouble(b.health)},
          {QStringLiteral("fullCapacity"), optionalInt(b.fullCapacity)},
          {QStringLiteral("designCapacity"), optionalInt(b.designCapacity)},
          {QStringLiteral("temperature"), optionalDouble(b.temperature)},
          {QStringLiteral("condition"), b.condition ? QVariant(QString::fromStdString(*b.condition)) : QVariant()},
          {QStringLiteral("chargerWatts"), optionalInt(b.chargerWatts)}};
}

QVariantMap HealthModel::toVariant(const DiskHealth& d) {
  // Stays invalid when there is no wear log; the "wear" key is still in the map.
  QVariant wear;
  if (d.wear) {
    const NVMeLog& w = *d.wear;
    wear = QVariantMap{{QStringLiteral("criticalWarning"), int(w.criticalWarning)},
                       {QStringLiteral("spare"), qint64(w.spare)},
                       {QStringLiteral("spareThreshold"), qint64(w.spareThreshold)},
                       {QStringLiteral("percentUsed"), qint64(w.percentUsed)},
                       {QStringLiteral("bytesRead"), w.bytesRead},
                       {QStringLiteral("bytesWritten"), w.bytesWritten},
                       {QStringLiteral("powerOnHours"), quint64(w.powerOnHours)},
                       {QStringLiteral("unsafeShutdowns"), quint64(w.unsafeShutdowns)},
                       {QStringLiteral("mediaErrors"), quint64(w.mediaErrors)}};
  }
  return {{QStringLiteral("name"), QString::fromStdString(d.name)},
          {QStringLiteral("size"), qint64(d.size)},
          {QStringLiteral("volumeSize"), qint64(d.volumeSize)},
          {QStringLiteral("smart"), QString::fromStdString(d.smart)},
          {QStringLiteral("smartDetail"), QString::fromStdString(d.smartDetail)},
          {QStringLiteral("solidState"), d.solidState},
          {QStringLiteral("wear"), wear},
          {QStringLiteral("failing"), d.failing()}};
}

QVariantMap HealthModel::toVariant(const HealthPoint& p) {
  // The date-time is in local time, so the date it shows depends on the system's time zone when it
  // is converted.
  return {{QStringLiteral("day"), QDateTime::fromSecsSinceEpoch(p.day)},
          {QStringLiteral("health"), optionalDouble(p.health)},
          {QStringLiteral("cycles"), optionalInt(p.cycles)},
          {QStringLiteral("fullCapacity"), optionalInt(p.fullCapacity)}};
}

QVariant HealthModel::batteryValue() const { return battery_ ? QVariant(toVariant(*battery_)) : QVariant(); }
QVariant HealthModel::diskValue() const { return disk_ ? QVariant(toVariant(*disk_)) : QVariant(); }

// Builds a new list on each read, in the order of the stored points.
QVariantList HealthModel::historyList() const {
  QVariantList out;
  for (const auto& p : history_) out.push_back(toVariant(p));
  return out;
}
