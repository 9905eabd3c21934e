// The freedesktop Trash: the user's home trash under the data folder and a
// trash per other volume, each a folder with "files" (the items) and "info"
// (one "<name>.trashinfo" record per item), so that the desktop's own Trash
// lists these items and can put them back too.
//
// Stateless; callable from any thread. Paths are raw bytes.
//
// Caveats against the platform's trash call: an item is moved only by rename,
// so an item on a volume without a usable trash of its own fails (nothing is
// copied across volumes); a file system that cannot rename without replacing
// (RENAME_NOREPLACE) fails every move; the optional "directorysizes" cache is
// not kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Trash {

// $XDG_DATA_HOME/Trash, else ~/.local/share/Trash. Not created here.
std::string homeTrash();

// Result of one move: the item's path in the Trash, or the errno that stopped it.
struct Moved {
  std::string trashed;  // set only on success
  int error = 0;
  bool ok() const { return error == 0; }
};

// Moves the item at `path` (a symbolic link itself, not its target) into the
// trash of its volume: the home trash when the item lies on the home trash's
// device, else "$topdir/.Trash/$uid" when the volume's administrator set up
// ".Trash" (a sticky folder, not a link), else "$topdir/.Trash-$uid". The
// record is written first with O_EXCL, which reserves the name; the rename
// never replaces. A taken name is retried as "name 2" … "name 10000".
// REQUIRES: `path` is absolute.
Moved moveToTrash(const std::string& path);

// After an item left a trash's "files" folder, removes its ".trashinfo".
// Does nothing for a path that is not directly in a "files" folder.
void forgetRecord(const std::string& trashedPath);

// When the item at `trashedPath`, directly in a trash's "files" folder, was
// put there: the "DeletionDate" of its ".trashinfo" record, in seconds since
// 1970. std::nullopt when the path is not directly in such a folder, or the
// record is missing, unreadable, larger than 64 KiB or holds no valid date.
std::optional<int64_t> deletionDate(const std::string& trashedPath);

// The "DeletionDate" of the "[Trash Info]" group of a record's text:
// "YYYY-MM-DDThh:mm:ss" in the local time of the process's zone (a time that
// daylight saving skips or repeats is taken as the zone's rules place it).
// std::nullopt when the group or key is missing or the date is malformed.
std::optional<int64_t> recordDeletionDate(std::string_view record);

// Percent-encodes a path as a URL path (RFC 2396): unreserved characters and
// "/" stay, every other byte becomes %XX.
std::string encodePath(const std::string& path);
// Reverses encodePath; std::string() with ok = false on a malformed escape.
std::string decodePath(const std::string& text, bool* ok = nullptr);

}  // namespace Trash
