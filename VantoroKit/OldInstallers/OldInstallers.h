// The old-installer finder: disk images and installer packages at the top of
// given folders (the tool passes Downloads and the Desktop) whose application
// is already installed. An installer belongs to an installed application when
// the letters of the application's name appear, in order and without a gap,
// among the letters of the installer's file name (case, digits, spaces and
// punctuation ignored on both sides).
//
// Stateless and without Qt; every call reads the file system anew and reports
// no error (what cannot be listed narrows the result). Callable from any thread.
#pragma once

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
// duplicates kept; then the "Name" of every desktop application of `linux`.
// The order decides ties between equally long names.
std::vector<std::string> installedNames(const std::vector<std::string>& roots = defaultRoots(),
                                        const Places::Roots& linux = Places::current());

// ---- Matching

// The characters of `text`, fully lower-cased, that are letters (general
// category L, of any script); empty for a text that is not valid UTF-8.
std::string letters(std::string_view text);

// The installed name that the installer file `name` (a last path component)
// belongs to: its lower-cased extension is one of kinds() and the letters of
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

}  // namespace OldInstallers
