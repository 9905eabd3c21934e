#include "VantoroKit/Components/ScanProgressSampler.h"

#include <QLocale>

#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Components/ScanCounterRef.h"
#include "VantoroKit/Components/ScanProgressDisplay.h"

void ScanProgressSampler::setCounters(const QVariantList& counters) {
  counters_ = counters;
  emit countersChanged();
  sample();
}

void ScanProgressSampler::sample() {
  std::vector<ScanCounter::Snapshot> snaps;
  for (const QVariant& v : counters_) {
    auto* ref = qobject_cast<ScanCounterRef*>(v.value<QObject*>());
    if (ref && ref->counter()) snaps.push_back(ref->counter()->snapshot());
  }
  const auto d = ScanProgressDisplay::evaluate(snaps);
  const QLocale locale;
  const QString phase = QString::fromStdString(d.phase);
  hasFraction_ = d.fraction.has_value();
  fraction_ = d.fraction.value_or(0);
  line_ = hasFraction_ ? QStringLiteral("%1 · %2%").arg(phase).arg(d.percent) : phase + QStringLiteral("…");
  const QString checked = QString::fromStdString(ByteCountFormatter::string(d.bytes));
  switch (d.detail) {
    case ScanProgressDisplay::Display::Detail::steps:
      detail_ = QStringLiteral("%1 of %2 · %3 items, %4 checked")
                    .arg(locale.toString(d.done), locale.toString(d.steps), locale.toString(d.files), checked);
      break;
    case ScanProgressDisplay::Display::Detail::items:
      detail_ = QStringLiteral("%1 items · %2 checked").arg(locale.toString(d.files), checked);
      break;
    case ScanProgressDisplay::Display::Detail::blank:
      detail_ = QStringLiteral(" ");
      break;
  }
  emit sampled();
}
