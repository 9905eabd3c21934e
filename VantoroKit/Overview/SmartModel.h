// The state of the smart scan behind the Overview: one call starts the junk
// scan, the startup items (then the security checks), the update check and
// the health readings side by side, and searches the home folder for very
// large files itself. Every other result stays in the model that produced it.
//
// Lives on the main thread; every member is called there. The file search
// runs on a worker with `counter` bound as its current counter. Nothing is
// cancelled once started; the destructor waits for the search.
#pragma once

#include <QFuture>
#include <QObject>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/ScanCounter.h"

class BackgroundModel;
class HealthModel;
class JunkModel;
class SecurityModel;
class UpdatesModel;

class SmartModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
  Q_PROPERTY(bool done READ done NOTIFY doneChanged)
  Q_PROPERTY(int largeCount READ largeCount NOTIFY largeItemsChanged)
  Q_PROPERTY(qint64 largeSize READ largeSize NOTIFY largeItemsChanged)
  Q_PROPERTY(QObject* counterRef READ counterRef CONSTANT)

 public:
  // Files under 2^30 bytes are not "very large"; the floor is inclusive.
  static constexpr int64_t kLargeFloor = int64_t(1) << 30;

  // The file search (LargeFiles::find by default), called on a worker with
  // the model's counter bound; tests replace it.
  using Find = std::function<std::vector<FileItem>(const std::string& root, int64_t min)>;

  explicit SmartModel(QObject* parent = nullptr);
  SmartModel(Find find, QObject* parent);
  ~SmartModel() override;

  bool running() const { return running_; }
  // At least one smart scan has finished; never cleared again.
  bool done() const { return done_; }
  // The files of the last finished search, largest first (ties in search order).
  const std::vector<FileItem>& largeItems() const { return largeItems_; }
  int largeCount() const { return int(largeItems_.size()); }
  qint64 largeSize() const;
  ScanCounter* counter() const { return counter_.get(); }
  QObject* counterRef() const { return counterRef_; }

  // Starts a smart scan; does nothing while one runs. `finished` follows
  // once the junk scan this call started and the file search are both
  // over; the startup, update and health checks may still be running then.
  // A junk scan already under way is not waited for. The security checks
  // start once the startup items have loaded. Null models are left out.
  void run(JunkModel* junk, BackgroundModel* startup, SecurityModel* security, UpdatesModel* updates,
           HealthModel* health);
  // The same with the models as the page holds them.
  Q_INVOKABLE void run(QObject* junk, QObject* startup, QObject* security, QObject* updates, QObject* health);

 signals:
  void runningChanged();
  void doneChanged();
  void largeItemsChanged();
  void finished();

 private:
  void partDone();

  Find find_;
  std::shared_ptr<ScanCounter> counter_ = std::make_shared<ScanCounter>();
  QObject* counterRef_ = nullptr;  // a child of this model
  bool running_ = false;
  bool done_ = false;
  int waiting_ = 0;              // awaited parts of the current run still going
  std::vector<FileItem> found_;  // the search's result, published when the run ends
  std::vector<FileItem> largeItems_;
  QFuture<void> search_;  // waited for on destruction
};
