// The old-installer finder: disk images and installer packages at the top of
// given folders (the tool passes Downloads and the Desktop) whose application
// is already installed. A disk image or package of the macOS kinds belongs to
// an installed application when the letters of the application's name
// appear, in order and without a gap, among the letters of the installer's
// file name (case, digits, spaces and punctuation ignored on both sides).
//
// A Linux package file belongs to installed software by its package identity
// only, never by a display name: a ".deb" by its control file's "Package"
// among dpkg's installed packages, an ".rpm" by its header's name among
// rpm's installed names, a ".flatpakref" by its "Name" among the installed
// Flatpak ids, an AppImage by its file name stem against the programs that
// installed desktop entries run. (An AppImage's own desktop entry sits in a
// squashfs image behind its runtime; reading it would take a squashfs
// reader, so the file name stands in.) ".run", ".iso" and ".img" files name
// no package and are never claimed here. A file that an installed desktop
// entry runs is that app, never an installer.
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
  std::set<std::string> debs;                 // dpkg's installed packages
  std::optional<std::set<std::string>> rpms;  // rpm's installed names, where rpm is present
  std::set<std::string> flatpaks;             // installed Flatpak ids
  std::set<std::string> programs;             // canonical paths of the programs desktop entries run, and AppImages
  // Lower-cased names of those programs (an AppImage's by appImageStem()) and the entry's "Name".
  std::map<std::string, std::string> programNames;
  std::map<std::string, std::string> entryNames;  // a desktop entry's identifier and its "Name"
};

// Read from the system: dpkg's status, "rpm -qa" where rpm is on PATH, the
// installed applications of `linux` (Applications::installed: Flatpak apps,
// AppImages, desktop entries).
LinuxInstalled linuxInstalled(const Places::Roots& linux = Places::current());

// An AppImage's name without its version and architecture, lower-cased:
// "Obsidian-1.5.3.AppImage" and "obsidian_x86_64.AppImage" are "obsidian".
std::string appImageStem(std::string_view fileName);

// The installed software that the Linux installer file at `path` (named
// `name`) belongs to, by the rules above: the desktop entry's name when one
// is known for it, else the package's name or id. std::nullopt otherwise.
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
