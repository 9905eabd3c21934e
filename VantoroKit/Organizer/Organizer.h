// The organizer: sorts the loose files directly in a folder (Downloads, the
// Desktop) into kind folders beside them ("Downloads/Images"), records the
// moves of the last run in "organize-last.json" and puts them back on undo.
//
// Stateless and synchronous; every function may run on any thread. Nothing
// fails loudly: what cannot be listed, moved or put back is left out of the
// result. Files are only ever renamed within their folder, never replaced.
// Paths are raw bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/History.h"

namespace Organizer {

using Date = std::chrono::system_clock::time_point;

// ---- kinds ----

// In declaration order; the raw value is the kind folder's name.
enum class Kind { screenshots, installers, archives, images, videos, audio, documents };

const std::array<Kind, 7>& allKinds();
std::string rawValue(Kind kind);
// The kind of a raw value; std::nullopt for any other text.
std::optional<Kind> kindNamed(std::string_view raw);

// Lower-case extensions claimed before the type database is asked. The
// installer set also holds the Linux installer kinds (Places).
const std::unordered_set<std::string>& installerTypes();
const std::unordered_set<std::string>& archiveTypes();
const std::unordered_set<std::string>& documentTypes();
const std::unordered_set<std::string>& unfinished();  // downloads still in progress

// The kind of the file at `path`, by its name and extension and, last, the
// type database; `screenshot` says the file is marked as a screen capture.
// Reads nothing from the disk. std::nullopt: not a kind the organizer sorts.
std::optional<Kind> kind(const std::string& path, bool screenshot);

// ---- planning and moving ----

struct Planned {
  FileItem item;  // fresh id, the file's path, its logical size, selected
  Kind kind = Kind::documents;
  std::string destination;  // folder/<kind raw value>/<file name>
};

struct Move {
  std::string from;          // the file's path before the move
  std::string to;            // its path in the kind folder, maybe under a numbered name
  std::optional<FileID> id;  // of `to` right after the move; absent when it could not be read
  bool operator==(const Move&) const = default;
};

// Files of a kind that plan() left out only for their age.
struct TooNew {
  int young = 0;    // created less than `minAge` seconds ago
  int undated = 0;  // no creation time (the file system keeps none): never old enough
};

// The regular files directly in `folder` that are at least `minAge` seconds
// old at `now` and of a kind, sorted by kind raw value, then file name. Left
// out: hidden names, links, anything but regular files, unfinished downloads
// and files without a creation time (when `minAge` is above 0); those of a
// kind left out only for their age are added to `tooNew` when given. Empty
// when the folder cannot be listed.
std::vector<Planned> plan(const std::string& folder, Date now, double minAge, TooNew* tooNew = nullptr);

// Moves the selected entries into their kind folders (made as needed), each
// under the first free name of "name.ext", "name 2.ext" … "name 1000.ext";
// returns the moves done, in input order. An entry whose file is no longer a
// regular file, whose kind folder is not a real folder, or that cannot be
// moved is left out.
std::vector<Move> run(const std::vector<Planned>& planned);

// Puts back what it safely can, returning how many files moved back. Only
// moves from directly inside one of `folders` to directly inside a kind
// folder of that folder are undone, only while `to` still holds the moved
// item (FileID::sameItem) and `from` is free.
int undo(const std::vector<Move>& moves, const std::vector<std::string>& folders);

// ---- the last-run file ----

// Paths::applicationSupport() + "/organize-last.json".
std::string lastRunPath();

// Writes `moves` atomically as the last-run file; a failure leaves the old file as it was.
void saveLast(const std::vector<Move>& moves);

// The moves of the last-run file; empty when it is missing, unreadable or invalid.
std::vector<Move> readLast();

// Compact JSON: [{"from":…,"to":…,"id":{"device":…,"inode":…,"birth":…}}], every
// "/" written "\/"; paths that are not UTF-8 also under "fromRaw"/"toRaw".
std::string encode(const std::vector<Move>& moves);
// std::nullopt when `text` is not such an array ("id" may be missing or null).
std::optional<std::vector<Move>> decode(std::string_view text);

}  // namespace Organizer
