// The low-level file calls of the verified mover: a block copy into a new
// file with the source's metadata, a rename that never replaces, the flush
// of a folder and the few item attributes the mover reads.
//
// Stand-ins, and where they differ from the platform's calls:
// - uncached descriptors (F_NOCACHE): the source is read through
//   UncachedFile (pages that were cached stay, new ones are dropped behind
//   each block); the copy's pages are written back and dropped
//   (posix_fadvise(POSIX_FADV_DONTNEED)) block by block;
// - the full flush to the device (F_FULLFSYNC): fsync;
// - the metadata copy (ACLs, POSIX status, extended attributes): fchown,
//   fchmod, every extended attribute the caller may set (POSIX ACLs travel
//   as "system.posix_acl_*"), access and modification times; Linux cannot
//   set a creation time, so a copy's creation time is the moment of copying;
// - the exclusive rename (RENAME_EXCL): renameat2 with RENAME_NOREPLACE, or
//   link and unlink where a file system refuses that flag.
//
// Stateless; callable from any thread. Every descriptor is close-on-exec.
// Paths are raw bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace FileTransfer {

// The copy buffer, allocated once per file.
inline constexpr size_t kBlock = 4 << 20;

// The device number of the file system holding `path` (links followed only
// with `follow`); nothing when the item cannot be examined.
std::optional<uint64_t> device(const std::string& path, bool follow);

// The logical length of the item itself (a link is not followed); nothing
// when it cannot be examined.
std::optional<int64_t> length(const std::string& path);

// Whether the user may write into the item at `path` (access(W_OK); for
// root only a read-only file system says no).
bool writable(const std::string& path);

// Copies the regular file `source` into a new file `target`: `target` is
// created exclusively (never through a link), mode 0600, then takes the
// bytes block by block, the source's owner where the caller may set it, its
// permission bits (set-user-ID and set-group-ID cleared when the owner could
// not be kept), extended attributes and times, and is flushed to the device.
// `progress`, when set, is called with each block's byte count once it is
// written. Failures while copying metadata are ignored.
// True when every byte read was written, the flush succeeded and the
// source's length, modification and change times were the same after the
// copy as before (a file edited meanwhile is never passed on half-copied).
// False when the source is no regular file (or a link) or cannot be opened,
// `target` exists or cannot be created, a read or write fails, or any of the
// above does not hold; a `target` this call created is then left for the
// caller to remove.
bool copy(const std::string& source, const std::string& target, const std::function<void(int64_t)>& progress);

// Renames `from` to `to` unless something exists at `to`; where the file
// system cannot promise that (EINVAL), a hard link at `to` and the removal
// of `from`. Never replaces. Returns 0 or the errno: EEXIST when `to` is
// taken, EXDEV across file systems.
int publish(const std::string& from, const std::string& to);

// Flushes a folder's entries to the device; false when it cannot be opened or flushed.
bool syncFolder(const std::string& path);

}  // namespace FileTransfer
