#include "VantoroKit/Components/Defaults.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include "Platform/Services/Settings.h"

namespace {

// Every live instance, told of each change (main thread only).
QList<Defaults*>& instances() {
  static QList<Defaults*> all;
  return all;
}

void announce(const QString& key) {
  QList<QPointer<Defaults>> all;  // a listener may make or drop an instance
  for (Defaults* d : instances()) all.append(d);
  for (const QPointer<Defaults>& d : all)
    if (d) emit d->changed(key);
}

}  // namespace

Defaults::Defaults(QObject* parent) : QObject(parent), arguments_(argumentDomain(QCoreApplication::arguments())) {
  instances().append(this);
}

Defaults::~Defaults() { instances().removeOne(this); }

QHash<QString, QString> Defaults::argumentDomain(const QStringList& args) {
  QHash<QString, QString> out;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& word = args[i];
    if (word.startsWith(QLatin1String("--"))) continue;
    if (word.size() > 1 && word.startsWith(QLatin1Char('-')) && i + 1 < args.size()) {
      out.insert(word.mid(1), args[i + 1]);
      ++i;
    }
  }
  return out;
}

bool Defaults::boolValue(const QString& key, bool fallback) const {
  if (auto it = arguments_.find(key); it != arguments_.end()) {
    const QString v = it->toLower();
    return v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1");
  }
  return Settings::standard().getBool(key.toStdString(), fallback);
}

void Defaults::setBool(const QString& key, bool value) {
  // A change that cannot be written is lost; the page goes on with its own state.
  Settings::standard().set(key.toStdString(), value);
  announce(key);
}

QString Defaults::stringValue(const QString& key) const {
  if (auto it = arguments_.find(key); it != arguments_.end()) return *it;
  return QString::fromStdString(Settings::standard().getString(key.toStdString()));
}

void Defaults::setString(const QString& key, const QString& value) {
  Settings::standard().set(key.toStdString(), value.toStdString());
  announce(key);
}

double Defaults::numberValue(const QString& key, double fallback) const {
  if (auto it = arguments_.find(key); it != arguments_.end()) {
    bool ok = false;
    const double v = it->toDouble(&ok);
    return ok ? v : fallback;
  }
  return Settings::standard().getDouble(key.toStdString(), fallback);
}

void Defaults::setInteger(const QString& key, double value) {
  Settings::standard().set(key.toStdString(), static_cast<int64_t>(value));
  announce(key);
}
