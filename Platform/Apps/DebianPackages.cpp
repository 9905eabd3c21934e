/*
 * Runs apt's upgrade listing and counts the package rows in its output. Counting is separate from
 * running, so it works on any text.
 */
#include "Platform/Apps/DebianPackages.h"

#include <chrono>

#include "Platform/Services/Subprocess.h"

namespace DebianPackages {

std::optional<int> upgradable() {
  auto apt = Subprocess::find("apt");
  if (!apt) return std::nullopt;
  // The marker below is apt's English text: the listing must not follow the user's language.
  Subprocess::Result r = Subprocess::run(*apt, {"list", "--upgradable"}, std::chrono::seconds(60),
                                         std::chrono::milliseconds(2000), {{"LC_ALL", "C.UTF-8"}});
  // A run cut short may have printed some rows, so its output is not counted: "unknown" is better
  // than too low a number.
  if (!r.started || r.timedOut || r.signal != 0 || r.exitCode != 0) return std::nullopt;
  return countUpgradable(r.output);
}

int countUpgradable(std::string_view text) {
  int n = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Counts a last line without a newline too: `nl` is then npos and substr() takes the rest.
    if (text.substr(0, nl).find("[upgradable from: ") != std::string_view::npos) ++n;
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return n;
}

}  // namespace DebianPackages
