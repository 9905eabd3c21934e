#include "VantoroKit/Updates/Updates.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace Updates {

bool counts(size_t apps, const UpdateChecker::Result& result) {
  // Apps were there to ask and none answered (offline): no stamp, so the agent tries again soon.
  const size_t checkable = apps - std::min(apps, result.cantCheck.size());
  return checkable == 0 || result.failed.size() < checkable;
}

Checked check(const UpdatesServices& services) {
  Checked out;
  size_t apps = 0;
  try {
    std::vector<AppBundle> list = services.apps();
    apps = list.size();
    out.result = services.check(list);
  } catch (const std::exception&) {
    out.result = {};  // out of memory or no thread to spare: an empty answer
    apps = 0;
  }
  if (counts(apps, out.result)) {
    out.stamped = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (services.settings) services.settings->set(kLastCheckKey, *out.stamped);
  }
  return out;
}

std::optional<SettingsDate> lastCheck(const Settings& domain) { return domain.getDate(kLastCheckKey); }

}  // namespace Updates
