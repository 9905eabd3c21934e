// The state of the Large & Old Files tool: the folder, the size threshold
// and the age filter (in memory only), the files found with the user's
// ticks, three busy flags, a one-line status and the progress counter; a
// search, a move of the ticked files to the Trash and a verified move of
// them into a folder.
//
// Lives on the main thread; every member is called there. The work runs on
// workers and publishes here. A search refuses while one runs; both moves
// refuse while a search or a move runs; prune() does nothing meanwhile.
// Nothing is cancelled once started.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/LargeFiles/FileAge.h"

class FileItemList;

class LargeFilesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString root READ root WRITE setRoot NOTIFY rootChanged)
  Q_PROPERTY(double minMB READ minMB WRITE setMinMB NOTIFY minMBChanged)
  Q_PROPERTY(int age READ ageDays WRITE setAgeDays NOTIFY ageChanged)
  Q_PROPERTY(QObject* items READ itemsObject CONSTANT)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
  Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)
  Q_PROPERTY(QObject* counterRef READ counterRef CONSTANT)

 public:
  // The local search (LargeFiles::find by default), called on a worker with
  // the model's counter bound; tests replace it.
  using Find = std::function<std::vector<FileItem>(const std::string& root, int64_t min)>;

  explicit LargeFilesModel(QObject* parent = nullptr);
  LargeFilesModel(Find find, QObject* parent);
  ~LargeFilesModel() override;

  const std::string& rootPath() const { return root_; }
  QString root() const { return QString::fromStdString(root_); }
  void setRoot(const QString& root);
  double minMB() const { return minMB_; }
  void setMinMB(double mb);
  FileAge age() const { return age_; }
  void setAge(FileAge age);
  int ageDays() const { return FileAges::raw(age_); }
  void setAgeDays(int days);  // a number that is no case is ignored

  const std::vector<FileItem>& items() const;
  QObject* itemsObject() const;
  bool scanning() const { return scanning_; }
  bool working() const { return working_; }
  bool moving() const { return moving_; }
  QString status() const { return status_.value_or(QString()); }
  bool hasStatus() const { return status_.has_value(); }
  ScanCounter* counter() const { return counter_.get(); }
  QObject* counterRef() const { return counterRef_; }
  // The sum of the sizes of the ticked items.
  qint64 total() const;

  // Searches `root`: through the helper for the whole disk when it is
  // approved and answers, else locally; then the age filter; largest first.
  Q_INVOKABLE void scan();
  // Moves the ticked items to the Trash; what the Trash refuses outside
  // cloud folders goes to the helper when it is approved.
  Q_INVOKABLE void trashSelected();
  // Moves the ticked items into `dest` (LargeMover). A refused destination
  // or too little space there ends it before anything moves, with the
  // reason as status and in refused().
  Q_INVOKABLE void move(const QString& dest);
  // Shows the files a search of the home folder for very large files found
  // elsewhere (the smart scan's, a FileItemList) as this tool's result: the
  // home folder, LargeFiles::kVeryLarge, any age, no status line. Does
  // nothing, and is false, while a search runs or `found` is no list.
  Q_INVOKABLE bool showVeryLarge(QObject* found);
  // Drops the items whose path is in `missing` (one change), unless busy.
  void prune(const std::set<std::string>& missing);
  // The items' paths where nothing is now (links not followed).
  std::set<std::string> missing() const;

 signals:
  void rootChanged();
  void minMBChanged();
  void ageChanged();
  void scanningChanged();
  void workingChanged();
  void movingChanged();
  void statusChanged();
  void totalChanged();
  // A move to a folder stopped before it began: the text to show.
  void refused(const QString& message);

 private:
  void setItems(std::vector<FileItem> items);
  void setScanning(bool v);
  void setWorking(bool v);
  void setMoving(bool v);
  void setStatus(std::optional<QString> s);
  std::vector<FileItem> picked() const;
  // Drops the items whose path is in `gone`.
  void remove(const std::set<std::string>& gone);
  void keep(QFuture<void> work);

  Find find_;
  std::string root_;
  double minMB_ = 100;
  FileAge age_ = FileAge::any;
  FileItemList* items_ = nullptr;  // a child of this model
  bool scanning_ = false;
  bool working_ = false;
  bool moving_ = false;
  std::optional<QString> status_;
  std::shared_ptr<ScanCounter> counter_ = std::make_shared<ScanCounter>();
  QObject* counterRef_ = nullptr;       // a child of this model
  std::vector<QFuture<void>> workers_;  // waited for on destruction
};
