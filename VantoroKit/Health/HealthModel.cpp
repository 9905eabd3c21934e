#include "VantoroKit/Health/HealthModel.h"

#include <QDateTime>
#include <QThreadPool>

#include <ctime>

#include "Platform/Text/Calendar.h"

namespace {

QVariant optionalInt(const std::optional<int64_t>& v) { return v ? QVariant(qint64(*v)) : QVariant(); }
QVariant optionalInt(const std::optional<uint64_t>& v) { return v ? QVariant(quint64(*v)) : QVariant(); }
QVariant optionalDouble(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); }

}  // namespace

HealthModel::HealthModel(QObject* parent) : HealthModel(Sources{}, parent) {}

HealthModel::HealthModel(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {
  if (!sources_.history) sources_.history = &HealthHistory::shared();
  pool_ = new QThreadPool(this);
}

HealthModel::~HealthModel() { pool_->waitForDone(); }

void HealthModel::load() {
  if (loading_) return;
  loading_ = true;
  emit loadingChanged();
  Sources s = sources_;
  pool_->start([this, s] {
    auto battery = s.battery();
    auto disk = s.disk();
    QMetaObject::invokeMethod(
        this,
        [this, s, battery, disk] {
          battery_ = battery;
          disk_ = disk;
          emit batteryChanged();
          emit diskChanged();
          pool_->start([this, s, battery, disk] {
            if (battery) s.history->record(*battery, static_cast<int64_t>(time(nullptr)), Calendar::current());
            auto points = s.history->load();
            QMetaObject::invokeMethod(
                this,
                [this, s, points, battery, disk] {
                  history_ = points;
                  loading_ = false;
                  loaded_ = true;
                  emit historyChanged();
                  emit loadingChanged();
                  emit loadedChanged();
                  if (s.published) s.published(battery ? battery->health : std::nullopt, disk);
                  emit finished();
                },
                Qt::QueuedConnection);
          });
        },
        Qt::QueuedConnection);
  });
}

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
  return {{QStringLiteral("day"), QDateTime::fromSecsSinceEpoch(p.day)},
          {QStringLiteral("health"), optionalDouble(p.health)},
          {QStringLiteral("cycles"), optionalInt(p.cycles)},
          {QStringLiteral("fullCapacity"), optionalInt(p.fullCapacity)}};
}

QVariant HealthModel::batteryValue() const { return battery_ ? QVariant(toVariant(*battery_)) : QVariant(); }
QVariant HealthModel::diskValue() const { return disk_ ? QVariant(toVariant(*disk_)) : QVariant(); }

QVariantList HealthModel::historyList() const {
  QVariantList out;
  for (const auto& p : history_) out.push_back(toVariant(p));
  return out;
}
