// The user-level junk scanner: fixed places of the home folder, measured by
// allocated size, handed back as ordered System Junk categories. Beside each
// macOS place it looks at the Linux places of the same kind (HomeJunk):
// the XDG cache folder's children as caches, browsers' and package managers'
// Linux caches, the caches of Electron, Flatpak and Snap apps (classified by
// the app's name like a cache folder), the user's logs and the Linux
// installer kinds in Downloads (never a file that a desktop entry runs).
// Beside these places it takes what the kind rules find in the apps' own
// folders (VantoroKit/Recognition/JunkKinds): caches by the app's name like a
// cache folder, logs and crash reports under "Logs", temporary folders under
// "Temporary Files", unticked (an app may be using one). Only what a rule
// proved is ticked. Vantoro's own caches are never listed, nor Qt's and Mesa's
// shader caches, which every running program that draws keeps open.
//
// Stateless: every call lists and measures afresh and keeps nothing. All
// functions block their thread (size walks run on Parallel workers) and may be
// called from any thread, by several callers at once. Progress goes only to
// the thread's bound ScanCounter::current(), through the size services.
//
// Symbolic links: the folders the scanner starts from are followed, but a
// junk item that is itself a link is measured as the link (so it usually
// drops out at 0 bytes) and is never resolved to its target.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Files/Places.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/JunkCategory.h"

class FileIndex;

namespace JunkScanner {

// The whole scan: the user categories in their fixed order with the developer
// rows before "macOS Caches", switches and ticks at their defaults, empty
// categories dropped. An empty home gives an empty list. Never fails.
std::vector<JunkCategory> scan();

// What a clean of the user's own `urls` moves: each as it is, but for a
// folder in the home's dot folders or its XDG folders (the Trash aside) that
// is the row standing for the rest of a folder's parts (HomeJunk::restOf: a
// folder that lists its logs, or holds what stays, a save, a document, an
// app's state), which is never moved whole: those parts are moved, all but
// the kMostParts largest (which have rows of their own). Parts the caller
// names already are not repeated.
std::vector<std::string> takeable(const std::vector<std::string>& urls);

// ---- Cache classification and browser data ----

// The kind of a child folder of ~/Library/Caches, which decides its category.
enum class CacheKind { browser, updater, creative, media, developer, system, other };

// Classifies a folder name by keyword tables; always yields a kind.
CacheKind cacheKind(const std::string& name);

struct BrowserData {
  std::vector<FileItem> caches;   // ticked, in discovery order
  std::vector<FileItem> offline;  // ticked, in discovery order
};

// Cache and offline-site folders that browsers keep under ~/Library/Application
// Support and their Linux data folders, then the browsers' Linux cache folders.
BrowserData browserData();
// The same with the Linux places of `roots` (a scan reads them once).
BrowserData browserData(const Places::Roots& roots);

// ---- Device backups and cloud-storage junk ----

// Device backups, labelled with the device name and the last backup date;
// unticked, largest first. Empty without full-disk access.
std::vector<FileItem> iosBackups();

// Logs, caches and local rubbish bins of cloud-storage clients, largest first;
// ticked except items named ".debris".
std::vector<FileItem> cloudJunk();

// Existing paths a pattern relative to the home folder matches; a component
// ending in "*" matches children whose name begins with the text before it.
std::vector<std::string> expand(const std::string& pattern);

// ---- Developer junk ----

enum class DevKind { xcode, packages, other };

// The developer row a ~/Library/Caches folder joins, with its label when it has one.
std::pair<DevKind, std::optional<std::string>> devKind(const std::string& cacheName);

// The developer places under `home`, in table order, whether they exist or not.
std::vector<std::string> developerPlaces(const std::string& home);

// The rule of a developer place of the table (a path relative to the home
// folder, "Library/pnpm/store"): its label, row and whether it starts ticked.
struct DevPlaceRule {
  std::string label;
  DevKind kind;
  bool selected;
};
std::optional<DevPlaceRule> devPlaceRule(const std::string& rel);

// A developer cache whose row is known already (the Linux places).
struct DevCache {
  DevKind kind;
  FileItem item;
};

// Zero to four categories of group "Developer", in the order "Xcode",
// "Package Caches", "Other Developer Caches", "Old node_modules", empty ones left out.
// `devCaches` are the developer-kind children of ~/Library/Caches, in listing order.
std::vector<JunkCategory> developerJunk(const std::string& home, std::vector<FileItem> devCaches,
                                        std::chrono::system_clock::time_point now);
// The same with `linuxCaches` joining their rows after the macOS places;
// `proved` names folders a caller proved already as every named row is
// (JunkKinds::holdsWhatStays), which are not walked again to prove them.
std::vector<JunkCategory> developerJunk(const std::string& home, std::vector<FileItem> devCaches,
                                        std::vector<DevCache> linuxCaches, std::chrono::system_clock::time_point now,
                                        const std::vector<std::string>& proved = {});

// node_modules folders of projects unchanged for at least `days` days, unticked, largest first.
std::vector<FileItem> oldNodeModules(const std::string& home, std::chrono::system_clock::time_point now, int days);

// The same, reading the candidates from `index` when it holds the home folder.
std::vector<FileItem> oldNodeModules(const std::string& home, std::chrono::system_clock::time_point now, int days,
                                     FileIndex& index);

// Paths of node_modules folders under `root`, at most `maxDepth` levels down,
// never inside `skip` (a folder path ending in "/"); in no particular order.
std::vector<std::string> findNodeModules(const std::string& root, const std::string& skip, int maxDepth);

// Newest modification time in a project folder, ignoring node_modules and
// .git/objects; std::nullopt when unreadable or above `cap` entries.
std::optional<std::chrono::system_clock::time_point> projectLastChange(const std::string& path, int cap);

}  // namespace JunkScanner
