// Moving the user's own files to the Trash: the only road there for a tool.
//
// Stateless; callable from any thread, blocks until every item is handled
// (callers run it off the UI thread). Items of other owners go through the
// privileged helper instead.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/History.h"

namespace FS {

struct TrashResult {
  int64_t freed = 0;                // sum of the sizes of the items that moved
  std::vector<std::string> failed;  // items refused or not moved, in no fixed order
};

// Moves `paths` to the Trash, several at once. An item inside another item of
// the list goes with it and is in neither result. An item in a cloud-synced
// folder is refused, unless its own name is one of the unsynced cache names.
// An item's size is its entry in `sizes`, else measured before the move.
// Every move is recorded in `history` under the calling thread's
// History::source(); then kVantoroDidClean is posted, also when nothing moved.
TrashResult trash(const std::vector<std::string>& paths, const std::unordered_map<std::string, int64_t>& sizes,
                  History& history = History::shared());

// The same for result rows: their paths in order, each with its own size
// (the first row's size where a path occurs twice).
TrashResult trash(const std::vector<FileItem>& items, History& history = History::shared());

// Moves to the Trash under way in this process (FS::trash, the helper's
// trash job), counted so that quitting lets them finish with their history
// entries. Thread-safe.
class MoveInProgress {
 public:
  MoveInProgress();
  ~MoveInProgress();
  MoveInProgress(const MoveInProgress&) = delete;
  MoveInProgress& operator=(const MoveInProgress&) = delete;

  // How many are under way now.
  static int count();
  // Whether any began in this process (its history may wait to be written).
  static bool anyBegun();
};

}  // namespace FS
