// The user's Trash as a whole: what is in it, how much it holds, and
// emptying it for good (nothing is moved, nothing goes into the cleaning
// history). The Trash is the freedesktop home Trash's "files" folder, which
// FS::trash fills; trashes of other volumes are not looked at. ".DS_Store"
// directly in it is never an item.
//
// Stateless; every function blocks and may run on any thread. Paths are raw bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TrashBin {

// The folder the items lie in: Trash::homeTrash() + "/files".
std::string folder();

// Its direct entries in listing order, hidden ones included; empty when the
// folder is missing or cannot be read.
std::vector<std::string> items();

// The allocated size of everything in it (FS::size of each item); 0 for an
// empty or unreadable Trash.
int64_t size();

// ---- Emptying

struct Emptied {
  int64_t freed = 0;   // sizes measured before deletion of the items deleted
  int64_t failed = 0;  // items left in the Trash
  bool operator==(const Emptied&) const = default;
};

// The steps of empty(), for callers that time them apart.
// Each item's size by its path (FS::sizes; the first of equal paths kept).
std::map<std::string, int64_t> measure(const std::vector<std::string>& items);
struct Deleted {
  int64_t freed = 0;
  std::vector<std::string> stuck;  // in listing order
};
// Deletes each item for good with its ".trashinfo" record, in order, by
// descriptor: no link is followed and no other mount is entered. An item
// already gone counts as neither freed nor stuck.
Deleted remove(const std::vector<std::string>& items, const std::map<std::string, int64_t>& sizes);

// Measures and deletes every item; when some stay and the helper is approved,
// hands those to Admin::emptyTrash and counts what it deleted as freed. Posts
// kVantoroDidClean on every path, then returns.
Emptied empty();

}  // namespace TrashBin
