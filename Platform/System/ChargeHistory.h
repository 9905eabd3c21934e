// The battery's charge over time, as the power daemon (UPower) records it in
// /var/lib/upower/history-charge-*.dat.
//
// Stand-in for the charge levels that the power-management log writes on its
// sleep and wake lines: the journal's sleep entries carry none. The daemon
// adds a sample when the level or the charging state changes, so the level
// at a moment is that of the last sample before it. Read below `root`; a
// machine without the daemon or without a battery has no samples.
// Stateless; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ChargeHistory {

struct Sample {
  double date = 0;  // seconds since 1970
  double percent = 0;
  std::string state;  // "charging", "discharging", "fully-charged", "pending-charge", "empty", "unknown", ...
  bool operator==(const Sample&) const = default;
};

// The samples of the history file with the latest sample, oldest first.
std::vector<Sample> read(const std::string& root = "/");

// "time<TAB>percent<TAB>state" lines; malformed lines are skipped.
std::vector<Sample> parse(std::string_view text);

}  // namespace ChargeHistory
