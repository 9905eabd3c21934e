// The state of the smart scan behind the Overview: one call starts, side by
// side, the junk scan, the loading of the startup items (then the security
// checks over them), the update check and the health readings, each through
// its area's engine Job, and searches the home folder for very large files
// itself. Every other result stays with the Job that produced it, whose
// listeners (the tool models) publish it.
//
// Lives on the main thread; every member is called there. The file search
// runs on a worker with `counter` bound as its current counter. Nothing is
// cancelled once started; the destructor waits for the search.
#pragma once

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VantoroKit/Components/JobEvents.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Health/HealthJob.h"
#include "VantoroKit/Junk/JunkJob.h"
#include "VantoroKit/Security/SecurityJob.h"
#include "VantoroKit/Startup/StartupJob.h"
#include "VantoroKit/Updates/Updates.h"

class FileItemList;

class SmartModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
  Q_PROPERTY(bool done READ done NOTIFY doneChanged)
  Q_PROPERTY(int largeCount READ largeCount NOTIFY largeItemsChanged)
  Q_PROPERTY(qint64 largeSize READ largeSize NOTIFY largeItemsChanged)
  Q_PROPERTY(QObject* counterRef READ counterRef CONSTANT)
  // largeItems as rows (FileItemList), what the Large & Old Files tool is handed.
  Q_PROPERTY(QObject* largeList READ largeList CONSTANT)

 public:
  // The file search (LargeFiles::find by default), called on a worker with
  // the model's counter bound; tests replace it.
  using Find = std::function<std::vector<FileItem>(const std::string& root, int64_t min)>;

  // The engines a smart scan starts; a null one is left out.
  struct Jobs {
    std::shared_ptr<JunkJob> junk;
    std::shared_ptr<StartupJob> startup;
    std::shared_ptr<SecurityJob> security;
    std::shared_ptr<UpdatesJob> updates;
    std::shared_ptr<HealthJob> health;
  };

  explicit SmartModel(Jobs jobs, QObject* parent = nullptr);
  SmartModel(Jobs jobs, Find find, QObject* parent);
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
  QObject* largeList() const;
  const Jobs& jobs() const { return jobs_; }

  // Starts a smart scan; does nothing while one runs. `finished` follows
  // once the junk scan this call started and the file search are both
  // over; the startup, security, update and health runs may still go on
  // then. A junk run already under way is not waited for. The security
  // checks start once the startup items have loaded.
  Q_INVOKABLE void run();

 signals:
  void runningChanged();
  void doneChanged();
  void largeItemsChanged();
  void finished();

 private:
  void partDone();

  Jobs jobs_;
  Find find_;
  std::shared_ptr<ScanCounter> counter_ = std::make_shared<ScanCounter>();
  QObject* counterRef_ = nullptr;      // a child of this model
  FileItemList* largeList_ = nullptr;  // a child of this model: largeItems_ as rows
  bool running_ = false;
  bool done_ = false;
  int waiting_ = 0;              // awaited parts of the current run still going
  bool junkAwaited_ = false;     // the junk run this model started has not ended
  std::vector<FileItem> found_;  // the search's result, published when the run ends
  std::vector<FileItem> largeItems_;
  QFuture<void> search_;  // waited for on destruction
  Mailbox mailbox_{this};
  JunkJob::Runs::Listening junkListening_;  // dropped first: no event follows the model's end
};
