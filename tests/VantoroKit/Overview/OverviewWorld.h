// The engines a smart scan starts (the junk, startup, security, updates and
// health Jobs), made over answers a test sets and can hold: the junk scan's
// categories, the startup items, the protection settings of the security
// checks, the update check's result (a Flatpak app's update always works)
// and the health readings, plus the smart scan's own file search; and the tool models over those same Jobs.
// Everything else is the real code in the test's private home (the real
// Trash, settings domain and battery history).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VantoroKit/Health/HealthModel.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/LargeFiles/LargeFiles.h"
#include "VantoroKit/LargeFiles/LargeFilesModel.h"
#include "VantoroKit/Overview/SmartModel.h"
#include "VantoroKit/Security/SecurityModel.h"
#include "VantoroKit/Startup/BackgroundModel.h"
#include "VantoroKit/Updates/UpdatesModel.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace testenv {

// A switch a worker waits on while it is set.
struct Gate {
  std::atomic<bool> closed{false};
  void wait() const {
    while (closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

inline FileItem fileItem(const std::string& url, int64_t size, bool selected = false) {
  FileItem f;
  f.url = url;
  f.size = size;
  f.selected = selected;
  return f;
}

inline JunkCategory category(const std::string& name, std::vector<FileItem> items, bool enabled = true) {
  JunkCategory c;
  c.name = name;
  c.items = std::move(items);
  c.enabled = enabled;
  return c;
}

// A startup job of the test's home whose program is gone: worth a look.
inline BackgroundItem lostJob(const std::string& home, const std::string& label) {
  BackgroundItem i;
  i.label = label;
  i.plist = home + "/plists/" + label + ".plist";
  i.program = home + "/gone/" + label;
  i.added = std::chrono::system_clock::now() - std::chrono::hours(24 * 40);
  return i;
}

// A protection setting that counts and is off: one security finding.
inline MacSetting settingOff(const std::string& id) {
  MacSetting m;
  m.id = id;
  m.name = id;
  m.on = false;
  m.counts = true;
  return m;
}

inline AppUpdate update(const std::string& name) {
  AppUpdate u;
  u.name = name;
  u.source = AppUpdate::Source::homebrew;
  u.cask = name;
  u.installed = "1.0";
  u.available = "2.0";
  return u;
}

struct OverviewWorld {
  // What each check answers; read on the workers when they run.
  std::mutex mu;
  std::vector<JunkCategory> junk;                         // guarded by mu
  std::vector<BackgroundItem> startupItems;               // guarded by mu
  std::vector<MacSetting> settings;                       // guarded by mu; the security checks' protection settings
  std::vector<AppUpdate> updates;                         // guarded by mu
  std::optional<BatteryDetails> battery;                  // guarded by mu
  std::optional<DiskHealth> disk;                         // guarded by mu
  std::vector<FileItem> large;                            // guarded by mu; the file search's answer
  std::vector<std::pair<std::string, int64_t>> searches;  // guarded by mu; (root, floor) asked
  int startupLoads = 0;                                   // guarded by mu; scans of the startup items

  Gate junkGate, startupGate, securityGate, updatesGate, healthGate, searchGate;

  template <class T>
  T get(const T& field) {
    std::lock_guard<std::mutex> lock(mu);
    return field;
  }

  std::shared_ptr<JunkJob> junkJob() {
    JunkServices s = JunkServices::standard();
    s.adminApproved = [] { return false; };
    // Items whose file is gone (cleaned) are no longer found.
    s.scan = [this] {
      junkGate.wait();
      std::vector<JunkCategory> cats = get(junk);
      for (JunkCategory& c : cats)
        std::erase_if(c.items, [](const FileItem& f) { return !std::filesystem::exists(f.url); });
      return cats;
    };
    s.widgetUpdate = [](int64_t) {};
    return std::make_shared<JunkJob>(s);
  }

  std::shared_ptr<StartupJob> startupJob() {
    BackgroundServices s = BackgroundServices::standard();
    s.adminApproved = [] { return false; };
    s.dump = [] { return std::optional<std::string>(); };
    s.scan = [this](const std::optional<std::vector<BTMRecord>>&) {
      startupGate.wait();
      std::lock_guard<std::mutex> lock(mu);
      ++startupLoads;
      return BackgroundItems::Scan{startupItems, {}, false};
    };
    return std::make_shared<StartupJob>(s);
  }

  // Nothing installed, no browser, no profile, no privacy database: only
  // the protection settings the test gives.
  std::shared_ptr<SecurityJob> securityJob() {
    SecurityServices s = SecurityServices::standard();
    s.adminApproved = [] { return false; };
    s.settings = [this] {
      securityGate.wait();
      return get(settings);
    };
    s.permissions = [] { return std::optional<std::vector<Permission>>(); };
    s.extensions = [] { return std::vector<BrowserExtension>(); };
    s.managed = [] { return false; };
    s.apps = [] { return std::vector<AppBundle>(); };
    s.adminProfiles = [] { return std::optional<std::string>(); };
    s.userProfiles = [] { return std::string(); };
    s.forced = [](const std::vector<BrowserExtension>&) {
      return std::optional<ConfigProfiles::Forced>(ConfigProfiles::Forced{});
    };
    s.openPane = [](const std::string&) {};
    return std::make_shared<SecurityJob>(s);
  }

  std::shared_ptr<UpdatesJob> updatesJob() {
    UpdatesServices s = UpdatesServices::standard();
    s.apps = [] { return std::vector<AppBundle>(); };
    s.brew = [] { return std::optional<std::string>(); };
    s.updateFlatpak = [](const AppUpdate&) { return std::optional<std::string>(); };  // updated
    s.check = [this](const std::vector<AppBundle>&) {
      updatesGate.wait();
      UpdateChecker::Result r;
      r.updates = get(updates);
      return r;
    };
    return std::make_shared<UpdatesJob>(s);
  }

  std::shared_ptr<HealthJob> healthJob() {
    HealthJob::Sources s;
    s.battery = [this] {
      healthGate.wait();
      return get(battery);
    };
    s.disk = [this] { return get(disk); };
    return std::make_shared<HealthJob>(s);
  }

  // One of each.
  SmartModel::Jobs jobs() { return {junkJob(), startupJob(), securityJob(), updatesJob(), healthJob()}; }

  // The smart scan over `jobs`, with the file search's answer.
  SmartModel* smartModel(SmartModel::Jobs jobs, QObject* parent = nullptr) {
    return new SmartModel(
        std::move(jobs),
        [this](const std::string& root, int64_t floor) {
          searchGate.wait();
          std::lock_guard<std::mutex> lock(mu);
          searches.emplace_back(root, floor);
          return large;
        },
        parent);
  }

  LargeFilesModel* largeModel(QObject* parent = nullptr) {
    return new LargeFilesModel([](const std::string&, int64_t) { return std::vector<FileItem>(); }, parent);
  }

  void releaseAll() {
    for (Gate* g : {&junkGate, &startupGate, &securityGate, &updatesGate, &healthGate, &searchGate}) g->closed = false;
  }
};

// The smart scan over stand-in engines of its own; on going, it lets every
// held check go and waits for the runs before the Jobs go.
struct SmartScanJobs {
  OverviewWorld& world;
  QObject owner;
  SmartModel::Jobs jobs;
  SmartModel* smart;

  explicit SmartScanJobs(OverviewWorld& w) : world((app(), w)), jobs(w.jobs()), smart(w.smartModel(jobs, &owner)) {}
  ~SmartScanJobs() {
    world.releaseAll();
    waitUntil([&] {
      return !smart->running() && !jobs.junk->running() && !jobs.startup->running() && !jobs.security->running() &&
             !jobs.updates->running() && !jobs.health->running();
    });
  }
  void run() { smart->run(); }
};

// The tool models over the engines a smart scan starts, and the smart scan,
// owned together; on going, it lets every held check go and waits for the
// runs before the models go.
struct SmartScanModels {
  OverviewWorld& world;
  QObject owner;
  SmartModel::Jobs jobs;
  JunkModel* junk;
  BackgroundModel* startup;
  SecurityModel* security;
  UpdatesModel* updates;
  HealthModel* health;
  SmartModel* smart;

  explicit SmartScanModels(OverviewWorld& w)
      : world((app(), w)),
        jobs(w.jobs()),
        junk(new JunkModel(jobs.junk, &owner)),
        startup(new BackgroundModel(jobs.startup, &owner)),
        security(new SecurityModel(jobs.security, &owner)),
        updates(new UpdatesModel(jobs.updates, &owner)),
        health(new HealthModel(jobs.health, &owner)),
        smart(w.smartModel(jobs, &owner)) {}
  ~SmartScanModels() {
    world.releaseAll();
    waitUntil([&] {
      return !smart->running() && !junk->scanning() && !startup->loading() && !security->scanning() &&
             !updates->checking() && !health->loading();
    });
  }
  void run() { smart->run(); }
};

}  // namespace testenv
