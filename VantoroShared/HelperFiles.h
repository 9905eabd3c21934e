// The helper daemon's file jobs, run as root on paths sent by another
// process: move items into their owner's Trash ("trash"), put such items
// back ("restore") and delete items from the caller's Trash ("emptytrash").
//
// Every step works on folder descriptors reached from "/" one component at
// a time without following links, checked against the kernel's own path of
// the descriptor; moves never replace an existing item. Each move is logged
// in the root-owned moved-items log, and only items standing in that log
// with the same identity (device, inode, owner, and creation time and
// generation where kept) can be restored.
//
// The Trash is the freedesktop home Trash: items in
// "<home>/.local/share/Trash/files", one "<name>.trashinfo" record each in
// ".../info". File names are raw bytes; nothing is re-encoded.
//
// `root` is the folder that stands for "/": "/" in the installed daemon, a
// fixture folder in tests. Paths given and answered are always as seen
// from `root`. Calls may run on several threads at once: the changes of the
// log are serialised by a mutex and a file lock beside the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HelperFiles {

// "/var/lib/vantoro/helper-moved.log". Lines: path in the Trash, TAB,
// original path, TAB, device (unsigned 64-bit) ":" inode ":" creation time in
// nanoseconds ":" owner ":" generation number, the creation time and the
// generation empty where the file system keeps none (older lines hold only
// device, inode and a creation time where kept). Each item's line is
// appended before it moves, and taken back when it did not move; a job's
// lines are synced before it answers; a job that passed 20,000 lines keeps
// the newest 20,000 in force. A
// restore in progress adds the line: the item's path in the stash, TAB, its
// path in the Trash, TAB, its identity. A line that no longer holds (the item
// was put back) is taken back by appending "-", TAB and that line; the log
// is rewritten with only the lines in force once the others outnumber them.
const std::string& movedLog();

// The folder of a home's Trash that holds the items.
std::string trashFilesFolder(const std::string& home);

// One line per path: "OK\t<original>\t<path in the Trash>\n" or "FAIL\t<path>\n".
// An item under "/Users/<name>/" (other than "Shared"), or in the home of an
// account of the user database, goes to that account's Trash, everything
// else to the Trash of `home`, the caller's home folder.
// An item is not moved (FAIL) while the log is there but cannot be read,
// nor when it is or holds a mount point anywhere inside (or anything that
// cannot be entered): the mount would go into the Trash with it; nor when
// that check passes kMaxWalkWork: such a folder stays where it is, whole.
std::string trash(const std::vector<std::string>& paths, const std::string& home, const std::string& movedLog,
                  const std::string& root = "/");

// Lines "<path in the Trash>\t<original path>"; one reply line each:
// "OK\t<path in the Trash>\t<original>\n" or "FAIL\t<first field>\n". Only
// items directly in the caller's own Trash that the log records are moved.
std::string restore(const std::vector<std::string>& lines, const std::string& home, const std::string& movedLog,
                    const std::string& root = "/");

// Puts every stashed item whose restore was cut short back into the Trash
// it came from (a free numbered name when its own is taken). Returns how
// many were put back; the daemon calls it when it starts.
int recoverStash(const std::string& movedLog, const std::string& root = "/");

// Removes the records of names claimed in a Trash whose item never moved
// in (the daemon was cut short between its log line and the move), or was
// put back by a restore cut short before its record went: a record with no
// item whose line the log holds, while it is still root's (in another
// account's Trash), empty, or names that line's original; and takes their
// lines back. Returns how many went; the daemon calls it when it starts,
// after recoverStash().
int clearClaims(const std::string& movedLog, const std::string& root = "/");

// Deletes items directly in the caller's Trash: "OK\t<path>\n" or "FAIL\t<path>\n".
// A folder more than 1,000 levels deep, or whose walk passes kMaxWalkWork,
// is not deleted whole (FAIL).
std::string emptyTrash(const std::vector<std::string>& paths, const std::string& home, const std::string& root = "/");

// The most work of one of the helper's walks, each folder opened and each
// entry read one unit (Files::visitTree): past it the helper neither
// measures nor moves a folder (its check for mounts inside looks no
// further), nor deletes one from a Trash, and the junk rules neither take
// nor look further through one. A folder costs far more to open than a name
// to read, so a folder of 100,000 empty folders is refused as one of 200,000
// files is.
inline constexpr size_t kMaxWalkWork = 200'000;

// The space an item takes on disk, in 1024-byte units rounded up, as "du
// -skx" gives it: a folder with everything in it, on its own file system,
// each file of several names once. Reached as `trash` reaches an item, so a
// folder swapped for a link on the way gives std::nullopt, as does an item
// that cannot be examined, or a folder whose walk passes kMaxWalkWork (not
// measured, as the helper would not move it). Names are read a few kilobytes
// at a time, each folder's once. Folders deeper than 1,000 levels are not
// counted.
std::optional<uint64_t> kilobytes(const std::string& path, const std::string& root = "/");

// Whether `path` is reached as `trash` and kilobytes() reach an item: its
// folder from the root, no component a link, and the item itself examined
// without following it. For an item measured on another walk already.
bool reaches(const std::string& path, const std::string& root = "/");

// True when the path must not be touched (system folders, cloud folders,
// anything but an application bundle with fewer than three components). Of
// /var only the Linux places of installed package files and rotated logs may
// be touched. The cloud folders of the homes that the user database (the
// system's, or `root`'s own "/etc/passwd" for a fixture tree) records count
// like those under "/Users".
bool isProtected(const std::string& path, const std::string& root = "/");

// Creates `path` (as seen from `root`) with every missing folder (mode 0700)
// and answers whether it is a folder owned by the effective user that
// grants nothing to group or others.
bool ensurePrivateFolder(const std::string& path, const std::string& root = "/");

}  // namespace HelperFiles
