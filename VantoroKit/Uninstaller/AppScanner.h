// The uninstaller's engine: the installed application bundles (and, on
// Linux, the AppImages and Flatpak apps beside them), and the files
// one application keeps in the user's Library folders and, on Linux, in its
// XDG folders (Places::appFileFolders).
//
// Stateless: every call lists and measures afresh, changes nothing and
// reports no error (what cannot be listed or read narrows the result). Both
// functions block their thread (size walks run on Parallel workers) and may
// run on any thread, also at the same time.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Apps/InstalledSoftware.h"
#include "Platform/Files/Places.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Uninstaller/AppEntry.h"

namespace AppScanner {

// ---- Installed applications

// "/Applications", then "Applications" in the home folder.
std::vector<std::string> defaultRoots();

// The "*.app" bundles of `roots` that open and declare an identifier not
// beginning "com.apple.", measured, sorted by name in the user's order (case
// ignored, equal names in the order found, earlier roots first). The same
// app in two roots gives two entries. Slow: measures every bundle.
std::vector<AppEntry> apps(const std::vector<std::string>& roots = defaultRoots());

// The apps of Linux: AppImages (AppImages::list over `roots`, each measured,
// identified by its desktop entry's name) that the user may remove
// themselves (AppImages::removal: a regular file of the user's inside the
// home, or the user's link to one, listed as a link), and Flatpak apps (the
// tool's list, sized as the tool says; none without the tool), sorted by name.
std::vector<AppEntry> linuxApps(const Places::Roots& roots = Places::current());

// The bundles of `roots` and linuxApps(), sorted by name together (a bundle
// before a Linux app of the same name).
std::vector<AppEntry> all(const std::vector<std::string>& roots = defaultRoots());

// Candidate bundles in `folder`: entries named "*.app" (whatever they are,
// never entered), and those of real folders that are not packages, entered
// while `depth` > 0. Hidden entries included; an unreadable folder gives none.
std::vector<std::string> find(const std::string& folder, int depth);

// ---- An application's files

// The eleven folders of the home folder's "Library" searched for an app's
// files, in order, then Places::appFileFolders().
std::vector<std::string> defaultFolders();

// The entries directly in `folders` that belong to `app`: those whose
// lower-cased name (".plist" dropped) fits its identifier are ticked, unless
// it fits a longer identifier of `otherApps` (any case) as well; those that
// only carry its name (4 characters or more) are listed unticked. An empty
// identifier ticks nothing. Never an entry on the never-list (KeptStores),
// nor one whose name (".plist" dropped) other installed software of
// `installed` carries (Debian's chromium keeps "~/.config/chromium" when a
// Chromium AppImage goes). An AppImage's desktop entry and the icons
// integration made for it (AppImages::iconFiles over `installed`'s roots)
// are added ticked. Sorted by allocated size, largest first; a dangling link
// is listed at 0 bytes.
std::vector<FileItem> leftovers(const AppEntry& app, const std::set<std::string>& otherApps,
                                const std::vector<std::string>& folders, const InstalledSoftware::Snapshot& installed);
// The same with the installed software of `roots` read for this one question.
std::vector<FileItem> leftovers(const AppEntry& app, const std::set<std::string>& otherApps,
                                const std::vector<std::string>& folders = defaultFolders(),
                                const Places::Roots& roots = Places::current());

// What `app` itself is known by among installed software: an AppImage by its
// file (and the program that is that file), a Flatpak app by its id; a
// bundle by nothing.
std::set<InstalledSoftware::Owner> owners(const AppEntry& app, const Places::Roots& roots);

// Whether the lower-cased text `s` fits the lower-cased identifier `x`: equal
// to it, or beginning with it and ".", "-" or "_", or with its part after
// the first "." equal to it or beginning with it and ".".
bool fits(std::string_view s, std::string_view x);

}  // namespace AppScanner
