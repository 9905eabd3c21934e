// The "Check for Updates…" command's model (QML singleton `UpdaterModel`):
// whether the app has an updater at all, and `canCheck` kept equal to the
// updater's own state. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

class SoftwareUpdater;

class UpdaterModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool available READ available CONSTANT)
  Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)

 public:
  // `updater` null: the process's controller (none without a feed).
  explicit UpdaterModel(QObject* parent = nullptr);
  UpdaterModel(SoftwareUpdater* updater, QObject* parent);

  bool available() const { return updater_ != nullptr; }
  bool canCheck() const { return canCheck_; }
  Q_INVOKABLE void check();

 signals:
  void canCheckChanged();
  void answered(const QString& title, const QString& text, const QString& link);

 private:
  void follow();
  SoftwareUpdater* updater_;
  bool canCheck_ = false;
};
