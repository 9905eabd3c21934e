// Configuration profiles from the profiles tool's listing, and whether the Mac
// is enrolled in device management.
//
// Stateless; managed() blocks while the tool runs (up to 60 seconds), so
// callers keep it off the main thread. Any thread. Linux has no profiles
// tool: the listing is empty and the machine counts as not enrolled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ConfigProfile {
  std::string level;  // "This Mac", or the user the profile is installed for
  std::string identifier;
  // level|identifier
  std::string id() const { return level + "|" + identifier; }
  bool operator==(const ConfigProfile&) const = default;
};

namespace ConfigProfiles {

// The profiles tool. The listing with the user's own rights is
// Shell::run(kTool, {"list"}, false, 60).
inline constexpr const char* kTool = "/usr/bin/profiles";

// One record per line holding "profileIdentifier: ", in the order of the
// lines; the tool's other lines (its closing count) add nothing.
std::vector<ConfigProfile> parse(std::string_view listing);

// Whether "profiles status -type enrollment" says the Mac is enrolled; false
// when the tool is missing, times out or prints anything else.
bool managed(const std::string& tool = kTool);

// The reading of that status output (pure): a line that begins
// "MDM enrollment:" and contains "Yes".
bool enrolled(std::string_view status);

}  // namespace ConfigProfiles
