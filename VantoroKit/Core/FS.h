// File-system services shared by every tool: allocated sizes, volume figures,
// display names, cloud-sync tests, the whole-disk skip list, external
// volumes, the full-disk-access probe and the SHA-256 of a file. Moving to the
// Trash lives with the history (FS::trash).
//
// Stateless; every function may run on any number of threads at once. The
// values computed once are initialised thread-safely on first use. Paths are
// raw bytes. No function reports an error: a failure gives a neutral result
// (0, false, an empty list, no digest).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"
#include "Platform/System/Accounts.h"

namespace FS {

// ---- places ----

// The current user's home folder (Paths::home()).
std::string home();

// The whole disk, "/".
inline constexpr const char* wholeDisk = "/";

// ---- sizes ----

// Allocated size of a file, or of everything below a folder (walked in
// parallel, not crossing mounts). Links in the path are resolved first.
// 0 when nothing exists there, a dangling link included. Adds to the counter
// bound as ScanCounter::current(): a folder's walk adds its entries and bytes,
// a single item only its bytes.
int64_t size(const std::string& path);

// size() of each path, in order; the folders among them are walked by one
// pool of workers, so many small folders keep every worker busy.
std::vector<int64_t> sizes(const std::vector<std::string>& paths);

// Allocated size of one item itself (a link is not followed): blocks * 512,
// or the logical length where the file system counts no blocks; 0 on failure.
int64_t fileSize(const std::string& path);

// ---- volumes ----

struct VolumeStats {
  int64_t total = 0;      // the volume's capacity
  int64_t free = 0;       // its available capacity
  int64_t available = 0;  // its available capacity for important usage (Linux: the same as free)
  bool operator==(const VolumeStats&) const = default;
};

// Figures of the volume holding `path`; all three 0 when they cannot be read.
VolumeStats volumeStats(const std::string& path);

// Mounted, visible volumes whose path begins with "/Volumes/", and the drives
// mounted where Linux mounts them (Places::externalVolumes), in mount-table order.
std::vector<std::string> externalVolumes();

// Where downloads and loose files land: ~/Downloads, the XDG download folder
// when it is another one, then ~/Desktop; each standardized.
std::vector<std::string> downloadsAndDesktop();

// ---- names ----

// The path with "." and ".." components and repeated or trailing "/" removed;
// lexical only, no link is resolved ("." for an empty relative result).
std::string standardized(const std::string& path);

// A short name of a place shown to the user: "Whole Disk" for "/", "Home" for
// the home folder, the volume name for "/Volumes/<name>" and for a drive in a
// folder of Places::volumeFolders(), otherwise the path
// with a leading home folder written as "~". Raw bytes: repair before showing.
std::string displayName(const std::string& path);

// ---- cloud-synced folders ----

// Folders that cloud-storage clients keep in sync: "Library/CloudStorage" and
// "Library/Mobile Documents" of the home folder and the home folder's cloud
// client folders, each as written and with links resolved. Computed once per
// home folder.
std::vector<std::string> cloudRoots();

// Cache folders inside cloud folders that are never synced: ".dropbox.cache", ".debris".
const std::set<std::string>& unsyncedCacheNames();

// The account of the user database whose home holds `path`
// (Places::accountHolding), over a copy of the database read again when
// /etc/passwd changes.
std::optional<Accounts::Account> accountHolding(const std::string& path);

// Whether `path` lies in a cloud-synced folder: of the current user, of any
// account under /Users, or of any home of the user database (Places).
bool isCloudSynced(const std::string& path);

// Whether the platform marks the item as a cloud item. Linux has no such
// mark: always false.
bool isUbiquitous(const std::string& path);

// ---- whole-disk walks ----

// System paths a walk of the whole disk does not enter. Linux keeps the
// users' homes in /home, so that one is walked; /proc, /sys, /dev and /run
// are other mounts, which no walk enters.
const std::set<std::string>& wholeDiskSkips();

// ---- access ----

// Linux has no full-disk-access control: always true.
bool hasFullDiskAccess();

// Nothing to open on Linux: does nothing.
void openFullDiskAccessSettings();

// ---- content ----

// Lower-case hexadecimal SHA-256 of the first `limit` bytes (the whole file
// when absent) followed by the last `tail` bytes (none when 0); where the two
// overlap those bytes count twice. Nothing when the file cannot be opened or
// read. Reads through one 1 MiB buffer without leaving the file in the page
// cache. Only digests made with the same `limit` and `tail` compare.
// Only a regular file is read, never through a link or a FIFO, and its access
// time stays as it was where that is permitted. With `length`, a file whose
// length is not that one, before or after the read, gives nothing: a record
// that no longer describes the file never passes for it.
std::optional<std::string> hash(const std::string& path, std::optional<int64_t> limit = std::nullopt, int64_t tail = 0,
                                std::optional<int64_t> length = std::nullopt);

// The lower-case hexadecimal text of `n` bytes, as hash() writes a digest.
std::string hex(const unsigned char* bytes, size_t n);

}  // namespace FS
