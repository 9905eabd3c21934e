// Who holds sleep off: the inhibitors of the login manager (logind's
// ListInhibitors on the system bus).
//
// Stand-in for the power log's assertion entries. Differences: the login
// manager reports the locks held now, not those released earlier, and not
// since when a lock is held; `started` is when the holding process started,
// the most a lock can have been held. Each call opens its own connection:
// callable from any thread; it blocks while the login manager answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SleepInhibitors {

struct Inhibitor {
  std::string what;  // colon-separated: "sleep", "idle", "shutdown", "handle-lid-switch", ...
  std::string who;   // the holder's own name for itself
  std::string why;
  std::string mode;  // "block" or "delay"
  uint32_t uid = 0;
  uint32_t pid = 0;
  std::optional<double> started;  // the holder process's start, seconds since 1970; absent when it has gone
};

// Empty when there is no system bus, no login manager, or no lock held.
// `busAddress` empty means the system bus; `root` holds /proc.
std::vector<Inhibitor> list(const std::string& busAddress = "", const std::string& root = "/");

}  // namespace SleepInhibitors
