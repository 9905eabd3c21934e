#include "VantoroKit/Monitor/MonitorWatch.h"

MonitorWatch::MonitorWatch(QObject* parent) : QObject(parent) {}

MonitorWatch::~MonitorWatch() {
  active_ = false;
  follow();
}

void MonitorWatch::setMonitor(QObject* monitor) {
  auto* m = qobject_cast<MonitorModel*>(monitor);
  if (m == monitor_) return;
  monitor_ = m;
  follow();
  emit changed();
}

void MonitorWatch::setNeed(const QString& need) {
  if (need == need_) return;
  need_ = need;
  follow();
  emit changed();
}

void MonitorWatch::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  follow();
  emit changed();
}

void MonitorWatch::follow() {
  const auto need = need_ == QLatin1String("volume") ? SystemMonitor::Need::volume : SystemMonitor::Need::live;
  MonitorModel* want = active_ ? monitor_.data() : nullptr;
  if (want == held_ && (!want || need == heldNeed_)) return;
  // Take the new claim before dropping the old one, so a change of need never stops the timer in between.
  if (want) want->watch(need);
  if (held_) held_->unwatch(heldNeed_);
  held_ = want;
  heldNeed_ = need;
}
