// The large and old file finder: the files of a folder tree whose allocated
// size reaches a threshold, read from the shared file index, and when a file
// was last used.
//
// Stateless; callable from any thread. find() may build the index and block
// for as long as that takes; callers run it on a worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/IndexTree.h"

namespace LargeFiles {

using Date = std::chrono::system_clock::time_point;

// The floor of "very large" (the smart scan's search of the home folder):
// 2^30 bytes, inclusive, not 1,000,000,000.
inline constexpr int64_t kVeryLarge = int64_t(1) << 30;

// Every recorded file below `root` whose allocated size is at least `min`
// bytes, as unselected items sized by that allocated size, in index order
// (folders parents first, files in listing order): never sorted. Dead
// folders and the insides of packages and bundles are skipped; hidden files
// are not. Paths are the index's, under the real path of `root` ("/" + name
// directly below "/"). The index is asked with cloud folders left out and
// the calling thread's ScanCounter::current() as its progress counter.
// Touches no file itself: a current index costs no walk.
std::vector<FileItem> find(const std::string& root, int64_t min);

// The same selection from a tree in hand.
std::vector<FileItem> items(const IndexTree& tree, int64_t min);

// When the file at `path` was last used: the later of its modification time
// and its time of use in the desktop's recently-used list
// (RecentlyUsed::lastUsed). Nothing when neither is known. Not the access
// time: any reader (backups, indexers, our own hashing) moves that one.
std::optional<Date> lastUsed(const std::string& path);

}  // namespace LargeFiles
