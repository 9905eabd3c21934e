// The duplicate finder: sets of byte-identical files below a folder, taken
// from the shared file index (no walk of its own), narrowed by length, by a
// few sample blocks of each file, and by reading the files still alike side
// by side, byte for byte, with the whole digests of the longer ones that a
// later search can use remembered in the hash cache; and the keep policy that
// decides which copy of a set stays.
//
// Stateless: every function may run on any thread. scan() blocks its thread
// for the whole search (digests run on Parallel::width() workers) and reports
// progress only to the thread's bound ScanCounter::current().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Text/Uuid.h"
#include "VantoroKit/Core/FileItem.h"

// Which copy of each set stays; the others are ticked for removal.
enum class DupKeep { oldest, newest, shortestPath, preferred };

namespace DupKeepText {
// Every policy in the order the page offers them.
inline constexpr std::array<DupKeep, 4> all = {DupKeep::oldest, DupKeep::newest, DupKeep::shortestPath,
                                               DupKeep::preferred};
// "oldest", "newest", "shortestPath", "preferred".
std::string_view raw(DupKeep keep);
// The policy of exactly one of the four raw texts; nothing for any other text.
std::optional<DupKeep> parse(std::string_view raw);
// "Keep oldest", "Keep newest", "Keep shortest path", "Keep in preferred folders".
std::string_view title(DupKeep keep);
}  // namespace DupKeepText

// One copy as the scan saw it on disk, for the check before a removal.
struct DupCopyState {
  uint64_t fileID = 0;  // inode
  int64_t length = 0;
  double changed = 0;  // status-change time, seconds since 1970
  bool operator==(const DupCopyState&) const = default;
};

// One set of identical files. After the keep policy ran, the kept copy is
// first and unticked and every other copy is ticked.
struct DupGroup {
  Uuid id = Uuid::random();                            // new for every set of every scan
  int64_t size = 0;                                    // the length of each file of the set
  std::vector<FileItem> files;                         // each copy's size is its private size (what deleting it frees)
  std::unordered_map<std::string, double> created;     // creation time by full path; 0 when unknown
  std::unordered_map<std::string, DupCopyState> seen;  // each copy as the scan read it, by full path

  // The sizes of the ticked copies; 0 when none or all are ticked (removing
  // every copy is never counted as freed space).
  int64_t wasted() const;
  bool operator==(const DupGroup&) const = default;
};

namespace DupScanner {

// ---- the search ----

// Sets of files longer than this may get the whole files' digests, kept in
// the hash cache; shorter ones are settled by comparing their bytes alone.
inline constexpr int64_t kFullPassAbove = 131'072;

// The sets of files of at least `minSize` bytes below `root`, outside hidden
// folders, packages and cloud folders, hidden files left out; hard links to
// one file count once. Each set has `keep` applied and frees something; sets
// come largest `wasted` first. Files alike in length and samples are compared
// byte for byte. Whole digests are kept in the hash cache for the sets of
// three or more long copies read from the disk, and for every copy found
// identical to one whose digest the cache holds, so files whose every alike
// file the cache knows are not read at all; pairs are compared again. Files
// that cannot be read, or whose length no longer matches the index, drop out.
// Never fails: an unreadable root gives no sets.
std::vector<DupGroup> scan(const std::string& root, int64_t minSize, DupKeep keep);

// What deleting the copy at `path` would free (Files::privateSize); nothing
// when the volume does not tell, and the set's length counts. Called on the
// parallel workers, so it must be safe from any thread.
using PrivateSize = std::function<std::optional<int64_t>(const std::string& path)>;
// The same search with copies measured by `privateSize` (tests fake blocks
// shared between files where the volume never shares them).
std::vector<DupGroup> scan(const std::string& root, int64_t minSize, DupKeep keep, const PrivateSize& privateSize);

// ---- the keep policy ----

// The folders the preferred-folders policy rates: the home folder and the
// Linux places of the Photos library and of Downloads (Platform/Places).
struct KeepPlaces {
  std::string home;
  std::string pictures;   // $XDG_PICTURES_DIR, else home/Pictures
  std::string downloads;  // $XDG_DOWNLOAD_DIR, else home/Downloads
  // The current user's; reads the environment and the user-dirs file.
  static KeepPlaces current();
  // `home` with the current user's pictures and downloads folders.
  static KeepPlaces of(const std::string& home);
};

// The index in `files` of the copy that `keep` keeps; 0 for an empty list.
// `created` maps a full path to its creation time (0 when absent).
int keepIndex(const std::vector<FileItem>& files, DupKeep keep, const std::unordered_map<std::string, double>& created,
              const KeepPlaces& places);
int keepIndex(const std::vector<FileItem>& files, DupKeep keep, const std::unordered_map<std::string, double>& created,
              const std::string& home);

// How good a place `path` is to keep a copy, from -6 to 3: photo libraries
// (also inside the pictures folder) 3; Documents, Pictures, Movies and Music
// of the home folder 2; Downloads (also the downloads folder) and Desktop -2;
// temporary and trash folders -3; names like "report copy" or "photo (1)" -1.
int placeScore(const std::string& path, const KeepPlaces& places);
int placeScore(const std::string& path, const std::string& home);

// `group` with the copy that `keep` keeps moved to the front and unticked and
// every other copy ticked; earlier ticks are replaced.
DupGroup apply(DupKeep keep, DupGroup group, const KeepPlaces& places);
// The same with KeepPlaces::current().
DupGroup apply(DupKeep keep, DupGroup group);

// The ticked copies of every set that has at least one copy ticked and one
// not, in order: never every copy of a set.
std::vector<std::string> removable(const std::vector<DupGroup>& groups);

// Whether one unticked copy of `group` is still the regular file, with the
// length, inode and change time, that the scan saw. Reads the file system.
bool keepsACopy(const DupGroup& group);

}  // namespace DupScanner
