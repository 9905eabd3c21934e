// Installed applications by identifier (Places::desktopApplication).
//
// Stand-in for the workspace's lookup of an application by bundle
// identifier: a desktop entry named "<identifier>.desktop" in the
// "applications" folder of $XDG_DATA_HOME or one of $XDG_DATA_DIRS (the
// freedesktop convention names entries by the same reverse-domain
// identifiers). Callable from any thread.
#pragma once

#include <optional>
#include <string>

namespace Applications {

// The entry's "Name" of the first entry found; absent when none is installed.
std::optional<std::string> displayName(const std::string& identifier);

}  // namespace Applications
