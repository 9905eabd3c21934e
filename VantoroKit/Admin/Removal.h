// Moving items to the Trash and putting them back, the one road there for
// every tool: an item is moved as the user first, and what is left goes
// through the privileged helper when an administrator approved it; an entry
// of the cleaning history is put back as the user first, and the helper's
// own moves it could not put back go to the helper.
//
// Stateless; callable from any thread. Each call blocks until every item is
// handled (callers run it off the UI thread). What is moved is recorded in
// the history under the calling thread's History::source(), as FS::trash
// and the helper client record it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Text/Uuid.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"

namespace Removal {

// The two movers: the user's own and the helper's. Tests replace either.
struct Movers {
  // Moves the user's own items (sizes by path, measured when missing).
  std::function<FS::TrashResult(const std::vector<std::string>&, const std::unordered_map<std::string, int64_t>&)> user;
  // Whether an administrator approved the helper; read when the helper's turn comes.
  std::function<bool()> approved;
  // The helper's move: the paths that moved in the helper's form (rootPath);
  // nothing when it does not answer.
  std::function<std::optional<std::set<std::string>>(const std::vector<std::string>&)> helper;
  std::function<std::string(const std::string&)> rootPath;
  // The helper's putting back: the ids of the entries put back; nothing when
  // it does not answer.
  std::function<std::optional<std::set<Uuid>>(const std::vector<HistoryEntry>&)> helperRestore;

  // FS::trash and the helper client.
  static Movers standard();
  // The helper client with a user's move that answers the paths it left
  // (sizes measured), an approval and a helper's move of the caller's.
  static Movers over(std::function<std::vector<std::string>(const std::vector<std::string>&)> user,
                     std::function<bool()> approved,
                     std::function<std::optional<std::set<std::string>>(const std::vector<std::string>&)> helper,
                     std::function<std::string(const std::string&)> rootPath);
};

// ---- Moving to the Trash

// Who may move an item.
enum class Route {
  userThenHelper,  // the user's own move, the helper for what it left
  userOnly,        // the user's own file or link: never moved as root
  helperOnly,      // an item the helper found: never moved into the user's Trash
};

struct Item {
  std::string path;
  int64_t size = -1;  // measured before the move when negative
  Route route = Route::userThenHelper;
};

struct Moved {
  std::set<std::string> moved;          // the items' paths that moved, as given
  std::vector<std::string> left;        // those that did not, in the items' order
  int64_t freed = 0;                    // the sizes of what moved
  std::set<std::string> movedByHelper;  // the helper's form (rootPath) of what it moved
  bool helperNeeded = false;            // something was left for the helper while it was not approved
};

// Moves `items` to the Trash: the helper-only ones through the helper, then
// the rest as the user, then the user-then-helper items the user could not
// move through the helper. Never moved: what kept() names. Never sent to the helper: a cloud-synced item
// (its client could delete the remote copies), and anything while the
// helper is not approved.
Moved toTrash(const Movers& movers, const std::vector<Item>& items);

// Whether `path` is never moved: the home folder, the home's Trash, a cloud
// client's folder, or a folder holding one of them.
bool kept(const std::string& path);

// ---- Putting back

struct PutBack {
  int restored = 0;
  int failed = 0;
  std::optional<std::string> lastError;  // the reason of the last failure, as a person reads it
};

// Puts each entry's item back at its place (History::restore), then sends
// the helper's own moves that the user could not put back to the helper,
// when it is approved.
PutBack restore(History& store, const Movers& movers, const std::vector<HistoryEntry>& entries);

// The reasons restore() gives for the helper's items: the helper is not
// approved; approved, it does not answer; it refused an item whose place
// something took meanwhile; it refused one for a reason it does not tell.
inline constexpr const char* kRestoreNeedsAdmin = "putting back what it removed needs admin access";
inline constexpr const char* kRestoreNoAnswer = "the helper did not answer";
inline constexpr const char* kRestoreTaken = "something is already in its place";
inline constexpr const char* kRestoreRefused = "the helper could not put it back";

}  // namespace Removal
