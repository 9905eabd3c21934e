#include "VantoroKit/Security/SecurityJob.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

#include "Platform/Text/Words.h"

namespace {

// The facility behind a protection row, where the row stands for one that not every system has.
std::optional<Words::Facility> facilityOf(const std::string& id) {
  if (id == "gatekeeper") return Words::Facility::gatekeeper;
  if (id == "xprotect") return Words::Facility::xprotect;
  return std::nullopt;
}

// The answer of a load the scan waits for.
struct Loaded {
  std::mutex mutex;
  std::condition_variable_any ready;
  std::optional<BackgroundItems::Scan> scan;  // guarded by mutex
};

}  // namespace

std::vector<MacSetting> SecurityJob::shown(std::vector<MacSetting> rows, const SecurityServices& services) {
  std::erase_if(rows, [](const MacSetting& row) {
    auto facility = facilityOf(row.id);
    return facility && !Words::has(*facility);
  });
  for (MacSetting& row : rows) {
    row.name = Words::say(row.name);
    row.detail = Words::say(row.detail);
    if (row.pane && !(services.canOpenPane && services.canOpenPane(*row.pane))) row.pane.reset();
  }
  return rows;
}

bool SecurityJob::scan(const std::shared_ptr<StartupJob>& startup) {
  if (running()) return false;
  const bool approved = services_.adminApproved && services_.adminApproved();
  // The load starts here, so its listeners hear of it before this returns.
  std::shared_ptr<Loaded> loaded;
  if (startup && startup->empty()) {
    loaded = std::make_shared<Loaded>();
    startup->load([loaded](const BackgroundItems::Scan& scan) {
      std::lock_guard lock(loaded->mutex);
      loaded->scan = scan;
      loaded->ready.notify_all();
    });
  }
  return runs_.start([s = services_, startup, loaded, approved](const Runs::Run& run) {
    Found found;
    BackgroundItems::Scan items;
    if (loaded) {
      std::unique_lock lock(loaded->mutex);
      // Gone before the load ended: nothing is checked, and its answer reaches nobody.
      if (!loaded->ready.wait(lock, run.stop, [&] { return loaded->scan.has_value(); })) return found;
      items = *loaded->scan;
    } else if (startup) {
      items = startup->items().value_or(BackgroundItems::Scan{});
    }

    // Every check starts now; each is reported once those before it are.
    auto settings = std::async(std::launch::async, [&] { return shown(s.settings(), s); });
    auto permissions = std::async(std::launch::async, [&] { return s.permissions(); });
    auto extensions = std::async(std::launch::async, [&] { return s.extensions(); });
    auto managed = std::async(std::launch::async, [&] { return s.managed(); });
    auto adware = std::async(std::launch::async, [&] { return Adware::find(s.apps(), items.items, items.login); });
    auto arrive = [&](auto& future, auto& field) {
      field = future.get();
      ++found.arrived;
      run.report(found);
    };
    arrive(settings, found.settings);
    arrive(permissions, found.permissions);
    arrive(extensions, found.extensions);
    arrive(managed, found.managed);
    arrive(adware, found.adware);

    // After the checks. Linux keeps its forced settings where the user may
    // read them all: no admin needed.
    if (s.forced) {
      if (std::optional<ConfigProfiles::Forced> forced = s.forced(found.extensions)) {
        found.profiles = std::move(forced->profiles);
        found.enrolled = forced->enrolled;
        return found;
      }
    }
    // The helper's listing of every account and the machine, else the
    // user's own, which may miss the machine's.
    std::optional<std::string> listed;
    if (approved) listed = s.adminProfiles();
    found.profilesNeedAdmin = !listed;
    found.profiles = ConfigProfiles::parse(listed ? *listed : s.userProfiles());
    return found;
  });
}

std::vector<std::string> SecurityJob::removeAdware(const SecurityServices& services, const Adware::Finding& finding,
                                                   const StartupJob& startup, bool approved) {
  const std::optional<BackgroundItems::Scan> loaded = startup.items();
  for (const std::string& label : finding.labels) {
    if (!loaded) break;
    auto job = std::find_if(loaded->items.begin(), loaded->items.end(),
                            [&](const BackgroundItem& i) { return i.label == label; });
    if (job == loaded->items.end() || !job->enabled) continue;
    // A system job is switched by the helper only.
    if (job->scope == BackgroundItem::Scope::system && !approved) continue;
    startup.services().setEnabled(*job, false);
  }
  // Files already gone are neither moved nor failures.
  std::vector<Removal::Item> present;
  for (const std::string& f : finding.files)
    if (services.exists(f)) present.push_back({f});
  if (present.empty()) return {};
  return Removal::toTrash(services.movers(), present).left;
}

int SecurityJob::findings(const std::vector<MacSetting>& settings, const std::vector<ConfigProfile>& profiles,
                          const std::vector<Adware::Finding>& adware) {
  auto off =
      std::count_if(settings.begin(), settings.end(), [](const MacSetting& s) { return s.counts && s.on == false; });
  auto forced = std::count_if(profiles.begin(), profiles.end(), [](const ConfigProfile& p) { return p.finding; });
  return static_cast<int>(off + forced + adware.size());
}
