// What the Overview page shows besides its models' own fields: the
// recommendations and the state of their section, recomputed from the last
// results of the engines the smart scan starts (whose tools amend them as
// the user acts) whenever one changes, and announced only when they differ,
// so the page keeps its rows while the engines work; the figures of the
// start-up disk (read again on request and after every move to the Trash);
// and when the smart scan's files are handed to the Large & Old Files tool.
//
// One per page; lives on the main thread. Only the volume query runs on a
// worker, and its result is stored back here.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Overview/Recommendations.h"
#include "VantoroKit/Overview/SmartModel.h"

class OverviewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The smart scan, whose engines the recommendations read.
  Q_PROPERTY(QObject* smart READ smart WRITE setSmart NOTIFY modelsChanged)
  // Each row a map: id, title, detail, size (-1 without), action ("clean"
  // or "open"), tool (the title of the tool it opens, "" for clean).
  Q_PROPERTY(QVariantList rows READ rowList NOTIFY rowsChanged)
  Q_PROPERTY(bool pending READ pending NOTIFY changed)
  Q_PROPERTY(QString status READ statusName NOTIFY changed)
  Q_PROPERTY(qint64 total READ total NOTIFY statsChanged)
  Q_PROPERTY(qint64 free READ free NOTIFY statsChanged)
  Q_PROPERTY(qint64 available READ available NOTIFY statsChanged)
  // Space the system frees by itself; -1 when 1,000,000,000 bytes or less.
  Q_PROPERTY(qint64 purgeable READ purgeable NOTIFY statsChanged)

 public:
  using VolumeReader = std::function<FS::VolumeStats(const std::string& path)>;

  explicit OverviewState(QObject* parent = nullptr);
  ~OverviewState() override;

  QObject* smart() const;
  void setSmart(QObject* m);

  // The figures the rows are made of, read from the engines' last results
  // now; a missing engine counts as having nothing to say.
  Recommendations::Inputs inputs() const;
  const std::vector<Recommendation>& rows() const { return rows_; }
  QVariantList rowList() const { return rowList_; }
  bool pending() const { return pending_; }
  Recommendations::Status status() const { return status_; }
  QString statusName() const { return QString::fromLatin1(Recommendations::name(status_)); }

  const FS::VolumeStats& stats() const { return stats_; }
  qint64 total() const { return stats_.total; }
  qint64 free() const { return stats_.free; }
  qint64 available() const { return stats_.available; }
  qint64 purgeable() const { return purgeable(stats_).value_or(-1); }
  static std::optional<int64_t> purgeable(const FS::VolumeStats& s);

  // Reads the figures of "/" on a worker; they are stored only when one differs.
  Q_INVOKABLE void readDisk();
  void setVolumeReader(VolumeReader reader) { readVolume_ = std::move(reader); }

  // Whether the page hands the smart scan's files to the Large & Old Files
  // tool (LargeFilesModel::showVeryLarge) on this path: exactly that tool,
  // once a smart scan is done.
  Q_INVOKABLE bool pathChanged(const QStringList& path) const;

 signals:
  void modelsChanged();
  void rowsChanged();
  void changed();  // pending or status
  void statsChanged();
  void diskRead();  // after every readDisk(), whether the figures changed or not

 private slots:
  // Computes the rows and the state again from the engines.
  void refresh();

 private:
  // Hears every run and amendment of the smart scan's engines.
  void listen();

  QPointer<SmartModel> smart_;
  bool startupLoading_ = false;  // a load began and none ended since, as the Startup page has it
  Mailbox mailbox_{this};
  JunkJob::Runs::Listening junkListening_;
  StartupJob::Runs::Listening startupListening_;
  SecurityJob::Runs::Listening securityListening_;
  UpdatesJob::Runs::Listening updatesListening_;
  std::vector<Recommendation> rows_;
  QVariantList rowList_;  // rows_ as the page reads them
  bool pending_ = false;
  Recommendations::Status status_ = Recommendations::Status::notScanned;
  FS::VolumeStats stats_;
  VolumeReader readVolume_ = FS::volumeStats;
  uint64_t cleanToken_ = 0;
  std::vector<QFuture<void>> reads_;  // waited for on destruction
};
