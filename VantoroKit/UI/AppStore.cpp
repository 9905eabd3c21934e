/*
 * Holds the tools' models in one shared object and weeds out of them the files that have gone. A
 * typed accessor makes its model at the first call and keeps it; the accessor that returns
 * QObject* hands out the same one. A null member thus means a tool not yet asked for, which
 * pruneAll() skips rather than creates. Pruning starts from a clean notice or the application
 * becoming active: pruneAll() collects paths, a background task tests them, and applyPrune() takes
 * the missing ones out on the store's thread.
 */
#include "VantoroKit/UI/AppStore.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QMetaObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Services/Background.h"
#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/CloudDownloads/CloudModel.h"
#include "VantoroKit/Developer/DeveloperModel.h"
#include "VantoroKit/DiskMap/DiskMapModel.h"
#include "VantoroKit/Duplicates/DuplicatesModel.h"
#include "VantoroKit/Health/HealthModel.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/LargeFiles/LargeFilesModel.h"
#include "VantoroKit/Leftovers/LeftoversModel.h"
#include "VantoroKit/Maintenance/MaintenanceModel.h"
#include "VantoroKit/Monitor/MonitorModel.h"
#include "VantoroKit/OldInstallers/OldInstallersModel.h"
#include "VantoroKit/Organizer/OrganizeModel.h"
#include "VantoroKit/Overview/SmartModel.h"
#include "VantoroKit/Performance/SlowdownModel.h"
#include "VantoroKit/Security/SecurityModel.h"
#include "VantoroKit/SimilarPhotos/SimilarModel.h"
#include "VantoroKit/Sleep/SleepModel.h"
#include "VantoroKit/Startup/BackgroundModel.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "VantoroKit/Updates/UpdatesModel.h"
#include "VantoroKit/Widget/WidgetFeed.h"

// Tools consult Admin::approved() from the first page on: read it once, before any page is drawn.
AppStore::AppStore(QObject* parent) : QObject(parent) {
  Admin::refresh();
  // Observers run on the posting thread (often a worker): prune on this one.
  QPointer<AppStore> self(this);
  cleanToken_ = NotificationCenter::observe(kVantoroDidClean, [self] {
    if (self) QMetaObject::invokeMethod(self, &AppStore::pruneAll, Qt::QueuedConnection);
  });
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      // Files may have been moved or deleted in other programs while this one was in the
      // background.
      if (state == Qt::ApplicationActive) pruneAll();
    });
  }
}

AppStore* AppStore::shared() {
  // Lives until the process ends, past any engine.
  static AppStore* store = new AppStore;
  return store;
}

AppStore* AppStore::create(QQmlEngine*, QJSEngine*) {
  AppStore* s = shared();
  // An object returned by a singleton factory would otherwise belong to the engine, which would
  // delete the shared store on its way out and leave shared() with a dangling pointer.
  QJSEngine::setObjectOwnership(s, QJSEngine::CppOwnership);
  return s;
}

// Not kept in a member: the monitor has its own shared instance, and the prune pass does not
// include it.
QObject* AppStore::monitor() const { return MonitorModel::shared(); }

JunkModel* AppStore::junkModel() {
  if (!junk_) {
    JunkServices services = JunkServices::standard();
    // The feed takes three figures. Junk gives the first and health the other two, each passing
    // std::nullopt for what belongs to the other.
    services.widgetUpdate = [](int64_t safe) { WidgetFeed::update(safe, std::nullopt, std::nullopt); };
    junk_ = new JunkModel(std::move(services), this);
  }
  return junk_;
}

QObject* AppStore::junk() { return junkModel(); }

DuplicatesModel* AppStore::dupsModel() {
  if (!dups_) dups_ = new DuplicatesModel(this);
  return dups_;
}

QObject* AppStore::dups() { return dupsModel(); }

HealthModel* AppStore::healthModel() {
  if (!health_) {
    HealthModel::Sources sources;
    sources.published = [](std::optional<double> battery, const std::optional<DiskHealth>& disk) {
      WidgetFeed::update(std::nullopt, battery, disk);
    };
    health_ = new HealthModel(sources, this);
  }
  return health_;
}

QObject* AppStore::health() { return healthModel(); }

SleepModel* AppStore::sleepModel() {
  if (!sleep_) sleep_ = new SleepModel(this);
  return sleep_;
}

QObject* AppStore::sleep() { return sleepModel(); }

SlowdownModel* AppStore::performanceModel() {
  if (!performance_) performance_ = new SlowdownModel(this);
  return performance_;
}

QObject* AppStore::performance() { return performanceModel(); }

OrganizeModel* AppStore::organizeModel() {
  if (!organize_) organize_ = new OrganizeModel(this);
  return organize_;
}

QObject* AppStore::organize() { return organizeModel(); }

AppsModel* AppStore::appsModel() {
  if (!apps_) apps_ = new AppsModel(this);
  return apps_;
}

QObject* AppStore::apps() { return appsModel(); }

// Asks the member, not appsModel(): with no apps model made yet there is no list to load again.
void AppStore::itemsRestored() {
  if (apps_) apps_->load();
}

namespace {

// The paths the models show, in two kinds: items gone when nothing is there,
// not even a link; and items gone when nothing is reached through links.
struct Shown {
  std::vector<std::string> items;
  std::vector<std::string> reached;
};

// The paths of `shown` that are gone (worker thread).
std::set<std::string> missingOf(const Shown& shown) {
  std::set<std::string> out;
  std::error_code ec;
  // symlink_status looks at the link itself, exists(p) at what it leads to. A link whose target
  // was deleted therefore counts as present in the first list and as gone in the second.
  for (const auto& p : shown.items)
    if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) out.insert(p);
  for (const auto& p : shown.reached)
    if (!std::filesystem::exists(p, ec)) out.insert(p);
  return out;
}

}  // namespace

void AppStore::pruneAll() {
  // One pass at a time. Calls that come during it are folded into one more: three calls while the
  // worker runs lead to a single further pass.
  if (pruning_) {
    pruneAgain_ = true;
    return;
  }
  Shown shown;
  // The paths are copied here so that the worker never touches a model. A tool whose paths should
  // be pruned needs its part both here and in applyPrune().
  if (junk_)
    for (const JunkCategory& c : junk_->cats())
      for (const FileItem& f : c.items) shown.items.push_back(f.url);
  if (dups_)
    for (const DupGroup& g : dups_->groups())
      for (const FileItem& f : g.files) shown.items.push_back(f.url);
  if (large_)
    for (const FileItem& f : large_->items()) shown.items.push_back(f.url);
  if (similar_)
    for (const SimilarGroup& g : similar_->groups())
      for (const FileItem& f : g.files) shown.reached.push_back(f.url);
  if (apps_) {
    for (const AppEntry& e : apps_->apps()) shown.reached.push_back(e.url);
    for (const FileItem& f : apps_->files()) shown.reached.push_back(f.url);
  }
  if (map_) {
    if (map_->focus())
      for (const auto& n : map_->focus()->sorted)
        if (auto url = n->url()) shown.reached.push_back(*url);
    for (const auto& n : map_->collected())
      if (auto url = n->url()) shown.reached.push_back(*url);
  }
  if (background_)
    for (const BackgroundItem& i : background_->items()) shown.reached.push_back(i.plist);
  // Must come before pruning_ is set: no applyPrune() follows this return, so the flag would stay
  // up and put off every later pass. No pruned() is sent either.
  if (shown.items.empty() && shown.reached.empty()) return;

  pruning_ = true;
  QPointer<AppStore> self(this);
  Background::run([self, shown = std::move(shown)] {
    auto missing = std::make_shared<std::set<std::string>>(missingOf(shown));
    QMetaObject::invokeMethod(
        self.data(),
        [self, missing] {
          if (self) self->applyPrune(*missing);
        },
        Qt::QueuedConnection);
  });
}

void AppStore::applyPrune(const std::set<std::string>& missing) {
  // Lowered first, so that the pruneAll() below, or one called from a pruned() handler, starts a
  // pass rather than being put off.
  pruning_ = false;
  if (!missing.empty()) {
    // Every model gets the same set, including paths that only another one showed, and so does a
    // model made while the worker ran.
    if (junk_) junk_->prune(missing);
    if (dups_) dups_->prune(missing);
    if (large_) large_->prune(missing);
    if (similar_) similar_->prune(missing);
    if (apps_) apps_->prune(missing);
    if (map_) map_->prune(missing);
    if (background_) background_->prune(missing);
  }
  // Sent even when nothing was missing, so it marks the end of a pass and not a change.
  emit pruned();
  if (pruneAgain_) {
    // Cleared before the call; otherwise each pass would ask for another.
    pruneAgain_ = false;
    pruneAll();
  }
}

UpdatesModel* AppStore::updatesModel() {
  if (!updates_) updates_ = new UpdatesModel(this);
  return updates_;
}

QObject* AppStore::updates() { return updatesModel(); }

DiskMapModel* AppStore::mapModel() {
  if (!map_) map_ = new DiskMapModel(this);
  return map_;
}

QObject* AppStore::map() { return mapModel(); }

LeftoversModel* AppStore::leftoversModel() {
  if (!leftovers_) leftovers_ = new LeftoversModel(this);
  return leftovers_;
}

QObject* AppStore::leftovers() { return leftoversModel(); }

OldInstallersModel* AppStore::installersModel() {
  if (!installers_) installers_ = new OldInstallersModel(this);
  return installers_;
}

QObject* AppStore::installers() { return installersModel(); }

DeveloperModel* AppStore::developerModel() {
  if (!developer_) developer_ = new DeveloperModel(this);
  return developer_;
}

QObject* AppStore::developer() { return developerModel(); }

LargeFilesModel* AppStore::largeModel() {
  if (!large_) large_ = new LargeFilesModel(this);
  return large_;
}

QObject* AppStore::large() { return largeModel(); }
BackgroundModel* AppStore::backgroundModel() {
  if (!background_) background_ = new BackgroundModel(this);
  return background_;
}

QObject* AppStore::background() { return backgroundModel(); }

SimilarModel* AppStore::similarModel() {
  if (!similar_) similar_ = new SimilarModel(this);
  return similar_;
}

QObject* AppStore::similar() { return similarModel(); }

CloudModel* AppStore::cloudModel() {
  if (!cloud_) cloud_ = new CloudModel(this);
  return cloud_;
}

QObject* AppStore::cloud() { return cloudModel(); }

MaintenanceModel* AppStore::maintenanceModel() {
  if (!maintenance_) maintenance_ = new MaintenanceModel(this);
  return maintenance_;
}

QObject* AppStore::maintenance() { return maintenanceModel(); }

// The first call also makes whichever of the five models does not exist yet, in the order listed,
// and from then on pruneAll() covers junk and background even if their pages were never opened.
SmartModel* AppStore::smartModel() {
  // The smart scan starts the engines of the tools it checks; their models
  // listen to the same engines, so what it finds shows on their pages.
  if (!smart_)
    smart_ = new SmartModel({junkModel()->job(), backgroundModel()->job(), securityModel()->job(),
                             updatesModel()->job(), healthModel()->job()},
                            this);
  return smart_;
}

QObject* AppStore::smart() { return smartModel(); }

// Also reached through smartModel(), so the security model may exist before anything asks for
// security(); both use this one instance.
SecurityModel* AppStore::securityModel() {
  if (!security_) security_ = new SecurityModel(this);
  return security_;
}

QObject* AppStore::security() { return securityModel(); }
