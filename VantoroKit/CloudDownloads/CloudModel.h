// The state of the Cloud Downloads tool: the entries of the last scan (a
// list model with the ticks), whether a scan or removal runs, and the result
// line of the last removal. Removing evicts the ticked entries' files,
// records what stayed as kept offline ("cloud.keptOffline"), waits a moment
// for the providers to settle, rescans and reports. The application keeps
// one (AppStore).
//
// Lives on the main thread; every member is called there. `scanning` guards
// both operations: each returns at once while either runs. The engine runs
// on worker threads; the only object they share with the page is the scan
// counter. Nothing is cancelled; the destructor waits for the workers.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/CloudDownloads/CloudDownloads.h"

class CloudEntryList;
class ScanCounter;

class CloudModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* entries READ entriesList CONSTANT)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(bool scanned READ scanned NOTIFY scannedChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(qint64 selectedSize READ selectedSize NOTIFY picksChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY entriesChanged)
  Q_PROPERTY(QStringList providers READ providers NOTIFY entriesChanged)
  Q_PROPERTY(QObject* counterRef READ counterRef CONSTANT)

 public:
  // What a scan and a removal run on a worker thread.
  using Scan = std::function<std::vector<CloudEntry>()>;
  using Remove = std::function<CloudDownloads::Removal(const std::vector<std::string>&, ScanCounter*)>;

  // The engine over the real home folder, with the 3-second pause before the rescan.
  explicit CloudModel(QObject* parent = nullptr);
  CloudModel(Scan scan, Remove remove, std::chrono::milliseconds pause, QObject* parent);
  ~CloudModel() override;

  // The entries, largest first, with their ticks.
  const std::vector<CloudEntry>& entries() const;
  CloudEntryList* list() const { return list_; }
  QObject* entriesList() const;
  bool scanning() const { return scanning_; }
  bool scanned() const { return scanned_; }
  QString status() const { return status_.value_or(QString()); }
  bool hasStatus() const { return status_.has_value(); }
  ScanCounter* counter() const { return counter_.get(); }
  QObject* counterRef() const { return counterRef_; }

  // Over the ticked entries: downloaded minus kept offline, each term only when positive.
  qint64 selectedSize() const;
  // Downloaded bytes of every entry.
  qint64 total() const;
  // Providers in order of their largest entry.
  QStringList providers() const;

  Q_INVOKABLE void scan() { scanThen({}); }
  Q_INVOKABLE void removeSelected();

  // "Released 1.2 GB · 300 MB kept: set to stay available offline · 5 not yet uploaded, kept".
  static QString resultLine(const CloudDownloads::Removal& r);

 signals:
  void scanningChanged();
  void scannedChanged();
  void statusChanged();
  void picksChanged();
  void entriesChanged();

 private:
  void scanThen(std::function<void()> then);
  void removed(const std::vector<std::string>& urls, const CloudDownloads::Removal& r);
  void setScanning(bool v);
  void setStatus(std::optional<QString> s);
  void keep(QFuture<void> work);

  Scan scan_;
  Remove remove_;
  std::chrono::milliseconds pause_;
  CloudEntryList* list_;  // a child of this model
  bool scanning_ = false;
  bool scanned_ = false;
  std::optional<QString> status_;
  std::shared_ptr<ScanCounter> counter_;
  QObject* counterRef_ = nullptr;       // a child of this model
  std::vector<QFuture<void>> workers_;  // waited for on destruction
};
