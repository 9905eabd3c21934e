// The state of the Developer tool: which of Homebrew, Docker and Xcode are
// here, what each keeps, and their clean-up actions, each run by the tool's
// own command (final: nothing goes to the Trash). The application keeps one
// (AppStore).
//
// Lives on the main thread; every member is called there. Tools run on
// worker threads and results are applied on the main thread. An action
// refuses to start while its busy key is taken; actions with other keys run
// at the same time, also during a load. Each section applies only the
// newest load started for it, so an older one ending late changes nothing.
// Operations that take `then` call it once they are over (refused, or run
// and reloaded). QtCore only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"
#include "VantoroKit/Developer/Brew.h"
#include "VantoroKit/Developer/DevTool.h"
#include "VantoroKit/Developer/Docker.h"
#include "VantoroKit/Developer/Simulators.h"

class DeveloperModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool brewInstalled READ brewInstalled NOTIFY brewChanged)
  Q_PROPERTY(QVariantList packages READ packagesList NOTIFY brewChanged)
  Q_PROPERTY(QVariantMap cleanup READ cleanupMap NOTIFY brewChanged)
  Q_PROPERTY(QStringList unneeded READ unneededList NOTIFY brewChanged)
  Q_PROPERTY(bool dockerInstalled READ dockerInstalled NOTIFY dockerChanged)
  Q_PROPERTY(bool dockerRunning READ dockerRunning NOTIFY dockerChanged)
  Q_PROPERTY(QVariantList docker READ dockerList NOTIFY dockerChanged)
  Q_PROPERTY(bool xcode READ xcode NOTIFY xcodeChanged)
  Q_PROPERTY(QVariantList simulators READ simulatorsList NOTIFY xcodeChanged)
  Q_PROPERTY(QVariantList runtimes READ runtimesList NOTIFY xcodeChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(QStringList busy READ busyList NOTIFY busyChanged)
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
  Q_PROPERTY(qint64 cleanAllBytes READ cleanAllBytes NOTIFY cleanAllBytesChanged)

 public:
  using Then = std::function<void()>;

  // An action's tool may run this long.
  static constexpr double kActionTimeout = DevTool::kActionTimeout;

  // Tools looked for at the real places.
  explicit DeveloperModel(QObject* parent = nullptr);
  // Tools looked for under the system root and home of `roots`, and docker
  // also in the folders of `searchPath` (a PATH value; empty: none).
  DeveloperModel(Places::Roots roots, QObject* parent, std::string searchPath = "");
  ~DeveloperModel() override;  // waits for running tools

  bool brewInstalled() const { return brewInstalled_; }
  const std::vector<BrewPackage>& packages() const { return packages_; }
  const Brew::Cleanup& cleanup() const { return cleanup_; }
  const std::vector<std::string>& unneeded() const { return unneeded_; }
  bool dockerInstalled() const { return dockerInstalled_; }
  bool dockerRunning() const { return dockerRunning_; }
  const std::vector<DockerUsage>& docker() const { return docker_; }
  bool xcode() const { return xcode_; }
  const std::vector<Simulator>& simulators() const { return simulators_; }
  const std::vector<SimRuntime>& runtimes() const { return runtimes_; }
  bool loading() const { return loading_; }
  bool loaded() const { return loaded_; }
  const std::set<std::string>& busy() const { return busy_; }
  const std::optional<std::string>& status() const { return status_; }

  // Homebrew's removable old versions and downloads, the reclaimable bytes of
  // Docker's containers and build cache, and the unavailable simulators' sizes.
  qint64 cleanAllBytes() const;

  // Packages as maps: id, name, desc, version, cask, onRequest, outdated, pinned, size.
  QVariantList packagesList() const;
  // count, bytes.
  QVariantMap cleanupMap() const;
  QStringList unneededList() const;
  // Rows as maps: id, type, count, active, size, reclaimable.
  QVariantList dockerList() const;
  // Maps: udid, name, runtime, available, size, lastBooted (a date or null).
  QVariantList simulatorsList() const;
  // Maps: id, platform, version, size, lastUsed (a date or null), deletable.
  QVariantList runtimesList() const;
  QStringList busyList() const;
  QString statusText() const { return status_ ? QString::fromStdString(*status_) : QString(); }

  // ---- loads ----

  // All three parts at once; returns at once (then() included) while a full load runs.
  Q_INVOKABLE void load() { load(Then()); }
  void load(Then then);
  Q_INVOKABLE void loadBrew() { loadBrew(Then()); }
  void loadBrew(Then then);
  Q_INVOKABLE void loadDocker() { loadDocker(Then()); }
  void loadDocker(Then then);
  Q_INVOKABLE void loadXcode() { loadXcode(Then()); }
  void loadXcode(Then then);

  // ---- actions (each sets `status` when its tool ends, then reloads its part) ----

  // Runs brew with `args` under busy key `key`; `done` is the status on success.
  Q_INVOKABLE void brew(const QStringList& args, const QString& key, const QString& done);
  void brew(std::vector<std::string> args, std::string key, std::string done, Then then);
  // Upgrades or uninstalls a listed package (by id from the page). Refused
  // unless its name passes Brew::safeName() and names a listed package.
  Q_INVOKABLE void upgrade(const QString& id);
  void upgrade(const BrewPackage& p, Then then);
  Q_INVOKABLE void uninstall(const QString& id);
  void uninstall(const BrewPackage& p, Then then);
  // The confirmed Homebrew clean-up: "cleanup", then "autoremove" when the
  // reload still lists unneeded formulae.
  Q_INVOKABLE void cleanUpHomebrew() { cleanUpHomebrew(Then()); }
  void cleanUpHomebrew(Then then);
  // Prunes one kind of Docker data by its Docker::prune() command.
  Q_INVOKABLE void prune(const QString& type);
  void prune(const std::string& type, Then then);
  // Deletes a simulator or runtime; refused unless the id passes validSimID().
  // From the page, by the id of a listed one.
  Q_INVOKABLE void deleteSimulator(const QString& udid);
  void deleteSimulator(const Simulator& s, Then then);
  // The listed simulators of `udids`, one after another, each awaited.
  Q_INVOKABLE void deleteSimulators(const QStringList& udids);
  void deleteSimulators(std::vector<Simulator> list, Then then);
  Q_INVOKABLE void deleteRuntime(const QString& id);
  void deleteRuntime(const SimRuntime& r, Then then);
  // Homebrew's cleanup and autoremove, the prunes of stopped containers and
  // of the build cache (while the engine answers) and the deletion of the
  // unavailable simulators, in this order; then a fresh full load.
  Q_INVOKABLE void cleanAll() { cleanAll(Then()); }
  void cleanAll(Then then);

  // What pruning `type` does; "" when Docker::prune() has no command for it.
  Q_INVOKABLE QString pruneMeaning(const QString& type) const;

  // 36 hexadecimal digits and dashes: may name a simulator or runtime to simctl.
  static bool validSimID(const std::string& id);

 signals:
  void brewChanged();
  void dockerChanged();
  void xcodeChanged();
  void loadingChanged();
  void loadedChanged();
  void busyChanged();
  void statusChanged();
  void cleanAllBytesChanged();

 private:
  using Reload = void (DeveloperModel::*)(Then);
  void runAction(const std::string& key, const std::string& tool, std::vector<std::string> args,
                 const std::string& done, Reload reload, Then then);
  // Waits for a full load that runs, then starts one and calls then() at its end.
  void freshLoad(Then then);
  void partLoaded();
  void setBusy(const std::string& key, bool on);
  void setStatus(std::string text);
  std::optional<std::string> brewPath() const;
  const BrewPackage* listedPackage(const std::string& id) const;
  template <class Work, class Done>
  void background(Work work, Done done);

  Places::Roots roots_;
  std::string searchPath_;  // where docker is looked for beside its places
  bool brewInstalled_ = false;
  std::vector<BrewPackage> packages_;
  Brew::Cleanup cleanup_;
  std::vector<std::string> unneeded_;
  bool dockerInstalled_ = false;
  bool dockerRunning_ = false;
  std::vector<DockerUsage> docker_;
  bool xcode_ = false;
  std::vector<Simulator> simulators_;
  std::vector<SimRuntime> runtimes_;
  bool loading_ = false;
  bool loaded_ = false;
  std::set<std::string> busy_;
  std::optional<std::string> status_;

  uint64_t brewGeneration_ = 0, dockerGeneration_ = 0, xcodeGeneration_ = 0;
  int partsLeft_ = 0;              // parts of the running full load still out
  std::vector<Then> loadWaiters_;  // called when the running full load ends
  // Tools mostly wait: they run on threads of their own, not the shared pool's.
  QThreadPool pool_{this};           // a child, so tests find it
  std::vector<QFuture<void>> work_;  // waited for on destruction
};
