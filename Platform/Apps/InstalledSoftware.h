// One answer to "is it installed?", read once per scan and handed to every
// question of that scan, so that an app is installed or removed, never both.
//
// Stands in, beside the ".app" bundles of the Applications folders, for what
// Linux has installed: Debian packages (dpkg's status), Flatpak apps (the
// tool's list and the installations' folders), the AppImages the user runs
// (AppImages::list), the desktop entries of the applications folders and the
// user's autostart folder, each judged by whether its program is there, and
// the programs on the user's own PATH (Session::programFolders: the login
// session's PATH and the user's bin folders, not only this process's PATH).
//
// Reading runs "flatpak list" and reads every desktop entry: keep it off the
// main thread. A read snapshot is a plain value; its questions are const and
// callable from any thread (they may look at the disk: a program on the PATH).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Apps/AppImages.h"
#include "Platform/Apps/Applications.h"
#include "Platform/Files/Places.h"
#include "Platform/Formats/DesktopEntry.h"
#include "Platform/System/Session.h"

namespace InstalledSoftware {

// What installed software a name belongs to.
struct Owner {
  enum class Kind { package, flatpak, appImage, entry, program };
  Kind kind = Kind::entry;
  std::string id;  // the package, the Flatpak id, the AppImage's path, the entry's identifier, the program's real path
  auto operator<=>(const Owner&) const = default;
};

enum class Presence {
  present,
  missing,
  unknown,  // nothing tells: counts as there
};

// Whether a program file is at `absolute` (Places::reach()ed): a regular
// file is present; only "no such file" makes it missing; a permission or
// I/O error, or a path on a drive that is not plugged in, is unknown.
Presence fileAt(const std::string& absolute, const Places::Roots& r = Places::current());

// Where programs are found: the user's program folders and the installed Flatpak apps.
class Programs {
 public:
  // Session::programFolders() of `r`, and the Flatpak apps of Places::flatpakApps().
  static Programs read(const Places::Roots& r = Places::current());

  const Places::Roots& roots() const { return roots_; }
  const std::vector<std::string>& folders() const { return folders_; }

  // Session::findProgram() in folders().
  std::optional<std::string> find(const std::string& name) const;
  // Whether the program of `command` is there: an absolute path is a file
  // (fileAt()), a bare name is found in folders(), a relative path is a
  // file of `workingFolder` (unknown without one), a Flatpak app is
  // installed. Only "no such file" makes a file missing: a permission or
  // I/O error, or a path under /media, /run/media or /mnt where no drive is
  // mounted to hold it (r.mountinfo), is unknown; a bare name is missing
  // only where every folder said so (Session::lookUp()).
  Presence presence(const DesktopEntry::Command& command, const std::string& workingFolder = {}) const;
  // Where it is, as the system sees it (a Flatpak app: its folder, else the
  // "flatpak" program); std::nullopt when it is not there or cannot be placed.
  std::optional<std::string> locate(const DesktopEntry::Command& command, const std::string& workingFolder = {}) const;
  bool hasFlatpak(const std::string& identifier) const { return flatpaks_.contains(identifier); }
  // Adds a Flatpak app that the tool lists (its folder may be unknown: empty).
  void addFlatpak(const std::string& identifier, const std::string& folder);

 private:
  Places::Roots roots_;
  std::vector<std::string> folders_;
  std::map<std::string, std::string> flatpaks_;  // identifier -> folder
};

// A desktop entry, judged.
struct Entry {
  Applications::DesktopApplication app;
  std::optional<DesktopEntry::Command> command;  // of its "Exec"
  Presence presence = Presence::unknown;         // the command's program; "TryExec" only beside a missing one
  bool autostart = false;                        // one of the user's autostart entries
  Owner owner;                                   // the AppImage or Flatpak app it runs, else the entry itself
  bool installed() const { return presence != Presence::missing; }
};

struct FlatpakApp {
  std::string identifier;
  std::string name;    // the tool's name, else the identifier
  std::string folder;  // empty when only the tool knows it
};

class Snapshot {
 public:
  static Snapshot read(const Places::Roots& r = Places::current());
  // A snapshot of the given parts, for tests and for callers that read them otherwise.
  static Snapshot of(Programs programs, std::set<std::string> packages, std::vector<FlatpakApp> flatpaks,
                     std::vector<AppImages::AppImage> appImages,
                     std::vector<Applications::DesktopApplication> applications,
                     std::vector<Applications::DesktopApplication> autostart);

  const Programs& programs() const { return programs_; }
  const Places::Roots& roots() const { return programs_.roots(); }
  const std::set<std::string>& packages() const { return packages_; }  // dpkg's installed packages
  const std::vector<FlatpakApp>& flatpaks() const { return flatpaks_; }
  const std::vector<AppImages::AppImage>& appImages() const { return appImages_; }
  // The applications' entries by identifier, then the autostart entries by identifier.
  const std::vector<Entry>& entries() const { return entries_; }
  // The application entry of an identifier (not an autostart entry).
  const Entry* application(std::string_view identifier) const;

  // Identifiers of installed apps, case kept: Flatpak apps, AppImages, and
  // the entries whose program is there.
  std::set<std::string> identifiers() const;

  // Whether installed software other than `except` carries `lowerName`
  // (lower-cased): a package of that name; a Flatpak app's id or name; an
  // AppImage's identifier, name or AppImages::appName(); an installed entry's
  // identifier, "Name", "StartupWMClass" or program name; a program of that
  // name in the user's program folders (its owner: Kind::program with the
  // program's real path).
  bool carries(std::string_view lowerName, const std::set<Owner>& except = {}) const;

 private:
  Programs programs_;
  std::set<std::string> packages_;
  std::vector<FlatpakApp> flatpaks_;
  std::vector<AppImages::AppImage> appImages_;
  std::vector<Entry> entries_;
  std::multimap<std::string, Owner, std::less<>> names_;  // lower-cased name -> who carries it
};

// The owner an AppImage at `path` and a program found at `path` are known by.
Owner appImageOwner(const std::string& path);
Owner programOwner(const std::string& path, const Places::Roots& r);

}  // namespace InstalledSoftware
