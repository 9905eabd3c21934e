// App Updates' check as one call over plain values: the installed apps, the
// answers of their sources, and the date of the last check that counts,
// which the app's page and the agent's weekly check share in the settings.
//
// Stateless; callable from any thread. check() blocks its caller until every
// source has answered (a minute at most per request), so callers keep it
// off the main thread, or start it as an UpdatesJob: the page's model and
// the smart scan share one, and its listeners hear of every check.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Core/Job.h"
#include "VantoroKit/Updates/UpdateChecker.h"
#include "VantoroKit/Updates/UpdateInstaller.h"

// What a check and the installs call outside themselves; tests hand in the
// real engines with their own places.
struct UpdatesServices {
  std::function<std::vector<AppBundle>()> apps;                                      // worker thread
  std::function<UpdateChecker::Result(const std::vector<AppBundle>&)> check;         // worker thread
  std::function<std::optional<UpdateInstaller::Failure>(const AppUpdate&)> install;  // worker thread
  std::function<std::optional<std::string>()> brew;                                  // main thread
  std::function<UpdateChecker::BrewRun(const std::string& brew, const std::vector<std::string>& args,
                                       double timeout)>
      runBrew;  // worker thread
  // Has Flatpak update its app (worker thread): nothing when it did, else the one line it said.
  std::function<std::optional<std::string>(const AppUpdate&)> updateFlatpak;
  std::function<void(const std::string& url)> open;  // main thread
  Settings* settings = nullptr;                      // any thread; no stamp is kept without it

  // The installed apps without Apple's, the real checker, installer,
  // Homebrew, workspace and settings domain.
  static UpdatesServices standard();
};

namespace Updates {

// "updatesLastCheck": the date of the last check that counts.
inline constexpr const char* kLastCheckKey = "updatesLastCheck";

struct Checked {
  UpdateChecker::Result result;
  // The date this check was stamped with; absent when it does not count
  // (apps were there to ask and none answered: offline).
  std::optional<SettingsDate> stamped;
};

// Lists the apps and asks their sources; when the check counts, stamps the
// time it ended (whole seconds, which a property-list date holds exactly) as
// the last check in the services' settings. Never throws: a failure to list
// or to ask gives an empty result, which counts as a check of no apps.
Checked check(const UpdatesServices& services);

// Whether a check of `apps` apps with this result counts: true when no app
// could be asked, or when fewer than all the askable ones failed.
bool counts(size_t apps, const UpdateChecker::Result& result);

// The last check's date; absent when none is stored or the value is no date.
std::optional<SettingsDate> lastCheck(const Settings& domain);

}  // namespace Updates

// Checks one at a time, on a thread of their own.
class UpdatesJob {
 public:
  using Runs = Job<Updates::Checked>;

  explicit UpdatesJob(UpdatesServices services) : services_(std::move(services)) {}

  const UpdatesServices& services() const { return services_; }
  Runs& runs() { return runs_; }
  bool running() const { return runs_.running(); }

  // Starts Updates::check; false while one runs.
  bool check() {
    return runs_.start([s = services_](const Runs::Run&) { return Updates::check(s); });
  }

 private:
  UpdatesServices services_;
  Runs runs_;  // last: its runs end before the rest goes
};
