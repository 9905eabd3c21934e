// Installed applications by identifier (Places::desktopApplication), and the
// whole list of what Linux has installed beside the ".app" bundles.
//
// Stand-in for the workspace's lookup of an application by bundle
// identifier: a desktop entry named "<identifier>.desktop" in the
// "applications" folder of $XDG_DATA_HOME or one of $XDG_DATA_DIRS (the
// freedesktop convention names entries by the same reverse-domain
// identifiers). Callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"

namespace Applications {

// The entry's "Name" of the first entry found; absent when none is installed.
std::optional<std::string> displayName(const std::string& identifier);

struct Installed {
  enum class Kind { desktopEntry, flatpak, appImage };
  std::string identifier;  // entry name sans ".desktop", the Flatpak id, an AppImage's entry name
  std::string name;
  std::string path;  // the entry, the Flatpak app's folder, or the AppImage file
  Kind kind = Kind::desktopEntry;
};

// Every installed application of Linux, for the tools that ask which apps
// are installed (Leftovers, Old Installers, the agent): the AppImages
// (AppImages::list), the Flatpak apps (the tool's list when it answers, then
// the folders of Places::flatpakApps), then the desktop entries
// (Places::desktopApplications, whether their program is there or not). An
// identifier is listed once, by the first of these that has it. Runs
// "flatpak list", so keep it off the main thread.
std::vector<Installed> installed(const Places::Roots& r = Places::current());

// Where Flatpak keeps an app of an installation: root/var/lib/flatpak/app/<id>
// for "system", dataHome/flatpak/app/<id> for "user", empty for another.
std::string flatpakFolder(const std::string& identifier, const std::string& installation,
                          const Places::Roots& r = Places::current());

}  // namespace Applications
