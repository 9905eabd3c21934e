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

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Places.h"
#include "Platform/Formats/DesktopEntry.h"

namespace StartupEntries {

// Units and desktop entries are a few hundred bytes.
inline constexpr size_t kMaxBytes = 1 << 20;

struct Entry {
  // The file name: "backup.service", "backup.timer", "tray.desktop"; an
  // instance of a template its own name ("rclone@gdrive.service").
  std::string name;
  // The file in the folder listed; for an instance without a file of its
  // own, the link that enables it ("default.target.wants/rclone@gdrive.service").
  std::string path;
  // What "ExecStart" (specifiers expanded) or "Exec" runs, seen through "env",
  // "sh -c" and "flatpak run" (DesktopEntry::command()); a timer's: its service's.
  std::optional<DesktopEntry::Command> command;
  bool disabled = false;
  std::optional<std::string> title;   // a unit's "Description", an entry's "Name"
  std::optional<std::string> starts;  // a timer's service ("backup.service"); set only for timers
  std::string workingFolder{};        // an entry's "Path", where a relative program is read
  // The command as a user manager that keeps %S and %L in $XDG_STATE_HOME
  // reads it (systemd after 252); set only where that differs.
  std::optional<DesktopEntry::Command> laterCommand{};
};

// The values of systemd's specifiers for one service manager (systemd.unit(5)).
struct Specifiers {
  std::string home;     // %h
  std::string user;     // %u
  std::string uid;      // %U
  std::string runtime;  // %t
  std::string config;   // %E
  std::string state;    // %S
  std::string cache;    // %C
  std::string logs;     // %L
  // The unit's own name ("rclone@gdrive.service") for %n, %N, %p, %P, %i,
  // %I, %j and %J; empty: those are not known.
  std::string unit{};
  // %S and %L as later versions of the user manager give them
  // ($XDG_STATE_HOME and its "log"); empty for the system manager, whose
  // folders never moved.
  std::string laterState{};
  std::string laterLogs{};

  // The user manager's, as the installed systemd (252) documents them in
  // systemd.unit(5): the home of `r`, the user's name (r.userName, else the
  // user database's), $XDG_RUNTIME_DIR or /run/user/<uid>; %E and %S the
  // configuration folder, %C the cache folder, %L the configuration
  // folder's "log"; laterState and laterLogs from r.stateHome.
  static Specifiers forUser(const Places::Roots& r, uid_t uid);
  // The same with %S and %L as later versions give them; std::nullopt
  // where they do not differ.
  std::optional<Specifiers> later() const;
  // The system manager's: root, 0, /root, /run, /etc, /var/lib, /var/cache and /var/log.
  static Specifiers forSystem();
};

// `word` with the specifiers %h, %u, %U, %t, %E, %S, %C, %L and %%
// expanded, and with a unit name %n, %N, %p, %P, %i, %I, %j and %J;
// std::nullopt when it holds another one (its value is not known here).
std::optional<std::string> expandSpecifiers(std::string_view word, const Specifiers& s);

// ---- systemd units

// Where the state of a folder's units is read.
struct UnitPlaces {
  std::vector<std::string> config;  // folders whose "*.wants", "*.requires" and "*.upholds" links enable a unit
  std::vector<std::string> above;   // folders that outrank the listed one: a unit masked in one is off
  std::vector<std::string> search;  // where a timer's service is looked for after the listed folder
  std::string root = "/";           // holds lib/systemd and usr/lib/systemd
  Specifiers specifiers;            // what the folder's manager expands in ExecStart
  // Which files of the listed folder count as units; none: a regular file,
  // or a link to one that no package ships (see units()).
  std::function<bool(const std::string& path)> admits;
};

// Whether `name` is the file name of a unit that may be listed and switched:
// "*.service" or "*.timer", an instance of a template ("name@inst.service")
// but no template itself ("name@.service"), no folder.
bool unitName(std::string_view name);

// The template of an instance: "rclone@.service" for "rclone@gdrive.service";
// empty for any other name.
std::string templateOf(std::string_view name);

// An instance's name as systemd's %I gives it ("-" read as "/", "\xNN" as
// its byte): "gdrive" for "rclone@gdrive.service"; empty for any other name.
std::string instanceOf(std::string_view name);
// An instance's name as the unit's name writes it, systemd's %i:
// "work\x2doffice" for "tunnel@work\x2doffice.service"; empty for any other name.
std::string writtenInstanceOf(std::string_view name);
// An instance's name as the user typed it before it was escaped into the
// unit's name: "\xNN" read as its byte, "-" kept ("work-office" for
// "tunnel@work\x2doffice.service", "work-vpn" for "tunnel@work-vpn.service");
// empty for any other name.
std::string typedInstanceOf(std::string_view name);

// Whether `name` is a system daemon that may be switched: unitName(), and
// `root`/etc/systemd/system/`name` a regular file, or a link to one outside
// `root`/lib/systemd and `root`/usr/lib/systemd; the same rule by which
// units() lists that folder. An instance without a file of its own counts
// by its template's file, so that one switched off can be switched on
// again. `root` is "/" but in tests.
bool systemUnit(const std::string& root, const std::string& name);

// The "*.service" and "*.timer" files of `folder` (hidden ones included,
// templates "name@.service" left out), in listing order, then the instances
// of the folder's templates that links in the install folders of `config`
// enable ("default.target.wants/rclone@gdrive.service"), each once, read
// from its template with the instance's specifiers; an instance with a
// file of its own in `folder` is that file's entry. An entry that is a
// link counts only when it leads to a regular file outside
// `root`/lib/systemd and `root`/usr/lib/systemd ("/dev/null" masks a unit:
// no entry either). `disabled`: no link of that name in an install folder of
// `config`, which is how systemd enables one, or the unit masked in a folder
// of `above`. A timer's command is that of the service it starts (its
// "Unit=", else the service of its own name), found in `folder` or
// `search`; a service that a timer listed here starts and that nothing
// enables by itself is left out: the timer stands for it.
std::vector<Entry> units(const std::string& folder, const UnitPlaces& places);

// Whether `folder`/`name` masks the unit `name`: a link to /dev/null or an empty file.
bool masked(const std::string& folder, const std::string& name);

// The first command line of a unit's text: the words of the last list of
// "ExecStart" lines in "[Service]" (an empty "ExecStart=" starts the list
// afresh), split by systemd's quoting, the prefixes "-", "@", ":", "+", "!"
// and "|" dropped (with "@", the argv[0] word after the program too), up to
// a lone ";". Lines ending in a backslash go on in the next. std::nullopt
// without one.
std::optional<std::vector<std::string>> unitCommandLine(std::string_view text);

// What the unit's first command line runs, with `s` expanded (a word with a
// specifier not known here counts as no command).
std::optional<DesktopEntry::Command> unitCommand(std::string_view text, const Specifiers& s);

// What the list reads of a unit's text: its command line (as
// unitCommandLine()), its "Description" (the last one set; an empty one
// clears it) and a timer's "Unit" in "[Timer]".
struct UnitFile {
  std::optional<std::vector<std::string>> commandLine;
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

// The "*.desktop" files of `folder` with a "[Desktop Entry]" group (read
// by DesktopEntry), in listing order. `disabled`: "Hidden=true" or
// "X-GNOME-Autostart-enabled=false".
std::vector<Entry> autostart(const std::string& folder);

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
