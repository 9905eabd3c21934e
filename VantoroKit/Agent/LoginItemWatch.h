// What is set up to start with the machine, listed by file, and what is new
// since the last listing. No file-system events: the agent lists the folders
// on each run and compares with the list it stored.
//
// Stateless; callable from any thread. Nothing here fails: a folder that is
// missing or unreadable contributes nothing.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"

namespace LoginItemWatch {

// A watched folder and the extension (exact, case-sensitive) of its items.
struct Place {
  std::string folder;
  std::string extension;  // without the dot
};

// The user's Library/LaunchAgents, /Library/LaunchAgents and
// /Library/LaunchDaemons ("plist"); then the Linux places of the same kinds:
// the user's systemd units and autostart entries, every user's and the
// system's ("service" and "timer" for units, "desktop" for autostart
// entries).
std::vector<Place> places(const Places::Roots& r = Places::current());

// The full paths of the direct entries of `places` with their place's
// extension, hidden ones included; neither the entry's type nor its content
// matters, and subfolders are not entered. Autostart entries are the
// exception: only those that start something (StartupEntries::autostart,
// not switched off) count. Of units, templates ("name@.service") are no
// items; each instance of a template of the folder that a link in one of
// its install folders enables is, by that link's path
// ("default.target.wants/name@inst.service"), as Startup lists it.
std::set<std::string> current(const std::vector<Place>& places = LoginItemWatch::places());

// The paths of `now` missing from `before`; empty without `before` (the
// first run reports nothing). Paths that went away are not reported.
std::set<std::string> added(const std::optional<std::set<std::string>>& before, const std::set<std::string>& now);

// The new jobs among `added`, as a notice counts them: a service is one job
// with the timer of `now` in its folder that starts it (the timer's
// "Unit=", else the timer's own name stem), so a new service with its timer
// is one item, named by the timer.
std::set<std::string> jobs(const std::set<std::string>& added, const std::set<std::string>& now);

// The item's name in a notice: the last component without its extension.
std::string name(const std::string& path);

}  // namespace LoginItemWatch
