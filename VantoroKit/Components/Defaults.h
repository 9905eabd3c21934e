// The settings domain for pages (QML singleton `Defaults`), with the launch
// arguments in front of it: "vantoro -startTool 'Disk Map'" makes the key
// "startTool" read "Disk Map" for this run without storing it, as the
// platform's argument domain does. A change made through any instance is
// announced by every instance (`changed`), so C++ owners and each engine's
// singleton follow one another. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class Defaults : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Defaults(QObject* parent = nullptr);
  ~Defaults() override;

  // "-key value" pairs of a command line; words starting with "--" are the
  // program's own options and are skipped with nothing else.
  static QHash<QString, QString> argumentDomain(const QStringList& arguments);

  Q_INVOKABLE bool boolValue(const QString& key, bool fallback) const;
  Q_INVOKABLE void setBool(const QString& key, bool value);
  // Empty text when the key is absent.
  Q_INVOKABLE QString stringValue(const QString& key) const;
  Q_INVOKABLE void setString(const QString& key, const QString& value);
  // Numbers: `fallback` when the key is absent or holds no number.
  Q_INVOKABLE double numberValue(const QString& key, double fallback) const;
  Q_INVOKABLE void setInteger(const QString& key, double value);  // stored as a whole number

 signals:
  // `key` was written through one of the instances.
  void changed(const QString& key);

 private:
  QHash<QString, QString> arguments_;
};
