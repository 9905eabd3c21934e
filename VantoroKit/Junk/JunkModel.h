// The state of the System Junk tool: the categories of the last scan with the
// user's switches and ticks, scanning (the user's junk, then the helper's),
// cleaning to the Trash, the result line and the widget's junk figures.
//
// Lives on the main thread; every member is called there. scan() and clean()
// start the engine's JunkJob, which the smart scan may share, and the model
// publishes each run of it on the main thread, whoever started it; both
// refuse to start while `scanning` is set, and nothing is cancelled once
// started. The page reads the categories and their items as `rows` (JunkRows),
// changed by row.
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/Core/JunkCategory.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Junk/JunkJob.h"
#include "VantoroKit/Junk/JunkRows.h"

class JunkModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* rows READ rowsRef CONSTANT)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)
  Q_PROPERTY(bool scanned READ scanned NOTIFY scannedChanged)
  Q_PROPERTY(bool cleaning READ cleaning NOTIFY cleaningChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY catsChanged)
  Q_PROPERTY(QStringList paths READ pathList NOTIFY catsChanged)
  Q_PROPERTY(QObject* counterRef READ counterRef CONSTANT)

 public:
  explicit JunkModel(QObject* parent = nullptr);
  // A model of its own job over `services`.
  JunkModel(JunkServices services, QObject* parent);
  // A model of a job others may share.
  JunkModel(std::shared_ptr<JunkJob> job, QObject* parent);
  ~JunkModel() override;

  const std::shared_ptr<JunkJob>& job() const { return job_; }

  const std::vector<JunkCategory>& cats() const { return rows_->all(); }
  JunkRows* rows() const { return rows_; }
  QObject* rowsRef() const { return rows_; }
  bool scanning() const { return scanning_; }
  QString message() const { return message_.value_or(QString()); }
  bool hasMessage() const { return message_.has_value(); }
  bool scanned() const { return scanned_; }
  bool cleaning() const { return cleaning_; }
  ScanCounter* counter() const { return job_->counter(); }
  // The counter as the progress display takes it.
  QObject* counterRef() const { return counterRef_; }

  // Sum of the ticked sizes of the categories that are switched on.
  qint64 total() const;
  // Every item's path, switched on or off, ticked or not.
  std::vector<std::string> paths() const;
  QStringList pathList() const;

  Q_INVOKABLE void scan();
  Q_INVOKABLE void clean();
  Q_INVOKABLE bool isPicked(const QString& catId, const QString& itemId) const;
  Q_INVOKABLE void pick(const QString& catId, const QString& itemId, bool on);
  // The same pick for each {cat, item} pair in order, announced once.
  Q_INVOKABLE void pickAll(const QVariantList& pairs, bool on);
  // Every item of one category (its tick box).
  Q_INVOKABLE void pickCategory(const QString& catId, bool on);
  Q_INVOKABLE void prune(const QStringList& missing);
  void prune(const std::set<std::string>& missing);

  // The new categories with the previous switches (by name) and ticks (by path).
  static std::vector<JunkCategory> keepChoices(std::vector<JunkCategory> fresh,
                                               const std::vector<JunkCategory>& previous);
  // Items of the picks that go to the helper; none while it may not be used.
  using Pick = std::pair<bool, FileItem>;  // (category's admin flag, item)
  static std::vector<FileItem> rootItems(const std::vector<Pick>& picks, bool adminEnabled);

 signals:
  // The categories, their items or a tick changed.
  void catsChanged();
  void scanningChanged();
  void messageChanged();
  void scannedChanged();
  void cleaningChanged();

 private:
  void setCats(std::vector<JunkCategory> cats);
  void setScanning(bool v);
  void setCleaning(bool v);
  void setMessage(std::optional<QString> m);
  void started();
  void finished(const JunkJob::Found& found);
  void finishScan(std::vector<JunkCategory> found);
  void finishClean(const JunkJob::Found& found);
  void feedWidget();

  std::shared_ptr<JunkJob> job_;
  const JunkServices& services_;   // the job's
  QObject* counterRef_ = nullptr;  // a child of this model
  JunkRows* rows_ = nullptr;       // a child of this model; holds the categories
  bool scanning_ = false;
  bool scanned_ = false;
  bool cleaning_ = false;
  std::optional<QString> message_;
  Mailbox mailbox_{this};
  JunkJob::Runs::Listening listening_;  // dropped first: no event follows the model's end
};
