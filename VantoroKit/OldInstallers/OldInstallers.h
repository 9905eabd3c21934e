// The old-installer finder: disk images and installer packages at the top of
// given folders (the tool passes Downloads and the Desktop) whose application
// is already installed. A disk image or package of the macOS kinds belongs to
// an installed application when the letters of the application's name
// appear, in order and without a gap, among the letters of the installer's
// file name (case, digits, spaces and punctuation ignored on both sides).
//
// A Linux package file belongs to installed software by its package identity:
// a ".deb" by its control file's "Package" among dpkg's installed packages
// (the whole name), an ".rpm" by its header's name among rpm's installed
// names, a ".flatpakref" by its "Name" among the installed Flatpak ids. An
// AppImage is an installer of an installed app only when it is the same app
// by the app's name: its file name less version and architecture
// (AppImages::appName) against the names of the installed AppImages and
// Flatpak apps and of the installed desktop entries, letters and digits
// compared without case; never by a program's name alone. (An AppImage's own
// desktop entry sits in a squashfs image behind its runtime; reading it
// would take a squashfs reader, so the file name stands in.) ".run", ".iso"
// and ".img" files name no package and are never claimed here. A file that an
// installed desktop entry runs is that app, never an installer. A match is
// named by the app's name where a desktop entry gives one (a package's own
// entry), else by the package's name or id.
//
// Stateless and without Qt; every call reads the file system anew and reports
// no error (what cannot be listed narrows the result). Callable from any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Apps/InstalledSoftware.h"
#include "Platform/Files/Places.h"
#include "VantoroKit/Core/FileItem.h"

namespace OldInstallers {

// Installer extensions, lower case: "dmg", "pkg", "mpkg" and the Linux kinds
// of Places::linuxInstallerExtensions() ("deb", "rpm", "appimage", ...).
const std::set<std::string>& kinds();

// An installed name takes part in matching only with this many letters or more.
inline constexpr size_t kMinimumLetters = 6;

// ---- Installed applications

// "/Applications", then "Applications" in the home folder.
std::vector<std::string> defaultRoots();

// One name per "*.app" bundle of `roots` and their immediate subfolders
// (AppFolders), the bundle's file name less ".app", in the order found,
// duplicates kept. The order decides ties between equally long names.
std::vector<std::string> installedNames(const std::vector<std::string>& roots = defaultRoots());

// What the Linux installer kinds are matched against.
struct LinuxInstalled {
  std::set<std::string> debs;                   // dpkg's installed packages
  std::optional<std::set<std::string>> rpms;    // rpm's installed names, where rpm is present
  std::set<std::string> flatpaks;               // installed Flatpak ids
  std::set<std::string> programs;               // canonical paths of the programs installed entries run, and AppImages
  std::map<std::string, std::string> appNames;  // nameKey() of an installed app's name -> the name as shown
  std::map<std::string, std::string> entryNames;  // an installed entry's identifier or a Flatpak id -> its name
  Places::Roots roots;                            // where packages' file lists are read
};

// From one read of the installed software (and "rpm -qa" where rpm is on PATH).
LinuxInstalled linuxInstalled(const InstalledSoftware::Snapshot& installed);
LinuxInstalled linuxInstalled(const Places::Roots& linux = Places::current());

// The letters and digits of a name, lower-cased: how app names are compared
// ("Google Chrome" and "google-chrome" are both "googlechrome").
std::string nameKey(std::string_view name);

// The installed software that the Linux installer file at `path` (named
// `name`) belongs to, by the rules above: the app's name where an entry
// gives one, else the package's name or id. std::nullopt otherwise.
std::optional<std::string> linuxApp(const std::string& path, std::string_view name, const LinuxInstalled& installed);

// ---- Matching

// The characters of `text`, fully lower-cased, that are letters (general
// category L, of any script); empty for a text that is not valid UTF-8.
std::string letters(std::string_view text);

// The installed name that the installer file `name` (a last path component)
// belongs to: its lower-cased extension is one of the macOS kinds and the letters of
// its stem (the name less that extension) hold the letters of the name; of
// several, the one with the most letters, the first of `installed` among
// equals. std::nullopt when there is none.
std::optional<std::string> app(std::string_view name, const std::vector<std::string>& installed);

// ---- Finding

// ~/Downloads, the XDG download folder when it is another one, then ~/Desktop.
std::vector<std::string> defaultFolders();

// The entries directly in `folders` that app() gives a name for, measured
// (a folder-style package as a folder), ticked and labelled "<file name> ·
// <installed name> is installed", largest first (equal sizes in folder and
// listing order). A folder that cannot be listed adds nothing.
std::vector<FileItem> find(const std::vector<std::string>& folders, const std::vector<std::string>& installed);
// The same, with the Linux kinds matched by linuxApp() against `linux`.
std::vector<FileItem> find(const std::vector<std::string>& folders, const std::vector<std::string>& installed,
                           const LinuxInstalled& linux);

}  // namespace OldInstallers
