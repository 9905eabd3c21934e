// The leftovers finder: what applications that are no longer installed left
// in the user's Library folder (and in the Linux places of removed apps,
// Places::leftoverFolders), grouped by the bundle identifier the entries are
// named after. Used by the Leftovers tool and by the background agent.
//
// Stateless and without Qt: every call reads the file system anew, changes
// nothing and reports no error (what cannot be listed or read narrows the
// result). Callable from any thread; find() blocks while it measures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Apps/InstalledSoftware.h"
#include "Platform/Files/Places.h"
#include "VantoroKit/Core/FileItem.h"

// What one removed application left: the entries named after one identifier.
struct LeftoverGroup {
  std::string id;               // the identifier as the entries spell it (case kept)
  std::vector<FileItem> items;  // one per entry, unticked, by place and then in listing order
  std::string title{};          // the removed app's "Name" where a desktop entry of it wrote one

  // The title when there is one, as written; else the identifier's last part,
  // capitalized ("com.example.superEditor" is "Supereditor").
  std::string name() const;
  // The sum of the ticked items' sizes; 0 when none is ticked.
  int64_t selectedSize() const;

  bool operator==(const LeftoverGroup&) const = default;
};

namespace Leftovers {

// The Library subfolders searched, in this order.
inline constexpr std::array<const char*, 10> places{
    "Application Support", "Caches", "Preferences", "Containers",   "Saved Application State",
    "HTTPStorages",        "WebKit", "Logs",        "LaunchAgents", "Cookies"};

// ---- Installed applications

// "/Applications", "/System/Applications", then "Applications" in the home folder.
std::vector<std::string> defaultRoots();

// The identifiers, as declared (case kept), of the "*.app" bundles of `roots`
// and their immediate subfolders (AppFolders), of the running applications,
// and of Linux's installed applications (`linux`'s identifiers(): Flatpak
// apps, AppImages, desktop entries whose program is there). The running
// applications are those of the "proc" folder in `machine`.
std::set<std::string> installedIDs(const std::vector<std::string>& roots, const InstalledSoftware::Snapshot& linux,
                                   const std::string& machine = "/");

// ---- Entries

// The bundle identifier a Library entry name stands for: the name less
// ".plist", then ".savedState", then ".binarycookies" (each tried once, in
// that order, case-sensitive), when it then has three or more dot-separated
// parts, none empty, of letters and numbers of any script, "-" and "_".
// std::nullopt otherwise, also for a name that is not valid UTF-8.
std::optional<std::string> bundleID(std::string_view name);

// ---- Removed Linux software, by the evidence of the system's records

struct RemovedApp {
  std::string id;               // the package's name, or the desktop entry's identifier
  std::set<std::string> names;  // lower-cased names its folders may have
  std::string title{};          // a removed entry's "Name" in the user's language; empty for a package
};

// Software that was installed and is gone, each with the names its folders
// may carry: packages removed with their configuration left (dpkg's
// "config-files") and packages apt's history names as removed or purged
// that are not installed now (by the package's name and the programs of its
// file list), then desktop entries and autostart entries of `installed`
// whose program is missing (by identifier, program name, the Flatpak app it
// ran, "StartupWMClass" and "Name"). Software whose own name something
// installed carries (a removed package whose program is on the user's PATH
// again) is not removed. Sorted by id.
std::vector<RemovedApp> removedApps(const InstalledSoftware::Snapshot& installed);

// Whether a folder named `name` may be offered as what a removed app left:
// it is on no never-list (KeptStores) and nothing installed carries its name.
bool claimable(std::string_view name, const InstalledSoftware::Snapshot& installed);

// The folders of configHome, dataHome and cacheHome and the dot folders of
// the home folder (without their dot) whose name, case aside, is exactly a
// name of one of `removed` and claimable(): one unticked, measured group per
// removed app, titled by its entry's name, in the order of `removed`.
std::vector<LeftoverGroup> linuxLeftovers(const std::vector<RemovedApp>& removed,
                                          const InstalledSoftware::Snapshot& installed);

// The leftovers in `library`'s folders of `places`, then in the Linux places
// of `linux`'s roots: entries whose identifier is neither the system's
// ("com.apple.", any case) nor one of `installed` (any case) nor a
// sub-identifier of one ("<installed>.agent"), and claimable(), measured and
// unticked, grouped by identifier (canonically equal spellings form one
// group under the first one found), titled by a removed entry of that
// identifier, and sorted by it, code point by code point; then the groups of
// linuxLeftovers() (removedApps()) for a folder no group holds yet. A missing
// folder adds nothing.
std::vector<LeftoverGroup> find(const std::string& library, const std::set<std::string>& installed,
                                const InstalledSoftware::Snapshot& linux);

}  // namespace Leftovers
