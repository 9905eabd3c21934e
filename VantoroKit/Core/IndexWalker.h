// Fills an IndexTree by listing directories in parallel, and brings an
// existing tree up to date from a set of changed folder paths.
//
// One walker per request: construct it over a tree, call run() or apply()
// from one thread (they use Parallel workers inside and return when done),
// then read or move `tree` out. Not for concurrent use by several callers.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Core/IndexTree.h"

class ScanCounter;
struct DirEntry;

class IndexWalker {
 public:
  // `counter` (may be null) receives the entries and bytes listed; it must outlive the walker's calls.
  IndexWalker(IndexTree tree, bool includeCloud, ScanCounter* counter);

  // Lists the given records and, recursively, every new subdirectory found.
  void run(const std::vector<int32_t>& indexes);

  // Re-lists the records of the changed folder paths (value true: discard
  // and walk again the whole subtree). Paths under no record, under a dead
  // or a skipped one are ignored; a path below an unknown folder re-lists
  // its deepest known ancestor.
  void apply(const std::unordered_map<std::string, bool>& changes);

  // Whether a regular file is worth a record: 100,000 bytes or more (logical
  // or allocated), or a photo (PhotoFiles::isCandidate).
  static bool records(std::string_view name, int64_t size, int64_t allocated);

  IndexTree tree;  // guarded by lock_ while run() or apply() works

 private:
  struct Visit;
  DirFlags flagsOf(const DirEntry& e, const IndexedDir& parent, const std::string& listPath,
                   const std::string& displayPath) const;

  const bool includeCloud_;
  ScanCounter* const counter_;
  const bool fda_;        // full disk access when the walker was made
  const bool wholeDisk_;  // tree.root is "/"
  std::mutex lock_;
};
