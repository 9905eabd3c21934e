// Samples a list of scan counters for the progress display (QML type
// `ScanProgressSampler`): each `sample()` copies every counter's snapshot,
// one lock at a time, and publishes the two lines and the bar's fraction.
// Main thread only; the counters may be updated from any thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

class ScanProgressSampler : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // ScanCounterRef objects; other entries are ignored.
  Q_PROPERTY(QVariantList counters READ counters WRITE setCounters NOTIFY countersChanged)
  Q_PROPERTY(bool hasFraction READ hasFraction NOTIFY sampled)
  Q_PROPERTY(double fraction READ fraction NOTIFY sampled)
  Q_PROPERTY(QString line READ line NOTIFY sampled)
  Q_PROPERTY(QString detail READ detail NOTIFY sampled)

 public:
  using QObject::QObject;

  QVariantList counters() const { return counters_; }
  void setCounters(const QVariantList& counters);
  bool hasFraction() const { return hasFraction_; }
  double fraction() const { return fraction_; }
  QString line() const { return line_; }
  QString detail() const { return detail_; }

  Q_INVOKABLE void sample();

 signals:
  void countersChanged();
  void sampled();

 private:
  QVariantList counters_;
  bool hasFraction_ = false;
  double fraction_ = 0;
  QString line_ = QStringLiteral("Scanning…");
  QString detail_ = QStringLiteral(" ");
};
