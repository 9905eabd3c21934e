// The Health page's model: one battery and one disk reading taken in the
// background, today's battery point recorded, the battery history loaded, and
// the readings handed to `Sources::published` (the app passes them on to the
// widget feed).
//
// Lives on the main thread; every property changes there.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <optional>

#include "VantoroKit/Health/HealthHistory.h"
#include "VantoroKit/Health/HealthProbe.h"

class HealthModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant battery READ batteryValue NOTIFY batteryChanged)  // null or a map of BatteryDetails
  Q_PROPERTY(QVariant disk READ diskValue NOTIFY diskChanged)           // null or a map of DiskHealth, with "failing"
  Q_PROPERTY(QVariantList history READ historyList NOTIFY historyChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

 public:
  // Where the readings come from; tests pass fakes.
  struct Sources {
    std::function<std::optional<BatteryDetails>()> battery = [] { return HealthProbe::battery(); };
    std::function<std::optional<DiskHealth>()> disk = [] {
      // Where only root may open the drive, the approved helper reads it.
      return HealthProbe::disk("/", HealthProbe::smartctlPath, "", HealthProbe::helperReading());
    };
    HealthHistory* history = nullptr;  // HealthHistory::shared() when null
    // Called on the main thread after each load with the battery's health
    // fraction (0-1) and the disk reading, each absent when not read; may be empty.
    std::function<void(std::optional<double> batteryHealth, const std::optional<DiskHealth>& disk)> published;
  };

  explicit HealthModel(QObject* parent = nullptr);
  HealthModel(Sources sources, QObject* parent = nullptr);
  ~HealthModel() override;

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
  Sources sources_;
  std::optional<BatteryDetails> battery_;
  std::optional<DiskHealth> disk_;
  std::vector<HealthPoint> history_;
  bool loading_ = false;
  bool loaded_ = false;
  QThreadPool* pool_ = nullptr;
};
