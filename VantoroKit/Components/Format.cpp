#include "VantoroKit/Components/Format.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QRegularExpression>

#include "Platform/Text/ByteCountFormatter.h"

namespace {
int64_t toCount(double v) {
  // Counts come from QML as doubles; clamp before the conversion can overflow.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}
}  // namespace

QString Format::bytes(double count) { return QString::fromStdString(ByteCountFormatter::string(toCount(count))); }

QString Format::fileSize(double count) {
  return QString::fromStdString(ByteCountFormatter::string(toCount(count), ByteCountFormatter::Style::file, false));
}

QString Format::memory(double count) {
  return QString::fromStdString(ByteCountFormatter::string(toCount(count), ByteCountFormatter::Style::memory, false));
}

QString Format::number(double value) { return QLocale().toString(toCount(value)); }

QString Format::counted(double count, const QString& one, const QString& many) {
  return QString::number(toCount(count)) + QLatin1Char(' ') + (count == 1 ? one : many);
}

QString Format::relative(const QDateTime& when) { return relative(when, QDateTime::currentDateTime()); }

QString Format::relative(const QDateTime& when, const QDateTime& now) {
  if (!when.isValid()) return {};
  const qint64 secs = when.secsTo(now);
  const bool past = secs >= 0;
  const qint64 a = past ? secs : -secs;
  auto phrase = [past](qint64 n, const char* unit, const char* lastOne, const char* nextOne) {
    if (n == 1) return QString::fromLatin1(past ? lastOne : nextOne);
    QString u = QString::fromLatin1(unit) + QStringLiteral("s");
    return past ? QStringLiteral("%1 %2 ago").arg(n).arg(u) : QStringLiteral("in %1 %2").arg(n).arg(u);
  };
  if (a < 60) return QStringLiteral("now");
  if (a < 3600) return phrase(a / 60, "minute", "1 minute ago", "in 1 minute");
  if (a < 86400) return phrase(a / 3600, "hour", "1 hour ago", "in 1 hour");
  const qint64 days = qAbs(when.date().daysTo(now.date()));
  if (days < 7) return phrase(qMax<qint64>(days, 1), "day", "yesterday", "tomorrow");
  if (days < 30) return phrase(days / 7, "week", "last week", "next week");
  if (days < 365) return phrase(days / 30, "month", "last month", "next month");
  return phrase(days / 365, "year", "last year", "next year");
}

QString Format::abbreviatedDate(const QDateTime& when) {
  if (!when.isValid()) return {};
  return QLocale().toString(when.date(), QStringLiteral("MMM d, yyyy"));
}

QString Format::shortTime(const QDateTime& when) {
  if (!when.isValid()) return {};
  // The shortened time never shows seconds; some locales' short format (C's) does.
  static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
  QString pattern = QLocale().timeFormat(QLocale::ShortFormat);
  pattern.remove(seconds);
  return QLocale().toString(when.time(), pattern);
}

QString Format::dateTime(const QDateTime& when) {
  if (!when.isValid()) return {};
  return abbreviatedDate(when) + QStringLiteral(" at ") + shortTime(when);
}

QString Format::duration(double seconds) {
  if (!(seconds >= 0) || seconds > 9.2e15) return {};
  const qint64 minutes = static_cast<qint64>(seconds) / 60;
  if (seconds < 3600) return QStringLiteral("%1m").arg(minutes);
  const qint64 h = minutes / 60, m = minutes % 60;
  return m == 0 ? QStringLiteral("%1h").arg(h) : QStringLiteral("%1h %2m").arg(h).arg(m);
}

QString Format::elideWords(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  if (metrics.horizontalAdvance(text) <= width) return text;
  const QString ellipsis = QStringLiteral("\u2026");
  // Word ends, last first: a cut there keeps every word before it whole.
  for (qsizetype end = text.size(); end > 0;) {
    end = text.lastIndexOf(QLatin1Char(' '), end - 1);
    if (end <= 0) break;
    QString head = text.left(end);
    // No separator may end the text before the ellipsis.
    static const QString separators = QStringLiteral(" \u00B7\u2022,;:-\u2013\u2014/|");
    while (!head.isEmpty() && separators.contains(head.back())) head.chop(1);
    if (!head.isEmpty() && metrics.horizontalAdvance(head + ellipsis) <= width) return head + ellipsis;
  }
  return ellipsis;
}
