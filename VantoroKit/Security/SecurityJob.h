// The Security tool's scan as the engine's Job: the protection settings as
// this system has them, the privacy permissions, the browser extensions,
// enrolment in device management and known adware (found among the installed
// apps and the startup items the Startup engine loaded, loading them first
// when none has loaded and none is under way), checked side by side and reported in that
// order, each once those before it are in; then the configuration profiles:
// Linux's forced settings where no profiles tool lists them, else through
// the helper when it is approved and answers, else with the user's own
// rights. One scan at a time; the Security page's model and the smart
// scan share it.
//
// Thread-safe; scan() returns at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Core/Job.h"
#include "VantoroKit/Security/Adware.h"
#include "VantoroKit/Security/BrowserExtensions.h"
#include "VantoroKit/Security/ConfigProfiles.h"
#include "VantoroKit/Security/MacSettings.h"
#include "VantoroKit/Security/Permissions.h"
#include "VantoroKit/Startup/StartupJob.h"

// What the Security work calls outside itself; tests hand in their own places.
struct SecurityServices {
  std::function<bool()> adminApproved;  // the thread that starts a scan or a removal
  // The five checks of a scan (worker).
  std::function<std::vector<MacSetting>()> settings;
  std::function<std::optional<std::vector<Permission>>()> permissions;
  std::function<std::vector<BrowserExtension>()> extensions;
  std::function<bool()> managed;
  std::function<std::vector<AppBundle>()> apps;    // installed apps, Apple's left out (worker)
  std::function<bool(const std::string&)> exists;  // a file is at the path, links followed (worker)
  // Moves the user's own files to the Trash; the paths that did not move (worker).
  std::function<std::vector<std::string>(const std::vector<std::string>&)> trash;
  // The helper's move to the Trash; the root paths that moved, nothing without an answer (worker).
  std::function<std::optional<std::set<std::string>>(const std::vector<std::string>&)> adminTrash;
  std::function<std::string(const std::string&)> rootPath;
  // The helper's profile listing of every account and the machine; nothing
  // when it cannot be started or does not answer (worker).
  std::function<std::optional<std::string>()> adminProfiles;
  // The profiles tool's listing with the user's own rights (worker).
  std::function<std::string()> userProfiles;
  // Linux's forced settings as profile rows, named with the scan's browser
  // extensions; nothing where the profiles tool lists profiles (worker).
  std::function<std::optional<ConfigProfiles::Forced>(const std::vector<BrowserExtension>&)> forced;
  // Opens a System Settings pane (main), and whether anything here can (any thread).
  std::function<void(const std::string&)> openPane;
  std::function<bool(const std::string&)> canOpenPane;

  // The readers of this Mac, the installed apps, the disk, the Trash and the helper client.
  static SecurityServices standard();
  // The movers of a removal: `trash`, then `adminTrash`.
  Removal::Movers movers() const { return Removal::Movers::over(trash, adminApproved, adminTrash, rootPath); }
};

class SecurityJob {
 public:
  // What a scan found so far.
  struct Found {
    // The protection rows this system has, as a person reads them: rows of
    // facilities it lacks are left out, and a pane is kept only where a
    // settings program here can open it.
    std::vector<MacSetting> settings;
    std::optional<std::vector<Permission>> permissions;  // absent when no privacy database could be read
    std::vector<BrowserExtension> extensions;
    bool managed = false;
    std::vector<Adware::Finding> adware;
    std::vector<ConfigProfile> profiles;
    bool profilesNeedAdmin = false;  // listed without the helper: the machine's may be missing
    bool enrolled = false;           // the forced settings name a domain the computer joined
    // How many of the five checks are in, in their order (settings,
    // permissions, extensions, managed, adware); the profiles come after.
    int arrived = 0;
  };
  static constexpr int kChecks = 5;
  using Runs = Job<Found>;

  explicit SecurityJob(SecurityServices services) : services_(std::move(services)) {}

  const SecurityServices& services() const { return services_; }
  Runs& runs() { return runs_; }
  bool running() const { return runs_.running(); }

  // Starts a scan over the startup items of `startup` (none when null),
  // which loads first when nothing has loaded and is idle; false, and no load
  // started, while a scan runs.
  bool scan(const std::shared_ptr<StartupJob>& startup);

  // Removes an adware finding: switches its jobs off among the startup items
  // `startup` loaded last (a label without a job, a job already off, and a
  // system job while the helper is not `approved` are passed over), then
  // moves its files still present to the Trash, as the user and then
  // through the helper. Blocks (worker); the files left, none when all went.
  static std::vector<std::string> removeAdware(const SecurityServices& services, const Adware::Finding& finding,
                                               const StartupJob& startup, bool approved);

  // What needs the user's attention: the counting settings that are off
  // (not those of unknown state), the adware findings, and the forced
  // settings that no package of the system placed.
  static int findings(const std::vector<MacSetting>& settings, const std::vector<ConfigProfile>& profiles,
                      const std::vector<Adware::Finding>& adware);

  // The rows of `rows` this system has, in its words (see Found::settings).
  static std::vector<MacSetting> shown(std::vector<MacSetting> rows, const SecurityServices& services);

 private:
  SecurityServices services_;
  Runs runs_;  // last: its runs end before the rest goes
};
