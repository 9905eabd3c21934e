// The in-memory index of one folder tree: a flat array of directory records
// linked by parent numbers, each with the totals of the regular files directly
// inside it and the records of the files worth remembering.
//
// A plain value. Const members may be called from several threads at once;
// `kill` and any change of `dirs` need the caller's exclusion (the walker's
// lock while its workers run). Names are raw bytes.
//
// Invariants: dirs[0] is the root record (parent -1, empty name, depth 0);
// every other record's parent is smaller than its own number; a `children`
// list holds only valid numbers; a dead record has no files and no children
// and is in no `children` list. Dead records keep their numbers until the tree
// is written and read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bits of one directory record.
struct DirFlags {
  static constexpr uint8_t hidden = 1;   // the folder or an ancestor (when first seen) is hidden
  static constexpr uint8_t package = 2;  // the folder or an ancestor (when first seen) is a package
  static constexpr uint8_t cloud = 4;    // the folder or an ancestor (when first seen) is cloud-synced
  static constexpr uint8_t skipped = 8;  // never listed: mount point, whole-disk skip, excluded cloud folder

  uint8_t raw = 0;

  bool has(uint8_t bits) const { return (raw & bits) != 0; }
  void add(uint8_t bits) { raw = uint8_t(raw | bits); }
  void remove(uint8_t bits) { raw = uint8_t(raw & ~bits); }
  bool operator==(const DirFlags&) const = default;
};

// One recorded regular file.
struct IndexedFile {
  std::string name;
  int64_t size = 0;       // logical size in bytes
  int64_t allocated = 0;  // bytes allocated on disk
  uint64_t fileID = 0;    // inode number within the volume
  double created = 0;     // seconds since 1970; 0 where the file system keeps no birth time
  double modified = 0;
  double changed = 0;   // attribute change time
  bool hidden = false;  // the name begins with "."
  bool operator==(const IndexedFile&) const = default;
};

// One directory.
struct IndexedDir {
  int32_t parent = -1;  // -1 for the root
  std::string name;     // empty for the root
  int16_t depth = 0;    // parent's depth + 1
  DirFlags flags{};
  bool walked = false;               // could be listed the last time it was processed
  bool alive = true;                 // false once gone, or discarded for a rescan
  int64_t bytes = 0;                 // allocated bytes of the regular files directly inside
  int32_t count = 0;                 // regular files directly inside, recorded or not
  std::vector<IndexedFile> files{};  // the recorded ones, in listing order
  std::vector<int32_t> children{};   // subdirectory records, in listing order
  bool operator==(const IndexedDir&) const = default;
};

struct IndexTree {
  std::string root;      // the canonical path the tree stands for ("/" for the whole disk)
  std::string walkBase;  // the path actually listed; equal to root on this system
  std::vector<IndexedDir> dirs;

  // The full path of record `index` under `root` ("/" + name below "/").
  // REQUIRES: 0 <= index < dirs.size().
  std::string path(int index) const { return join(root, index); }

  // The same path under `walkBase`: where the record is listed.
  std::string listPath(int index) const { return join(walkBase, index); }

  // The record of an absolute path, or its deepest known ancestor with
  // `exact` false; nothing when `path` is not `root` or below it. Names compare
  // by bytes first, then, when no child matches exactly, under Unicode
  // canonical equivalence. A trailing "/" is ignored.
  struct Found {
    int index = 0;
    bool exact = false;
    bool operator==(const Found&) const = default;
  };
  std::optional<Found> find(std::string_view path) const;

  // For every record, the allocated bytes of its live subtree (0 for dead records).
  std::vector<int64_t> totals() const;

  // Marks the record and its whole subtree dead, emptying their files and
  // children. `bytes` and `count` stay; the caller drops the record from its
  // parent's `children`.
  void kill(int index);

  bool operator==(const IndexTree&) const = default;

 private:
  std::string join(const std::string& base, int index) const;
};
