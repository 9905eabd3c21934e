// The state of the What Grew tool: the watched folder, the choice of the
// earlier snapshot, and the result of comparing the newest snapshot of the
// folder with that one (its snapshots, one size point per day, the folders
// that changed and a summary).
//
// One shared instance lives for the whole program (shared()); tests make
// their own. Lives on the main thread; every member is called there.
// Comparisons run on worker threads with copies, several at once if asked;
// only the result of the reload started last is published. The scan builds
// the folder's index tree on a worker and records a forced snapshot; a second
// scan does not start while one runs. Nothing is cancelled.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Growth/Growth.h"
#include "VantoroKit/Growth/GrowthStore.h"

class GrowthModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
  // { kind: "day" | "week" | "month" | "snapshot", date: seconds since 1970 (snapshot only) }
  Q_PROPERTY(QVariantMap compare READ compareMap WRITE setCompareMap NOTIFY compareChanged)
  Q_PROPERTY(bool showShrunk READ showShrunk WRITE setShowShrunk NOTIFY showShrunkChanged)
  // [{ url, date (a date), seconds, cloud }], newest first
  Q_PROPERTY(QVariantList history READ historyList NOTIFY historyChanged)
  // [{ date (the start of the day), bytes }], oldest first
  Q_PROPERTY(QVariantList chart READ chartList NOTIFY chartChanged)
  // [{ path, fullPath, name, before, after, change, badge, tone, isNew, gone }]: before and
  // after are their labels, change "+15 MB", tone "green", "orange" or "red"
  Q_PROPERTY(QVariantList rows READ rowsList NOTIFY rowsChanged)
  Q_PROPERTY(QVariantList shown READ shownList NOTIFY shownChanged)
  // { since (a date), until, before, after, freeBefore, freeAfter, cloudCounted }; empty when none
  Q_PROPERTY(QVariantMap summary READ summaryMap NOTIFY summaryChanged)
  Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY summaryChanged)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(QObject* counterRef READ counterRef CONSTANT)

 public:
  struct Point {
    double date = 0;    // the start of the day, seconds since 1970
    int64_t bytes = 0;  // the day's newest snapshot's total
    bool operator==(const Point&) const = default;
  };
  // The whole output of one comparison.
  struct Result {
    std::vector<GrowthStore::Entry> history;
    std::vector<Point> chart;
    std::vector<GrowthRow> rows;
    std::optional<GrowthSummary> summary;
  };
  using Compute = std::function<Result(const std::string& root, const GrowthCompare& compare)>;

  static constexpr int64_t kMinChange = 10'000'000;
  static constexpr int kLimit = 50;

  // The program's one model, made on first use.
  static GrowthModel* shared();

  // Starts at the home folder comparing with last week. Installs the growth
  // hook on the file index when none is set. `compute` stands in for
  // compute() (tests slow it down); it is called on worker threads.
  explicit GrowthModel(QObject* parent = nullptr);
  GrowthModel(Compute compute, QObject* parent);
  ~GrowthModel() override;

  // The comparison of `root`'s newest snapshot with the one `compare` picks,
  // from the files alone. Blocks; any thread.
  static Result compute(const std::string& root, const GrowthCompare& compare);

  QString folder() const { return folder_; }
  // Always reloads once, also for the same folder; a snapshot choice goes back to week.
  void setFolder(const QString& folder);
  const GrowthCompare& compare() const { return compare_; }
  // Always reloads.
  void setCompare(const GrowthCompare& compare);
  bool showShrunk() const { return showShrunk_; }
  void setShowShrunk(bool on);

  const std::vector<GrowthStore::Entry>& history() const { return result_.history; }
  const std::vector<Point>& chart() const { return result_.chart; }
  const std::vector<GrowthRow>& rows() const { return result_.rows; }
  const std::optional<GrowthSummary>& summary() const { return result_.summary; }
  // The rows that grew; with showShrunk, every row.
  std::vector<GrowthRow> shown() const;
  bool scanning() const { return scanning_; }
  bool loaded() const { return loaded_; }
  // The count of reloads started: a page test sees by it that a notice started none.
  Q_INVOKABLE int generation() const { return generation_; }
  ScanCounter& counter() { return *counter_; }
  // The folder as the index and the store name it.
  std::string root() const;

  QVariantMap compareMap() const;
  void setCompareMap(const QVariantMap& compare);
  QVariantList historyList() const;
  QVariantList chartList() const;
  QVariantList rowsList() const;
  QVariantList shownList() const;
  QVariantMap summaryMap() const;
  bool hasSummary() const { return result_.summary.has_value(); }
  QObject* counterRef() const { return counterRef_; }

  // Starts a comparison; its result is published unless a later reload started meanwhile.
  Q_INVOKABLE void reload();
  // A snapshot of `root` was written: reloads when it is this folder's, unless scanning.
  Q_INVOKABLE void recorded(const QString& root);
  // Records a fresh snapshot of the folder (cloud folders included, forced), then reloads.
  Q_INVOKABLE void scan();
  // The page's two sentences for the summary; `relative` is its `since` relative to now.
  Q_INVOKABLE QString headline(const QString& name, const QString& relative) const;
  Q_INVOKABLE QString freeLine() const;

 signals:
  void folderChanged();
  void compareChanged();
  void showShrunkChanged();
  void historyChanged();
  void chartChanged();
  void rowsChanged();
  void shownChanged();
  void summaryChanged();
  void scanningChanged();
  void loadedChanged();

 private:
  void publish(Result result);
  void keep(QFuture<void> work);

  Compute compute_;
  QString folder_;
  GrowthCompare compare_ = GrowthCompare::week();
  bool showShrunk_ = false;
  Result result_;
  bool scanning_ = false;
  bool loaded_ = false;
  int generation_ = 0;
  std::shared_ptr<ScanCounter> counter_ = std::make_shared<ScanCounter>();
  QObject* counterRef_ = nullptr;    // a child of this model
  std::vector<QFuture<void>> work_;  // comparisons and scans in flight, waited for on destruction
};
