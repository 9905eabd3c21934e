// Numbers, sizes and dates written for the user (QML singleton `Format`).
// Whole numbers use the locale's digit grouping. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>

class Format : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // Byte counts in the file style (powers of 1000): "Zero KB" for 0.
  Q_INVOKABLE static QString bytes(double count);
  // The same without words: "0 bytes" for 0.
  Q_INVOKABLE static QString fileSize(double count);
  // Memory style (powers of 1024), without words.
  Q_INVOKABLE static QString memory(double count);
  Q_INVOKABLE static QString number(double value);
  // The count and its noun, one or many: "1 group", "2 groups", "0 groups"; plain digits.
  Q_INVOKABLE static QString counted(double count, const QString& one, const QString& many);
  // Relative to now with wide units: "yesterday", "3 weeks ago".
  Q_INVOKABLE static QString relative(const QDateTime& when);
  // "Dec 14, 2025": the abbreviated date of the user's locale; empty for an invalid date.
  Q_INVOKABLE static QString abbreviatedDate(const QDateTime& when);
  // The locale's short time of day, "6:10 AM".
  Q_INVOKABLE static QString shortTime(const QDateTime& when);
  // A span of time in abbreviated units, whole minutes cut off: "8h 31m",
  // "2h" from an hour up, "45m" below it; empty for a negative or unknown span.
  Q_INVOKABLE static QString duration(double seconds);
  // "Dec 14, 2025 at 6:10 AM".
  Q_INVOKABLE static QString dateTime(const QDateTime& when);
  static QString relative(const QDateTime& when, const QDateTime& now);
  // `text` as it fits `width` pixels in `font`: whole, else cut after its
  // last whole word that leaves room for "…" (separators such as " · " before
  // the cut dropped too), never inside a word; only "…" when not even the
  // first word fits.
  Q_INVOKABLE static QString elideWords(const QString& text, const QFont& font, double width);
};
