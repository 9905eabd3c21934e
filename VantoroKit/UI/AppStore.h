// The tool models of the windowed application (QML singleton `AppStore`):
// one model per tool page, created the first time a page asks for it and
// kept for the life of the program, so results survive moving between pages
// and closing the main window. Also hands pages the shared system monitor, and
// has the models that hold files drop what is gone whenever items were moved
// to the Trash ("vantoroDidClean") and when the application becomes active.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <cstdint>
#include <set>
#include <string>

class AppsModel;
class CloudModel;
class DiskMapModel;
class DeveloperModel;
class BackgroundModel;
class DuplicatesModel;
class HealthModel;
class JunkModel;
class LargeFilesModel;
class LeftoversModel;
class MaintenanceModel;
class OldInstallersModel;
class OrganizeModel;
class SecurityModel;
class SimilarModel;
class SleepModel;
class SmartModel;
class SlowdownModel;
class QJSEngine;
class QQmlEngine;
class UpdatesModel;

class AppStore : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QObject* monitor READ monitor CONSTANT)
  Q_PROPERTY(QObject* junk READ junk CONSTANT)
  Q_PROPERTY(QObject* dups READ dups CONSTANT)
  Q_PROPERTY(QObject* health READ health CONSTANT)
  Q_PROPERTY(QObject* sleep READ sleep CONSTANT)
  Q_PROPERTY(QObject* performance READ performance CONSTANT)
  Q_PROPERTY(QObject* organize READ organize CONSTANT)
  Q_PROPERTY(QObject* apps READ apps CONSTANT)
  Q_PROPERTY(QObject* updates READ updates CONSTANT)
  Q_PROPERTY(QObject* map READ map CONSTANT)
  Q_PROPERTY(QObject* leftovers READ leftovers CONSTANT)
  Q_PROPERTY(QObject* installers READ installers CONSTANT)
  Q_PROPERTY(QObject* developer READ developer CONSTANT)
  Q_PROPERTY(QObject* large READ large CONSTANT)
  Q_PROPERTY(QObject* background READ background CONSTANT)
  Q_PROPERTY(QObject* similar READ similar CONSTANT)
  Q_PROPERTY(QObject* cloud READ cloud CONSTANT)
  Q_PROPERTY(QObject* maintenance READ maintenance CONSTANT)
  Q_PROPERTY(QObject* smart READ smart CONSTANT)
  Q_PROPERTY(QObject* security READ security CONSTANT)

 public:
  // The one store of the program; the QML engine is handed the same instance.
  static AppStore* shared();
  static AppStore* create(QQmlEngine*, QJSEngine*);

  // MonitorModel::shared(), the pages' view of the shared system monitor.
  QObject* monitor() const;

  // System Junk.
  JunkModel* junkModel();
  QObject* junk();

  // Duplicates.
  DuplicatesModel* dupsModel();
  QObject* dups();

  // Health (also run by the Overview's smart scan).
  HealthModel* healthModel();
  QObject* health();

  // Sleep & Battery.
  SleepModel* sleepModel();
  QObject* sleep();

  // Performance.
  SlowdownModel* performanceModel();
  QObject* performance();

  // Organize.
  OrganizeModel* organizeModel();
  QObject* organize();

  // Uninstaller.
  AppsModel* appsModel();
  QObject* apps();

  // Has the models made so far drop the entries that no longer exist. The
  // paths are tested on a worker, one pass at a time: a call while a pass
  // runs asks for one more pass after it.
  void pruneAll();
  // Items came back from the Trash (a restore of the history): a list of
  // apps once made is read again, so a restored app is listed.
  Q_INVOKABLE void itemsRestored();

  // App Updates (also read by the Overview).
  UpdatesModel* updatesModel();
  QObject* updates();

  // Disk Map.
  DiskMapModel* mapModel();
  QObject* map();

  // Leftovers (not pruned: it rescans after its own removals).
  LeftoversModel* leftoversModel();
  QObject* leftovers();

  // Old Installers (not pruned either).
  OldInstallersModel* installersModel();
  QObject* installers();
  // Large & Old Files.
  LargeFilesModel* largeModel();
  QObject* large();

  // Developer.
  DeveloperModel* developerModel();
  QObject* developer();
  // Startup (also read by the Overview and the security checks).
  BackgroundModel* backgroundModel();
  QObject* background();

  // Similar Photos.
  SimilarModel* similarModel();
  QObject* similar();

  // Cloud Downloads (not pruned: it rescans after its own removals).
  CloudModel* cloudModel();
  QObject* cloud();

  // Maintenance.
  MaintenanceModel* maintenanceModel();
  QObject* maintenance();
  // Security.
  SecurityModel* securityModel();
  QObject* security();

  // The Overview's smart scan.
  SmartModel* smartModel();
  QObject* smart();

 signals:
  // A pass of pruneAll() ended: the models dropped what it found gone.
  void pruned();

 private:
  explicit AppStore(QObject* parent = nullptr);
  // Ends a pass of pruneAll(): each model drops the entries at `missing`.
  void applyPrune(const std::set<std::string>& missing);

  // Each a child of the store, made on first use.
  JunkModel* junk_ = nullptr;
  DuplicatesModel* dups_ = nullptr;
  HealthModel* health_ = nullptr;
  SleepModel* sleep_ = nullptr;
  SlowdownModel* performance_ = nullptr;
  OrganizeModel* organize_ = nullptr;
  AppsModel* apps_ = nullptr;
  uint64_t cleanToken_ = 0;
  bool pruning_ = false;     // a pass runs
  bool pruneAgain_ = false;  // asked for while it ran
  UpdatesModel* updates_ = nullptr;
  DiskMapModel* map_ = nullptr;
  LeftoversModel* leftovers_ = nullptr;
  OldInstallersModel* installers_ = nullptr;
  DeveloperModel* developer_ = nullptr;
  LargeFilesModel* large_ = nullptr;
  BackgroundModel* background_ = nullptr;
  SimilarModel* similar_ = nullptr;
  CloudModel* cloud_ = nullptr;
  MaintenanceModel* maintenance_ = nullptr;
  SmartModel* smart_ = nullptr;
  SecurityModel* security_ = nullptr;
};
