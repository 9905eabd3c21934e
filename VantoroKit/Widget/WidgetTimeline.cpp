#include "WidgetTimeline.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

QDateTime fromSeconds(double seconds) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)));
}

}  // namespace

WidgetTimeline::WidgetTimeline(QObject* parent) : QObject(parent) {
  renewal_.setSingleShot(true);
  connect(&renewal_, &QTimer::timeout, this, &WidgetTimeline::reload);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &WidgetTimeline::reload);
  reload();
}

QVariantMap WidgetTimeline::toVariant(const VantoroWidget::Entry& e) {
  QVariantMap m;
  m[QStringLiteral("date")] = fromSeconds(e.date);
  m[QStringLiteral("total")] = static_cast<double>(e.total);
  m[QStringLiteral("free")] = static_cast<double>(e.free);
  QVariant snapshot = QVariant::fromValue(nullptr);
  if (e.snapshot) {
    const WidgetSnapshot& s = *e.snapshot;
    QVariantMap sm;
    sm[QStringLiteral("junk")] = static_cast<double>(s.junk);
    sm[QStringLiteral("batteryHealth")] = s.batteryHealth ? QVariant(*s.batteryHealth) : QVariant::fromValue(nullptr);
    sm[QStringLiteral("diskStatus")] =
        s.diskStatus ? QVariant(QString::fromStdString(*s.diskStatus)) : QVariant::fromValue(nullptr);
    sm[QStringLiteral("diskFailing")] = s.diskFailing;
    snapshot = sm;
  }
  m[QStringLiteral("snapshot")] = snapshot;
  return m;
}

QVariantMap WidgetTimeline::placeholder() {
  return toVariant(VantoroWidget::Provider::placeholder(VantoroWidget::currentDate()));
}

void WidgetTimeline::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  emit activeChanged();
  if (!active_) {
    renewal_.stop();
    return;
  }
  if (stale_ || QDateTime::currentDateTime() >= reloadAt_) {
    reload();
  } else {
    renewal_.start(static_cast<int>(QDateTime::currentDateTime().msecsTo(reloadAt_)));
  }
}

void WidgetTimeline::reload() {
  if (!active_) {
    stale_ = true;
    return;
  }
  stale_ = false;
  // Watch before reading, so a write after the read is never missed.
  watch();
  const VantoroWidget::Timeline timeline = VantoroWidget::Provider::timeline();
  entry_ = toVariant(timeline.entries.front());
  reloadAt_ = fromSeconds(timeline.reloadAfter);
  const qint64 wait = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(reloadAt_));
  renewal_.start(static_cast<int>(std::min<qint64>(wait, 24 * 3600 * 1000)));
  emit entryChanged();
}

QString WidgetTimeline::nearestFolder() {
  const auto container = WidgetSnapshot::container();
  QString folder = container ? QString::fromStdString(*container) : QString();
  while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
    const QString up = QFileInfo(folder).path();
    folder = up == folder ? QString() : up;
  }
  return folder;
}

void WidgetTimeline::watch() {
  // Before the first snapshot the folder may not exist yet: watch the nearest
  // parent that does, and move down once the writer has made the rest. A
  // level made while moving gave no event, so look again after each move.
  for (QString folder = nearestFolder(); folder != watched_; folder = nearestFolder()) {
    if (!watched_.isEmpty()) watcher_.removePath(watched_);
    watched_ = folder;
    if (!watched_.isEmpty()) watcher_.addPath(watched_);
  }
}
