// Installed applications by identifier (desktopApplication()), the desktop
// entries of the "applications" and autostart folders, and the whole list of
// what Linux has installed beside the ".app" bundles.
//
// Stand-in for the workspace's lookup of an application by bundle
// identifier: a desktop entry named "<identifier>.desktop" in the
// "applications" folder of $XDG_DATA_HOME or one of $XDG_DATA_DIRS (the
// freedesktop convention names entries by the same reverse-domain
// identifiers). Callable from any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"

namespace Applications {

struct DesktopApplication {
  std::string identifier;      // the entry's file name without ".desktop"
  std::string name;            // its "Name", as written
  std::string shownName;       // its "Name" in the user's language (DesktopEntry::messagesLocale()), else `name`
  std::string path;            // the entry file
  std::string exec;            // its "Exec", escapes read
  std::string startupWMClass;  // its "StartupWMClass"; may be empty
  std::string tryExec;         // its "TryExec"; may be empty
  std::string workingFolder;   // its "Path", where a relative program is read; may be empty
};

// The "applications" folders of dataHome and dataDirs, in that order.
std::vector<std::string> applicationFolders(const Places::Roots& r = Places::current());

// Desktop entries of applicationFolders() with a "Name" in their "[Desktop
// Entry]" group (read by DesktopEntry, without blocking); an identifier found
// twice is the first folder's, and an entry marked "Hidden=true" hides that
// identifier (the freedesktop rule for a removed entry). Sorted by identifier.
std::vector<DesktopApplication> desktopApplications(const Places::Roots& r = Places::current());

// The entry of one identifier, as desktopApplications() would list it.
std::optional<DesktopApplication> desktopApplication(const std::string& identifier,
                                                     const Places::Roots& r = Places::current());

// The user's autostart entries (userAutostart()) with a "Name", hidden ones
// included, sorted by identifier.
std::vector<DesktopApplication> autostartEntries(const Places::Roots& r = Places::current());

// The programs that the desktop applications run (their "Exec" read by
// DesktopEntry::execCommand(), a bare name found in programFolders()), as
// canonical paths of existing files: a file among them is an installed app,
// never an installer.
std::set<std::string> desktopPrograms(const Places::Roots& r = Places::current());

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
// (Applications::desktopApplications, whether their program is there or not). An
// identifier is listed once, by the first of these that has it. Runs
// "flatpak list", so keep it off the main thread.
std::vector<Installed> installed(const Places::Roots& r = Places::current());

// Where Flatpak keeps an app of an installation: root/var/lib/flatpak/app/<id>
// for "system", dataHome/flatpak/app/<id> for "user", empty for another.
std::string flatpakFolder(const std::string& identifier, const std::string& installation,
                          const Places::Roots& r = Places::current());

}  // namespace Applications
