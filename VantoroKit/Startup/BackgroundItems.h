// What starts by itself: the launch jobs of three scopes with their state,
// and the current user's login items from the background-task dump; and
// switching a job on or off.
//
// launchd is read as it is written: the property lists of
// "Library/LaunchAgents" in the home folder, "/Library/LaunchAgents" and
// "/Library/LaunchDaemons" (under a root folder), and launchctl's reports.
// Beside each scope's folder the Linux places of the same kind are read into
// the same records (Platform/StartupEntries): systemd units of
// ~/.config/systemd/user, /etc/systemd/user and /etc/systemd/system, and
// autostart entries of ~/.config/autostart and /etc/xdg/autostart. A unit's
// or entry's label is its file name and its listed name its "Description"
// (a unit) or "Name" (an entry), so rows read as the desktop names them; it
// runs when systemctl lists it (an entry: as the unit systemd's autostart
// generator makes of it; a timer: while the service it starts runs).
//
// Stateless. Every function blocks while the tools it runs answer (at most
// World::timeout seconds each): call them off the main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Places.h"
#include "Platform/Formats/PlistFile.h"
#include "VantoroKit/Startup/BTM.h"
#include "VantoroKit/Startup/Signature.h"

// One launch job (a launchd property list, a systemd unit or an autostart entry).
struct BackgroundItem {
  enum class Scope { user, allUsers, system };

  std::string label;
  std::string plist;                   // the file the job was read from
  std::optional<std::string> program;  // "Program", else the first of "ProgramArguments"
  // Only for a unit or an entry: nothing could tell whether `program` is
  // there (it lies on a drive not plugged in, or below an unreadable folder);
  // it is then as written, and never taken for missing.
  bool programUnknown = false;
  Scope scope = Scope::user;
  bool enabled = true;                                         // not switched off in the scope's domain
  std::optional<std::string> listedName;                       // "Name" of the dump's legacy record of this file
  std::optional<Signature> signature;                          // of an absolute program
  std::optional<std::chrono::system_clock::time_point> added;  // the file's creation
  bool running = false;
  std::optional<std::string> starts{};  // a systemd timer's service ("backup.service"); only for timers

  const std::string& id() const { return plist; }
  bool operator==(const BackgroundItem&) const = default;
};

// "Your account", "All users", "System".
std::string_view rawValue(BackgroundItem::Scope scope);

// One of the current user's login items, or a helper an app registered.
struct LoginItem {
  enum class Kind { app, inside };

  std::string id;  // the record's "Identifier"
  std::string name;
  Kind kind = Kind::app;
  std::optional<std::string> url{};      // paths of the records' file URLs
  std::optional<std::string> appName{};  // the parent record's
  std::optional<std::string> appURL{};
  std::optional<std::string> bundleID{};
  bool enabled = false;
  bool running = false;  // an app with `bundleID` runs
  std::optional<Signature> signature{};

  bool operator==(const LoginItem&) const = default;
};

namespace BackgroundItems {

struct Scan {
  std::vector<BackgroundItem> items;  // sorted by title
  std::vector<LoginItem> login;       // sorted by name
  bool loginKnown = false;            // a dump was given
};

// Where a scan looks and what it runs.
struct World {
  std::string home;        // holds "Library/LaunchAgents"
  std::string root = "/";  // holds "Library/LaunchAgents", "Library/LaunchDaemons"
  std::string launchctl = "/bin/launchctl";
  std::string systemctl = "/bin/systemctl";
  uid_t uid = 0;         // the current user
  Places::Roots places;  // the Linux places, under the same root
  double timeout = 30;   // seconds each tool may run
  const CodeSigning* signing = &CodeSigning::system();
  std::function<std::set<std::string>()> runningApps;  // bundle identifiers of running apps

  // The home folder, "/", the tools' real places, getuid(), the running applications.
  static World current();
};

// The jobs of the three scopes, in title order (user before all users before
// system, then listing order, among equal titles), and the login items of
// `btm`; without a dump no login items and loginKnown false.
Scan scan(const std::optional<std::vector<BTMRecord>>& btm, const World& w = World::current());

// The login items of the current user's section of the dump, by name.
std::vector<LoginItem> loginItems(const std::vector<BTMRecord>& records, const World& w = World::current());

// Labels launchctl reports switched off in `domain` ("gui/501", "system").
std::set<std::string> disabled(const std::string& domain, const World& w = World::current());
// Labels with a process in the user's launchd list, and the user's running units.
std::set<std::string> runningLabels(const World& w = World::current());
// Labels with a process in launchd's system domain, and the system's running units.
std::set<std::string> runningSystemLabels(const World& w = World::current());

// Switches a job on (`on`) or off; true when the change was made. A system
// job goes through the helper (Admin::setDaemon). A user-domain job: launchctl
// "enable"/"disable" on gui/<uid>/<label>, and "bootout" after disabling (its
// outcome ignored); a unit of your account: "systemctl --user enable" or
// "disable --now"; a unit of all users, for this user only: "systemctl --user
// mask --now" (its install links belong to the administrator), and "unmask"
// then "enable" to switch it back on; an autostart entry: its copy in the
// user's autostart folder (Hidden=true to switch off). A timer is switched
// itself, not its service. Switching on starts nothing.
bool setEnabled(const BackgroundItem& item, bool on, const World& w = World::current());

// The title of a job: the app's name when its program lies in an "*.app"
// bundle, else its listed name, else its label. Also the order of the list.
std::string title(const BackgroundItem& item);

// ---- readers of launchctl's reports and of a job's property list (pure)

// "print-disabled": lines of a quoted label and a state; "disabled" or "true" switches off.
std::set<std::string> disabledLabels(std::string_view output);
// "list": tab-separated "PID Status Label" lines; a process id gives its label.
std::set<std::string> listedLabels(std::string_view output);
// "print system": the lines of its "services = {" block with a process id above 0.
std::set<std::string> systemServiceLabels(std::string_view output);

struct Job {
  std::string label;
  std::optional<std::string> program;
};
// A launchd property list's "Label" (a string) and program; std::nullopt without a label.
std::optional<Job> job(const PlistFile::Dictionary& plist);

}  // namespace BackgroundItems
