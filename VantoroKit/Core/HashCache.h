// Remembers the SHA-256 digest of each file it was computed for, with the
// file's identity and state, so that a later duplicate search reads only
// files that are new or changed. Kept in "hashes.plist" (a binary property
// list) in the product's caches folder.
//
// One cache per duplicate search. Thread-safe: get and put may be called from
// many hashing threads at once; save holds the lock while it writes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "VantoroKit/Core/IndexTree.h"

class HashCache {
 public:
  // Reads file(); an unreadable or undecodable file, or any entry lacking a
  // key, gives an empty cache.
  HashCache();
  // A cache read from the bytes of a cache file, on the same terms.
  explicit HashCache(std::string_view plist);

  // The stored digest for `path`, only when the stored identifier, size and
  // change time equal `file`'s (and its change time is above 0) and the file
  // on disk still has them: one metadata read, never a content read.
  std::optional<std::string> get(const std::string& path, const IndexedFile& file) const;

  // Stores the digest of `path` as `file` describes it, replacing any entry
  // for that path. Stored only when the file on disk still has `file`'s
  // identifier, size and change time (so the digest is of that state):
  // whether it was.
  bool put(const std::string& path, const IndexedFile& file, const std::string& hash);

  // Writes the cache atomically when anything was stored since it was read
  // or last saved. Above 200,000 entries only those whose path names an
  // existing file are kept. Errors are ignored.
  void save();
  // The cache file's bytes: a binary property list of the entries whose path
  // is UTF-8, in path order.
  std::string encoded() const;

  // The user's caches folder + "Vantoro/hashes.plist".
  static std::string file();

  size_t size() const;

 private:
  void load(std::string_view plist);
  std::string encodedLocked() const;  // REQUIRES: lock_ held

  struct Entry {
    uint64_t id = 0;
    int64_t size = 0;
    double changed = 0;
    std::string hash;
  };

  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by lock_
  bool dirty_ = false;                              // guarded by lock_
};
