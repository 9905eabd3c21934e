// The Health page's model: the readings of the engine's HealthJob (one
// battery and one disk reading, today's battery point recorded, the battery
// history loaded, the readings handed to `Sources::published`, which the app
// passes on to the widget feed), published here whoever started the load:
// the page or the smart scan.
//
// Lives on the main thread; every property changes there.
#pragma once

#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

#include <memory>

#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/Health/HealthJob.h"

class HealthModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant battery READ batteryValue NOTIFY batteryChanged)  // null or a map of BatteryDetails
  Q_PROPERTY(QVariant disk READ diskValue NOTIFY diskChanged)           // null or a map of DiskHealth, with "failing"
  Q_PROPERTY(QVariantList history READ historyList NOTIFY historyChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

 public:
  using Sources = HealthJob::Sources;

  explicit HealthModel(QObject* parent = nullptr);
  // A model of its own job over `sources`.
  HealthModel(Sources sources, QObject* parent = nullptr);
  // A model of a job others may share.
  HealthModel(std::shared_ptr<HealthJob> job, QObject* parent);
  ~HealthModel() override;

  const std::shared_ptr<HealthJob>& job() const { return job_; }

  // Takes the readings; does nothing while a load runs. `finished` follows.
  Q_INVOKABLE void load();

  const std::optional<BatteryDetails>& battery() const { return battery_; }
  const std::optional<DiskHealth>& disk() const { return disk_; }
  const std::vector<HealthPoint>& history() const { return history_; }
  bool loading() const { return loading_; }
  bool loaded() const { return loaded_; }

  QVariant batteryValue() const;
  QVariant diskValue() const;
  QVariantList historyList() const;

  static QVariantMap toVariant(const BatteryDetails& b);
  static QVariantMap toVariant(const DiskHealth& d);
  static QVariantMap toVariant(const HealthPoint& p);

 signals:
  void batteryChanged();
  void diskChanged();
  void historyChanged();
  void loadingChanged();
  void loadedChanged();
  void finished();

 private:
  void started();
  void readings(const HealthJob::Readings& r);
  void ended(const HealthJob::Readings& r);

  std::shared_ptr<HealthJob> job_;
  std::optional<BatteryDetails> battery_;
  std::optional<DiskHealth> disk_;
  std::vector<HealthPoint> history_;
  bool loading_ = false;
  bool loaded_ = false;
  Mailbox mailbox_{this};
  HealthJob::Runs::Listening listening_;  // dropped first: no event follows the model's end
};
