// The pages' view of the live sampler (SystemMonitor): its figures as
// properties for the Health page and the tray panel, what they change told
// on the model's thread, and the panel's process rows and their quit.
//
// Lives on the main thread; every property changes there. The monitor must
// outlive the model.
#pragma once

#include <QObject>
#include <QVariant>

#include "VantoroKit/Monitor/SystemMonitor.h"

class MonitorModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(double cpu READ cpu NOTIFY cpuChanged)
  Q_PROPERTY(QVariantList cpuHistory READ cpuHistoryList NOTIFY cpuHistoryChanged)
  Q_PROPERTY(QVariantList cores READ coresList NOTIFY coresChanged)
  Q_PROPERTY(QVariant efficiency READ efficiencyValue NOTIFY efficiencyChanged)     // null or 0-1
  Q_PROPERTY(QVariant performance READ performanceValue NOTIFY performanceChanged)  // null or 0-1
  Q_PROPERTY(QVariantMap memory READ memoryMap NOTIFY memoryChanged)  // used, total, compressed, swap, pressure
  Q_PROPERTY(QVariantMap disk READ diskMap NOTIFY diskChanged)        // total, free, available
  Q_PROPERTY(QVariantList processes READ processesList NOTIFY processesChanged)
  Q_PROPERTY(double netIn READ netIn NOTIFY ratesChanged)
  Q_PROPERTY(double netOut READ netOut NOTIFY ratesChanged)
  Q_PROPERTY(double diskRead READ diskRead NOTIFY ratesChanged)
  Q_PROPERTY(double diskWrite READ diskWrite NOTIFY ratesChanged)
  Q_PROPERTY(QVariant gpu READ gpuValue NOTIFY gpuChanged)              // null or 0-1
  Q_PROPERTY(QVariant battery READ batteryValue NOTIFY batteryChanged)  // null or a map
  Q_PROPERTY(QString thermal READ thermalName NOTIFY thermalChanged)    // "nominal", "fair", "serious", "critical"
  // False where no sensor gives a temperature: `thermal` then says nothing.
  Q_PROPERTY(bool thermalReadable READ thermalReadable NOTIFY thermalChanged)
  Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
  // The pace runs: something on screen shows the monitor's figures.
  Q_PROPERTY(bool sampling READ sampling NOTIFY samplingChanged)

 public:
  explicit MonitorModel(SystemMonitor* monitor, QObject* parent = nullptr);
  ~MonitorModel() override;

  // The model of SystemMonitor::shared(), made on the first call; it hears
  // the monitor until the application object goes. Main thread only.
  static MonitorModel* shared();

  SystemMonitor& monitor() const { return *monitor_; }

  double cpu() const { return monitor_->cpu(); }
  double netIn() const { return monitor_->netIn(); }
  double netOut() const { return monitor_->netOut(); }
  double diskRead() const { return monitor_->diskRead(); }
  double diskWrite() const { return monitor_->diskWrite(); }
  bool thermalReadable() const { return monitor_->thermalReadable(); }
  bool visible() const { return monitor_->visible(); }
  void setVisible(bool visible) { monitor_->setVisible(visible); }
  bool sampling() const { return monitor_->sampling(); }

  // A view's claim on the figures, as SystemMonitor::watch and unwatch.
  void watch(SystemMonitor::Need need) { monitor_->watch(need); }
  void unwatch(SystemMonitor::Need need) { monitor_->unwatch(need); }

  // The first `n` rows of `processes` by memory or processor use, as maps.
  Q_INVOKABLE QVariantList top(bool byMemory, int n) const;
  // Asks the sampled process of `row` (its "pid" and "startTime") to end.
  Q_INVOKABLE void quit(const QVariantMap& row);

  QVariantList cpuHistoryList() const;
  QVariantList coresList() const;
  QVariant efficiencyValue() const;
  QVariant performanceValue() const;
  QVariantMap memoryMap() const;
  QVariantMap diskMap() const;
  QVariantList processesList() const;
  QVariant gpuValue() const;
  QVariant batteryValue() const;
  QString thermalName() const;

  static QVariantMap toVariant(const ProcessUsage& row);

 signals:
  void cpuChanged();
  void cpuHistoryChanged();
  void coresChanged();
  void efficiencyChanged();
  void performanceChanged();
  void memoryChanged();
  void diskChanged();
  void processesChanged();
  void ratesChanged();
  void gpuChanged();
  void batteryChanged();
  void thermalChanged();
  void visibleChanged();
  void samplingChanged();
  // A heavy reading was published (tests wait for it).
  void heavyReadingDone();
  // The busy alarm's notification was handed on.
  void busyAlarmRaised();

 private:
  void changed(unsigned changes);

  SystemMonitor* monitor_;
  SystemMonitor::Listening listening_;  // dropped first: nothing is told once the model goes
};
