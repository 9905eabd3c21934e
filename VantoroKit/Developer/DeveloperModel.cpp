#include "VantoroKit/Developer/DeveloperModel.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "Platform/Files/Files.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Components/InBackground.h"
#include "VantoroKit/Components/OwnPools.h"
#include "VantoroKit/Components/QtText.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Developer/CleanAll.h"
#include "VantoroKit/Updates/UpdateChecker.h"

namespace {

QVariant when(const std::optional<SimDate>& t) {
  if (!t) return QVariant();
  using namespace std::chrono;
  return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(t->time_since_epoch()).count());
}

// A failed action's status: the tool's own explanation when it gave one.
std::string failure(const std::string& out) {
  std::string line = DevTool::lastLine(out);
  return line.empty() ? "That didn't work" : line;
}

struct DockerLoad {
  bool running = false;
  std::vector<DockerUsage> rows;
};

struct XcodeLoad {
  bool xcode = false;
  std::optional<Simulators::Listing> listing;  // only with Xcode
};

// What Clean All's commands did.

}  // namespace

DeveloperModel::DeveloperModel(QObject* parent) : DeveloperModel(Places::current(), parent, Files::searchPath()) {}

DeveloperModel::DeveloperModel(Places::Roots roots, QObject* parent, std::string searchPath)
    : QObject(parent), roots_(std::move(roots)), searchPath_(std::move(searchPath)) {
  // Every pending action and load may wait on its tool at once.
  pool_.setMaxThreadCount(64);
  OwnPools::add(&pool_);
  brewInstalled_ = brewPath().has_value();
  dockerInstalled_ = Docker::path(roots_, searchPath_).has_value();
}

DeveloperModel::~DeveloperModel() {
  for (QFuture<void>& f : work_) f.waitForFinished();
}

template <class Work, class Done>
void DeveloperModel::background(Work work, Done done) {
  work_.erase(std::remove_if(work_.begin(), work_.end(), [](const QFuture<void>& f) { return f.isFinished(); }),
              work_.end());
  work_.push_back(inBackground(
      &pool_, this,
      [work = std::move(work)]() {
        try {
          return work();
        } catch (const std::exception&) {
          return decltype(work()){};  // out of memory or no process to spare: nothing came back
        }
      },
      std::move(done)));
}

std::optional<std::string> DeveloperModel::brewPath() const {
  return UpdateChecker::brew(UpdateChecker::brewPaths(roots_));
}

// ---- published values ----

qint64 DeveloperModel::cleanAllBytes() const { return CleanAll::bytes(cleanup_, docker_, simulators_); }

QVariantList DeveloperModel::packagesList() const {
  QVariantList out;
  for (const BrewPackage& p : packages_) {
    QVariantMap m;
    m["id"] = q(p.id());
    m["name"] = q(p.name);
    m["desc"] = q(p.desc);
    m["version"] = q(p.version);
    m["cask"] = p.cask;
    m["onRequest"] = p.onRequest;
    m["outdated"] = p.outdated;
    m["pinned"] = p.pinned;
    m["size"] = static_cast<qint64>(p.size);
    out.push_back(m);
  }
  return out;
}

QVariantMap DeveloperModel::cleanupMap() const {
  return {{"count", static_cast<qint64>(cleanup_.count)}, {"bytes", static_cast<qint64>(cleanup_.bytes)}};
}

QStringList DeveloperModel::unneededList() const {
  QStringList out;
  for (const std::string& n : unneeded_) out.push_back(q(n));
  return out;
}

QVariantList DeveloperModel::dockerList() const {
  QVariantList out;
  for (const DockerUsage& u : docker_) {
    QVariantMap m;
    m["id"] = q(u.id());
    m["type"] = q(u.type);
    m["count"] = q(u.count);
    m["active"] = q(u.active);
    m["size"] = static_cast<qint64>(u.size);
    m["reclaimable"] = static_cast<qint64>(u.reclaimable);
    out.push_back(m);
  }
  return out;
}

QVariantList DeveloperModel::simulatorsList() const {
  QVariantList out;
  for (const Simulator& s : simulators_) {
    QVariantMap m;
    m["udid"] = q(s.udid);
    m["name"] = q(s.name);
    m["runtime"] = q(s.runtime);
    m["available"] = s.available;
    m["size"] = static_cast<qint64>(s.size);
    m["lastBooted"] = when(s.lastBooted);
    out.push_back(m);
  }
  return out;
}

QVariantList DeveloperModel::runtimesList() const {
  QVariantList out;
  for (const SimRuntime& r : runtimes_) {
    QVariantMap m;
    m["id"] = q(r.id);
    m["platform"] = q(r.platform);
    m["version"] = q(r.version);
    m["size"] = static_cast<qint64>(r.size);
    m["lastUsed"] = when(r.lastUsed);
    m["deletable"] = r.deletable;
    out.push_back(m);
  }
  return out;
}

QStringList DeveloperModel::busyList() const {
  QStringList out;
  for (const std::string& k : busy_) out.push_back(q(k));
  return out;
}

QString DeveloperModel::pruneMeaning(const QString& type) const {
  auto p = Docker::prune(type.toStdString());
  return p ? q(p->meaning) : QString();
}

bool DeveloperModel::validSimID(const std::string& id) {
  return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
         });
}

void DeveloperModel::setBusy(const std::string& key, bool on) {
  if (on)
    busy_.insert(key);
  else
    busy_.erase(key);
  emit busyChanged();
}

void DeveloperModel::setStatus(std::string text) {
  status_ = std::move(text);
  emit statusChanged();
}

// ---- loads ----

void DeveloperModel::load(Then then) {
  if (loading_) {
    if (then) then();
    return;
  }
  loading_ = true;
  emit loadingChanged();
  if (then) loadWaiters_.push_back(std::move(then));
  // One part more than there are, given back below: a part that ends at once cannot end the load early.
  partsLeft_ = 4;
  loadBrew([this] { partLoaded(); });
  loadDocker([this] { partLoaded(); });
  loadXcode([this] { partLoaded(); });
  partLoaded();
}

void DeveloperModel::partLoaded() {
  if (--partsLeft_ > 0) return;
  loading_ = false;
  emit loadingChanged();
  if (!loaded_) {
    loaded_ = true;
    emit loadedChanged();
  }
  std::vector<Then> waiters = std::move(loadWaiters_);
  loadWaiters_.clear();
  for (Then& w : waiters) w();
}

void DeveloperModel::freshLoad(Then then) {
  if (loading_) {
    loadWaiters_.push_back([this, then = std::move(then)]() mutable { freshLoad(std::move(then)); });
    return;
  }
  load(std::move(then));
}

void DeveloperModel::loadBrew(Then then) {
  const uint64_t generation = ++brewGeneration_;
  auto path = brewPath();
  if (brewInstalled_ != path.has_value()) {
    brewInstalled_ = path.has_value();
    emit brewChanged();
  }
  if (!path) {
    if (then) then();
    return;
  }
  background([brew = *path] { return Brew::load(brew); },
             [this, generation, then = std::move(then)](Brew::Inventory inv) {
               if (generation == brewGeneration_) {
                 packages_ = std::move(inv.packages);
                 cleanup_ = inv.cleanup;
                 unneeded_ = std::move(inv.unneeded);
                 emit brewChanged();
                 emit cleanAllBytesChanged();
               }
               if (then) then();
             });
}

void DeveloperModel::loadDocker(Then then) {
  const uint64_t generation = ++dockerGeneration_;
  auto path = Docker::path(roots_, searchPath_);
  if (dockerInstalled_ != path.has_value()) {
    dockerInstalled_ = path.has_value();
    emit dockerChanged();
  }
  if (!path) {
    if (then) then();
    return;
  }
  background(
      [docker = *path] {
        DevTool::Result r = DevTool::run(docker, {"system", "df", "--format", "{{json .}}"}, Docker::kListTimeout);
        DockerLoad d;
        d.running = r.ok;
        if (r.ok) d.rows = Docker::parseDF(r.out);
        return d;
      },
      [this, generation, then = std::move(then)](DockerLoad d) {
        if (generation == dockerGeneration_) {
          dockerRunning_ = d.running;
          docker_ = std::move(d.rows);
          emit dockerChanged();
          emit cleanAllBytesChanged();
        }
        if (then) then();
      });
}

void DeveloperModel::loadXcode(Then then) {
  const uint64_t generation = ++xcodeGeneration_;
  background(
      [roots = roots_] {
        XcodeLoad x;
        x.xcode = Simulators::hasXcode(roots);
        if (x.xcode) x.listing = Simulators::load(Simulators::xcrun(roots));
        return x;
      },
      [this, generation, then = std::move(then)](XcodeLoad x) {
        if (generation == xcodeGeneration_) {
          xcode_ = x.xcode;
          if (x.listing) {
            simulators_ = std::move(x.listing->simulators);
            runtimes_ = std::move(x.listing->runtimes);
          }
          emit xcodeChanged();
          emit cleanAllBytesChanged();
        }
        if (then) then();
      });
}

// ---- actions ----

void DeveloperModel::runAction(const std::string& key, const std::string& tool, std::vector<std::string> args,
                               const std::string& done, Reload reload, Then then) {
  if (busy_.count(key)) {
    if (then) then();
    return;
  }
  setBusy(key, true);
  background([tool, args = std::move(args)] { return DevTool::run(tool, args, kActionTimeout); },
             [this, key, done, reload, then = std::move(then)](DevTool::Result r) {
               setBusy(key, false);
               setStatus(r.ok ? done : failure(r.out));
               (this->*reload)(then);
             });
}

void DeveloperModel::brew(const QStringList& args, const QString& key, const QString& done) {
  std::vector<std::string> list;
  for (const QString& a : args) list.push_back(a.toStdString());
  brew(std::move(list), key.toStdString(), done.toStdString(), Then());
}

void DeveloperModel::brew(std::vector<std::string> args, std::string key, std::string done, Then then) {
  auto path = brewPath();
  if (!path) {
    if (then) then();
    return;
  }
  runAction(key, *path, std::move(args), done, &DeveloperModel::loadBrew, std::move(then));
}

const BrewPackage* DeveloperModel::listedPackage(const std::string& id) const {
  for (const BrewPackage& p : packages_)
    if (p.id() == id) return &p;
  return nullptr;
}

void DeveloperModel::upgrade(const QString& id) {
  if (const BrewPackage* p = listedPackage(id.toStdString())) upgrade(BrewPackage(*p), Then());
}

void DeveloperModel::uninstall(const QString& id) {
  if (const BrewPackage* p = listedPackage(id.toStdString())) uninstall(BrewPackage(*p), Then());
}

namespace {

// Arguments for a package's action; none when its name may not reach brew's command line.
std::optional<std::vector<std::string>> packageArgs(const char* verb, const BrewPackage& p,
                                                    const std::vector<BrewPackage>& listed) {
  const bool known = std::any_of(listed.begin(), listed.end(), [&](const BrewPackage& l) { return l.name == p.name; });
  if (!known || !Brew::safeName(p.name)) return std::nullopt;
  std::vector<std::string> args = {verb};
  if (p.cask) args.push_back("--cask");
  args.push_back(p.name);
  return args;
}

}  // namespace

void DeveloperModel::upgrade(const BrewPackage& p, Then then) {
  auto args = packageArgs("upgrade", p, packages_);
  if (!args) {
    if (then) then();
    return;
  }
  brew(std::move(*args), p.id(), p.name + " updated", std::move(then));
}

void DeveloperModel::uninstall(const BrewPackage& p, Then then) {
  auto args = packageArgs("uninstall", p, packages_);
  if (!args) {
    if (then) then();
    return;
  }
  brew(std::move(*args), p.id(), p.name + " uninstalled", std::move(then));
}

void DeveloperModel::cleanUpHomebrew(Then then) {
  brew({"cleanup"}, "brew:cleanup", "Homebrew cleaned up", [this, then = std::move(then)]() mutable {
    // The reload after "cleanup" tells whether autoremove still has work.
    if (!unneeded_.empty()) {
      brew({"autoremove"}, "brew:cleanup", "Homebrew cleaned up", std::move(then));
    } else if (then) {
      then();
    }
  });
}

void DeveloperModel::prune(const QString& type) { prune(type.toStdString(), Then()); }

void DeveloperModel::prune(const std::string& type, Then then) {
  auto path = Docker::path(roots_, searchPath_);
  auto command = Docker::prune(type);
  if (!path || !command) {
    if (then) then();
    return;
  }
  runAction("docker:" + type, *path, command->args, type + " cleared", &DeveloperModel::loadDocker, std::move(then));
}

void DeveloperModel::deleteSimulator(const QString& udid) {
  const std::string wanted = udid.toStdString();
  for (const Simulator& s : simulators_) {
    if (s.udid == wanted) {
      deleteSimulator(Simulator(s), Then());
      return;
    }
  }
}

void DeveloperModel::deleteSimulator(const Simulator& s, Then then) {
  if (!validSimID(s.udid)) {
    if (then) then();
    return;
  }
  runAction(s.udid, Simulators::xcrun(roots_), {"simctl", "delete", s.udid}, s.name + " deleted",
            &DeveloperModel::loadXcode, std::move(then));
}

void DeveloperModel::deleteSimulators(const QStringList& udids) {
  // The simulators as listed now: later reloads do not change what was asked for.
  std::vector<Simulator> list;
  for (const QString& u : udids) {
    const std::string wanted = u.toStdString();
    for (const Simulator& s : simulators_)
      if (s.udid == wanted) list.push_back(s);
  }
  deleteSimulators(std::move(list), Then());
}

void DeveloperModel::deleteSimulators(std::vector<Simulator> list, Then then) {
  if (list.empty()) {
    if (then) then();
    return;
  }
  const Simulator first = list.front();
  list.erase(list.begin());
  deleteSimulator(first, [this, rest = std::move(list), then = std::move(then)]() mutable {
    deleteSimulators(std::move(rest), std::move(then));
  });
}

void DeveloperModel::deleteRuntime(const QString& id) {
  const std::string wanted = id.toStdString();
  for (const SimRuntime& r : runtimes_) {
    if (r.id == wanted) {
      deleteRuntime(SimRuntime(r), Then());
      return;
    }
  }
}

void DeveloperModel::deleteRuntime(const SimRuntime& r, Then then) {
  if (!validSimID(r.id)) {
    if (then) then();
    return;
  }
  runAction(r.id, Simulators::xcrun(roots_), {"simctl", "runtime", "delete", r.id},
            r.platform + " " + r.version + " deleted", &DeveloperModel::loadXcode, std::move(then));
}

void DeveloperModel::cleanAll(Then then) {
  if (busy_.count("all")) {
    if (then) then();
    return;
  }
  setBusy("all", true);
  const int64_t before = cleanAllBytes();

  const std::optional<std::string> docker = dockerRunning_ ? Docker::path(roots_, searchPath_) : std::nullopt;
  background([steps = CleanAll::plan(brewPath(), docker, simulators_,
                                     Simulators::xcrun(roots_))] { return CleanAll::run(steps); },
             [this, before, then = std::move(then)](CleanAll::Run run) mutable {
               setBusy("all", false);
               // Measured by a load begun after the commands ended, never one that was already under way.
               freshLoad([this, before, run = std::move(run), then = std::move(then)] {
                 if (run.ran > 0 && run.succeeded == 0) {
                   setStatus(failure(run.lastFailure));
                 } else {
                   int64_t freed;
                   if (__builtin_sub_overflow(before, cleanAllBytes(), &freed)) freed = before > 0 ? INT64_MAX : 0;
                   if (freed < 1) freed = 0;
                   setStatus("Cleaned \u00B7 about " +
                             ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false) + " freed");
                 }
                 if (then) then();
               });
             });
}
