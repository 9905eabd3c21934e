// The state of the Similar Photos tool: the folder (at first the pictures
// folder), the groups of the last scan with the user's ticks, the busy flags,
// a one-line status and the progress, and the photos the last scan could not
// compare, each with the reason in the page's words.
//
// Lives on the main thread; every member is called there. scan() runs the
// finder on a worker and refuses while a scan runs; remove() moves the
// ticked photos to the Trash on a worker and refuses while a scan or a
// removal runs. Nothing is cancelled once started. The page reads the groups
// as rows (`rows`: a header per group, a row per photo); a tick changes its
// row only, and a group or photo that goes is removed by rows.
#pragma once

#include <QFuture>
#include <QObject>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "VantoroKit/Components/FileGroups.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/SimilarPhotos/SimilarScanner.h"

class FileItemList;

class SimilarModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString root READ root WRITE setRoot NOTIFY rootChanged)
  Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
  Q_PROPERTY(QObject* unread READ unreadObject CONSTANT)
  Q_PROPERTY(int groupCount READ groupCount NOTIFY groupsChanged)
  Q_PROPERTY(int revision READ revision NOTIFY picksChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY picksChanged)
  Q_PROPERTY(int extraCount READ extraCount NOTIFY groupsChanged)
  Q_PROPERTY(int extraSelected READ extraSelected NOTIFY picksChanged)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
  Q_PROPERTY(bool working READ working NOTIFY workingChanged)
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(QObject* counterRef READ counterRef CONSTANT)

 public:
  explicit SimilarModel(QObject* parent = nullptr);
  ~SimilarModel() override;

  const std::string& rootPath() const { return root_; }
  QString root() const { return QString::fromStdString(root_); }
  void setRoot(const QString& root);

  const std::vector<SimilarGroup>& groups() const { return groups_->all(); }
  int groupCount() const { return static_cast<int>(groups_->all().size()); }
  // The groups as rows.
  GroupRows* rows() const { return groups_; }
  QObject* rowsObject() const { return groups_; }
  // The photos not compared, by path: url, size, and the reason as `label`.
  FileItemList* unread() const { return unread_; }
  QObject* unreadObject() const;
  int revision() const { return revision_; }
  bool scanning() const { return scanning_; }
  bool working() const { return working_; }
  QString status() const { return status_.value_or(QString()); }
  bool hasStatus() const { return status_.has_value(); }
  ScanCounter* counter() const { return counter_.get(); }
  QObject* counterRef() const { return counterRef_; }

  // What removing the ticked photos frees: the sum of every group's `wasted`.
  qint64 total() const;
  // The photos after the first (largest) of each group, and how many of them are ticked.
  int extraCount() const { return groups_->extraCount(); }
  int extraSelected() const { return groups_->extraSelected(); }

  Q_INVOKABLE void scan();
  Q_INVOKABLE void remove();
  Q_INVOKABLE bool isPicked(const QString& groupId, const QString& fileId) const;
  Q_INVOKABLE void pick(const QString& groupId, const QString& fileId, bool on);
  // Ticks or clears every photo but the largest of each group; the largest keep their ticks.
  Q_INVOKABLE void setExtraSelected(bool on);
  // The page's words for why a photo was not compared.
  static QString reason(ImageSource::Failure why);
  // Drops photos that no longer exist (also from the photos not compared),
  // and groups left with fewer than two.
  // Does nothing while a scan or removal runs, or when no photo is missing.
  void prune(const std::set<std::string>& missing);
  // prune() with the photos that are gone from disk now.
  void pruneMissing();

 signals:
  void rootChanged();
  void groupsChanged();
  void picksChanged();
  void scanningChanged();
  void workingChanged();
  void statusChanged();

 private:
  void setScanning(bool v);
  void setWorking(bool v);
  void setStatus(std::optional<QString> s);

  std::string root_;
  FileGroups<SimilarGroup>* groups_;  // a child of this model
  FileItemList* unread_;              // a child of this model
  int revision_ = 0;                  // counts tick changes
  bool scanning_ = false;
  bool working_ = false;
  std::optional<QString> status_;
  std::shared_ptr<ScanCounter> counter_ = std::make_shared<ScanCounter>();
  QObject* counterRef_ = nullptr;  // a child of this model
  QFuture<void> scanWorker_;       // waited for on destruction
  QFuture<void> removeWorker_;
};
