// The Debian packages that apt's lists offer newer versions of, counted
// read-only. The package manager owns these packages: nothing here installs,
// removes or refreshes anything, and nothing runs as root.
//
// Stand-in for the count of pending system updates: "apt list --upgradable",
// which reads apt's package lists and the dpkg status as they stand (no
// download, no lock), through the "apt" found on PATH. Stateless; callable
// from any thread; blocks while apt reads (keep it off the main thread).
#pragma once

#include <optional>
#include <string_view>

namespace DebianPackages {

// How many installed packages can be upgraded; std::nullopt without apt or
// when it fails.
std::optional<int> upgradable();

// The rows of "apt list --upgradable" output: lines holding "[upgradable
// from: " (apt's "Listing..." line and warnings are not rows).
int countUpgradable(std::string_view text);

}  // namespace DebianPackages
