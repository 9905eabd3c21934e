// What starts by itself on Linux beside launchd's property lists: systemd
// service and timer units (the launch agents and daemons) and XDG autostart
// entries (programs the desktop opens at login), read into one plain record
// each.
//
// Only the files an administrator or the user put in the configuration
// folders are listed: units that packages ship in /lib/systemd and
// /usr/lib/systemd are the system's own and are never entries, also when a
// link in a configuration folder points at one.
//
// Files are read without blocking (a FIFO in a unit's place never stalls),
// at most kMaxBytes of each. Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace StartupEntries {

// Units and desktop entries are a few hundred bytes.
inline constexpr size_t kMaxBytes = 1 << 20;

struct Entry {
  std::string name;                    // the file name: "backup.service", "backup.timer", "tray.desktop"
  std::string path;                    // the file in the folder listed
  std::optional<std::string> program;  // the first word of "ExecStart" / "Exec"; a timer's: its service's
  bool disabled = false;
  std::optional<std::string> title;   // a unit's "Description", an entry's "Name"
  std::optional<std::string> starts;  // a timer's service ("backup.service"); set only for timers
};

// ---- systemd units

// Where the state of a folder's units is read.
struct UnitPlaces {
  std::vector<std::string> config;  // folders whose "*.wants", "*.requires" and "*.upholds" links enable a unit
  std::vector<std::string> above;   // folders that outrank the listed one: a unit masked in one is off
  std::vector<std::string> search;  // where a timer's service is looked for after the listed folder
  std::string root = "/";           // holds lib/systemd and usr/lib/systemd
  // Which files of the listed folder count as units; none: a regular file,
  // or a link to one that no package ships (see units()).
  std::function<bool(const std::string& path)> admits;
};

// Whether `name` is the file name of a unit that may be listed and switched:
// "*.service" or "*.timer", no template ("name@.service"), no folder.
bool unitName(std::string_view name);

// Whether `name` is a system daemon that may be switched: unitName(), and
// `root`/etc/systemd/system/`name` a regular file, or a link to one outside
// `root`/lib/systemd and `root`/usr/lib/systemd; the same rule by which
// units() lists that folder. `root` is "/" but in tests.
bool systemUnit(const std::string& root, const std::string& name);

// The "*.service" and "*.timer" files of `folder` (hidden ones included,
// templates "name@.service" left out), in listing order. An entry that is a
// link counts only when it leads to a regular file outside
// `root`/lib/systemd and `root`/usr/lib/systemd ("/dev/null" masks a unit:
// no entry either). `disabled`: no link of that name in an install folder of
// `config`, which is how systemd enables one, or the unit masked in a folder
// of `above`. A timer's program is that of the service it starts (its
// "Unit=", else the service of its own name), found in `folder` or
// `search`; a service that a timer listed here starts and that nothing
// enables by itself is left out: the timer stands for it.
std::vector<Entry> units(const std::string& folder, const UnitPlaces& places);

// Whether `folder`/`name` masks the unit `name`: a link to /dev/null or an empty file.
bool masked(const std::string& folder, const std::string& name);

// The program of a unit's text: the first word of the last list of
// "ExecStart" lines in "[Service]" (an empty "ExecStart=" starts the list
// afresh), without the prefixes "-", "@", ":", "+" and "!". Lines ending in
// a backslash go on in the next. std::nullopt without one.
std::optional<std::string> unitProgram(std::string_view text);

// What the list reads of a unit's text: its program (as unitProgram()), its
// "Description" (the last one set; an empty one clears it) and a timer's
// "Unit" in "[Timer]".
struct UnitFile {
  std::optional<std::string> program;
  std::optional<std::string> description;
  std::optional<std::string> timerUnit;
};
UnitFile unitFile(std::string_view text);

// The arguments of "systemctl" that list the running services, one unit
// name first on each line of the output; "--user" for the user's manager.
std::vector<std::string> runningArguments(bool user);

// The unit names of that output (a leading status mark is skipped).
std::set<std::string> runningUnits(std::string_view output);

// ---- autostart entries

// The "*.desktop" files of `folder` with a "[Desktop Entry]" group, in
// listing order. `disabled`: "Hidden=true" or "X-GNOME-Autostart-enabled=false".
std::vector<Entry> autostart(const std::string& folder);

// The same for one entry's text.
struct DesktopEntry {
  std::optional<std::string> program;
  bool disabled = false;
  std::optional<std::string> name;     // "Name" (not a translated "Name[xx]")
  std::optional<std::string> icon;     // "Icon": a theme icon's name or a file
  std::optional<std::string> version;  // "X-AppImage-Version": the version an AppImage's own entry states
};
std::optional<DesktopEntry> desktopEntry(std::string_view text);

// The service as which systemd's autostart generator runs the entry
// `name` ("tray.desktop" gives "app-tray@autostart.service").
std::string autostartUnit(std::string_view name);

// Switches the entry at `source` off (on: false) for the user: writes its
// copy `folder`/<its name> with "Hidden=true" and without
// "X-GNOME-Autostart-enabled"; switching on writes the copy without either.
// A copy in the user's folder outranks an entry of the same name elsewhere.
// Atomic; the folder is made when missing. False when the source cannot be
// read or the copy cannot be written.
bool writeAutostartCopy(const std::string& source, const std::string& folder, bool on);

}  // namespace StartupEntries
